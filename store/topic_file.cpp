/*
 * Converts one stored topic to and from its XML document. TopicToDocument writes each member as a
 * child of "Root", nesting the info field strings and storing the latest actualisation as a
 * Time/Date pair. TopicFromDocument fills a separate topic and moves it into the caller's only
 * when the flags, the favourite mark and any pair present can all be read. A missing text element
 * reads as the empty string.
 */
#include "store/topic_file.h"

#include <string>

#include "store/decimal_text.h"

namespace {

void AppendText(qm::XmlElement parent, const char* name, const std::string& text) {
  parent.AppendChild(name).SetText(text);
}

// A missing child counts as the empty text.
std::string ChildText(const qm::XmlElement& parent, const char* name) {
  const qm::XmlElement child = parent.Child(name);
  return child ? child.Text() : std::string();
}

bool ReadTimeStamp(const qm::XmlElement& root, TDateTime& value) {
  const qm::XmlElement stamp = root.Child("LatestActualization2");
  // A topic with no pair element at all reads as the value 0.
  if (!stamp) {
    value = 0;
    return true;
  }
  TTimeStamp pair;
  int32_t time = 0, date = 0;
  // An unreadable pair means never actualised; a readable but invalid one is damage.
  if (TryDecimalToInt32(ChildText(stamp, "Time"), time) &&
      TryDecimalToInt32(ChildText(stamp, "Date"), date)) {
    // If either number cannot be read, the pair keeps its defaults (Time 0, Date 693594), which
    // convert to the value 0.
    pair.Time = time;
    pair.Date = date;
  }
  // Fails only for a pair that was read but holds Time below 0 or Date 0 or less, and that failure
  // fails the whole topic.
  return TimeStampToDateTime(pair, value);
}

}  // namespace

void TopicToDocument(const TResourceTopic& topic, qm::XmlDocument& doc) {
  doc.Create("Root");
  qm::XmlElement root = doc.DocumentElement();
  AppendText(root, "DocumentItem.URL", topic.DocumentItem.URL);
  qm::XmlElement fields = root.AppendChild("DocumentItem.InfoFieldStrings");
  for (const TDocumentItem::TInfoFieldString& field : topic.DocumentItem.InfoFieldStrings) {
    qm::XmlElement f = fields.AppendChild("InfoFieldString");
    AppendText(f, "Text", field.Text);
    AppendText(f, "ID", field.ID);
  }
  AppendText(root, "TopicFlags", std::to_string(static_cast<int>(topic.TopicFlags)));
  AppendText(root, "FullTopicURL", topic.FullTopicURL);
  AppendText(root, "LastVisitedURL", topic.LastVisitedURL);
  AppendText(root, "LastVisitedURL_Pos", ScrollPositionToText(topic.LastVisitedURL_Pos));
  AppendText(root, "FavoriteTopic", topic.FavoriteTopic ? "1" : "0");
  AppendText(root, "Key", topic.Key);
  // A value the pair cannot hold is written as the pair of 0, so it reads back as 0.
  const TTimeStamp stamp = DateTimeToTimeStamp(topic.LatestActualization);
  qm::XmlElement latest = root.AppendChild("LatestActualization2");
  AppendText(latest, "Time", std::to_string(stamp.Time));
  AppendText(latest, "Date", std::to_string(stamp.Date));
}

bool TopicFromDocument(qm::XmlDocument& doc, TResourceTopic& topic) {
  // The reset comes first so that every false return leaves the caller's topic at its defaults.
  topic = TResourceTopic();
  const qm::XmlElement root = doc.DocumentElement();
  if (!root) return false;
  TResourceTopic t;
  t.DocumentItem.URL = ChildText(root, "DocumentItem.URL");
  if (const qm::XmlElement fields = root.Child("DocumentItem.InfoFieldStrings")) {
    // Every child counts as one field, whatever its element name.
    for (const qm::XmlElement& f : fields.Children())
      t.DocumentItem.InfoFieldStrings.push_back({ChildText(f, "Text"), ChildText(f, "ID")});
  }
  int32_t flags = 0, favorite = 0;
  if (!TryDecimalToInt32(ChildText(root, "TopicFlags"), flags)) return false;
  if (!TryDecimalToInt32(ChildText(root, "FavoriteTopic"), favorite)) return false;
  // Only the low 8 bits are kept; for example, 257 becomes 1.
  t.TopicFlags = static_cast<uint8_t>(flags);
  // Any nonzero number counts as a favourite.
  t.FavoriteTopic = favorite != 0;
  t.FullTopicURL = ChildText(root, "FullTopicURL");
  t.LastVisitedURL = ChildText(root, "LastVisitedURL");
  t.LastVisitedURL_Pos = ScrollPositionFromText(ChildText(root, "LastVisitedURL_Pos"));
  t.Key = ChildText(root, "Key");
  if (!ReadTimeStamp(root, t.LatestActualization)) return false;
  topic = std::move(t);
  return true;
}

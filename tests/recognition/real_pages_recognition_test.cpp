// Recognition end to end on saved forum pages, taught as the addition wizard
// teaches (real_page_teaching.h). The topics must then come out exactly as
// read off each page, and the whole output of the recognition must stay what
// it was when recorded (fixtures/extraction/<page>.txt;
// QM_RECORD_EXTRACTION=1 records it anew).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/real_page_teaching.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"
#include "store/text_helpers.h"

namespace {

// The extraction's assembly as written: for every title and field, a scan of
// the field's whole list for the first string in the title's stretch.
void AssembleByScanning(const std::vector<RetrievedStringsVector>& fieldStrings,
                        const std::vector<std::string>& fieldIDs, std::vector<TDocumentItem>& items,
                        std::vector<TSimilarityVectorCRCs>& ids) {
  // Builds one item per title in series order. Each further field gets the first string of its
  // series that starts after the title ends and ends before the next title starts, found by
  // scanning that series from its beginning for every title: the reference that
  // AssembleDocumentItems is held to.
  items.clear();
  const RetrievedStringsVector& titles = fieldStrings[0];
  for (size_t i = 0; i < titles.size(); ++i) {
    const TTextStringFromDocument& t = titles[i].TextString;
    // -1 marks the last title, whose stretch runs to the end of the page. With titles at 100 and
    // 300, a field string at 150–160 belongs to the first, while one at 290–310 belongs to
    // neither.
    const int32_t nextStart = i + 1 < titles.size() ? titles[i + 1].TextString.Start : -1;
    TDocumentItem item;
    std::string link;
    // The URL is the link on the title's tag path, with "&amp;" turned back into "&".
    GetTagsCollectionLink(t.TagPath, link);
    item.URL = ReplaceAllText(link, "&amp;", "&");
    item.InfoFieldStrings.push_back({t.Text, fieldIDs[0]});
    // The ID list starts with the title's example path ID and gets one entry per further field,
    // empty where nothing was found, so it lines up with InfoFieldStrings.
    TSimilarityVectorCRCs list{titles[i].ExamplePathID};
    for (size_t j = 1; j < fieldStrings.size(); ++j) {
      const TRetrievedTextString* found = nullptr;
      for (const TRetrievedTextString& s : fieldStrings[j]) {
        if (s.TextString.Start > t.End && (nextStart == -1 || s.TextString.End < nextStart)) {
          found = &s;
          break;
        }
      }
      // A field with no string still takes an empty slot, so every item keeps one slot per field;
      // the test below reads the author from slot 1.
      item.InfoFieldStrings.push_back(
          found ? TDocumentItem::TInfoFieldString{found->TextString.Text, fieldIDs[j]}
                : TDocumentItem::TInfoFieldString{});
      list.push_back(found ? found->ExamplePathID : "");
    }
    items.push_back(item);
    ids.push_back(list);
  }
}

// Writes each tag as <name@position attr=value ...> in the path's own order.
void WriteTagPath(const TTagsCollection& path, std::ostream& out) {
  for (const TTagProperties& tag : path) {
    out << '<' << tag.TagName << '@' << tag.Position;
    for (const TTagAttribute& attribute : tag.Attributes)
      out << ' ' << attribute.Name << '=' << attribute.Value;
    out << '>';
  }
}

// Everything the recognition gave on the page, as text: the text strings
// (folded into a count and a hash, they are many), the learned structure,
// the items with their example IDs and the ranked series of both fields.
std::string ExtractionRecord(const TDocumentParsing& doc, const TInformationExtraction& structure,
                             const std::vector<TDocumentItem>& items,
                             const std::vector<TSimilarityVectorCRCs>& ids,
                             const std::vector<RetrievedStringsVector>& fieldStrings) {
  // Dumps every text string with its offsets, text and tag path, one per line; only the count and
  // a hash of this dump reach the record.
  std::ostringstream strings;
  for (const TTextStringFromDocument& s : doc.TextStrings) {
    strings << s.Start << ' ' << s.End << ' ' << s.Text << ' ';
    WriteTagPath(s.TagPath, strings);
    strings << '\n';
  }
  // FNV-1a over the dump: each byte is xored in, then the hash is multiplied by the fixed 64-bit
  // prime. A change in any string almost surely changes the record's first line.
  uint64_t hash = 1469598103934665603ull;
  for (const char c : strings.str()) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::ostringstream out;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  out << "strings " << doc.TextStrings.size() << ' ' << hex << '\n';
  // Example paths are listed per field in the order they were taught, so an added or dropped
  // reteaching round shows up as a changed line.
  for (size_t f = 0; f < structure.StandardFields.size(); ++f)
    for (const TTagsCollection& path : structure.StandardFields[f].ExamplePaths) {
      out << "path " << f << ' ';
      WriteTagPath(path, out);
      out << '\n';
    }
  for (const TTabledInfoField& field : structure.TabledFields)
    out << "tabled " << field.Coefficient.first << ',' << field.Coefficient.second << '\n';
  for (size_t i = 0; i < items.size(); ++i) {
    out << "item " << items[i].URL << '\n';
    for (const auto& field : items[i].InfoFieldStrings) out << "  " << field.ID << ' ' << field.Text << '\n';
    if (i < ids.size())
      for (const std::string& id : ids[i]) out << "  example " << id << '\n';
  }
  // Lists each retrieved string of both series with its offset, rank, example path ID and link, in
  // series order.
  for (size_t f = 0; f < fieldStrings.size(); ++f)
    for (const TRetrievedTextString& s : fieldStrings[f])
      out << "series " << f << ' ' << s.TextString.Start << ' ' << s.Rank << ' ' << s.ExamplePathID << ' '
          << s.Link << '\n';
  return out.str();
}

// With QM_RECORD_EXTRACTION=1 the record is written before it is read back, so the comparison
// passes and the run re-records. Otherwise the lines are compared one by one and only the first
// difference is reported, with "<end>" for the side that ran out.
void ExpectRecorded(const std::string& page, const std::string& record) {
  const std::string path = qmtest::TestSourceDir() + "/recognition/fixtures/extraction/" + page + ".txt";
  if (const char* write = std::getenv("QM_RECORD_EXTRACTION"); write && std::string(write) == "1")
    qmtest::WriteFileBytes(path, record);
  std::istringstream got(record), want(qmtest::ReadFileBytes(path));
  std::string g, w;
  for (int line = 1;; ++line) {
    const bool moreGot = static_cast<bool>(std::getline(got, g));
    const bool moreWant = static_cast<bool>(std::getline(want, w));
    if (!moreGot && !moreWant) return;
    if (moreGot != moreWant || g != w) {
      ADD_FAILURE() << path << " line " << line << ": recorded \"" << (moreWant ? w : "<end>") << "\", got \""
                    << (moreGot ? g : "<end>") << "\"";
      return;
    }
  }
}

using realpages::PageCase;

class RealPageRecognition : public ::testing::TestWithParam<PageCase> {};

TEST_P(RealPageRecognition, TopicsComeOutAsReadOffThePage) {
  QM_REQUIRE_SHARED_PAGES();
  const PageCase& c = GetParam();
  const std::vector<realpages::ExpectedTopic> expected =
      realpages::LoadExpected(qmtest::TestSourceDir() + "/recognition/fixtures/topics", c.page);
  // TeachPage needs at least two topics; asserting here points straight at an empty or missing
  // topic list.
  ASSERT_GE(expected.size(), 2u);
  const auto lines = LoadPageLines(qmtest::SharedPagesDir() + "/" + c.page + ".html");
  ASSERT_TRUE(lines);
  TDocumentParsing doc(*lines);
  realpages::TaughtPage taught;
  const std::string failure = realpages::TeachPage(doc, c, expected, taught);
  // TeachPage returns the empty string once taught, else what the page lacked, which the assertion
  // prints.
  ASSERT_EQ(failure, "");
  const TInformationExtraction& structure = taught.structure;
  const std::vector<TDocumentItem>& items = taught.items;
  const std::vector<TSimilarityVectorCRCs>& ids = taught.ids;

  std::ostringstream got, want;
  // Both lists become one text each, link TAB title per line, so a mismatch shows every differing
  // row at once.
  for (const auto& item : items) got << item.URL << "\t" << item.InfoFieldStrings[0].Text << "\n";
  for (const auto& topic : expected) want << topic.url << "\t" << topic.title << "\n";
  EXPECT_EQ(got.str(), want.str()) << "title paths taught: "
                                   << structure.StandardFields[0].ExamplePaths.size()
                                   << ", tabled fields: " << taught.tabledLearned;
  ASSERT_EQ(ids.size(), items.size());
  for (const auto& item : items) {
    ASSERT_GE(item.InfoFieldStrings.size(), 2u);
    // The one topic named as authorless is matched by its title and excused from having an author.
    if (c.authorless && item.InfoFieldStrings[0].Text == c.authorless) continue;
    EXPECT_NE(item.InfoFieldStrings[1].Text, "")
        << "no author for " << item.InfoFieldStrings[0].Text
        << "; author paths taught: " << structure.StandardFields[1].ExamplePaths.size();
  }

  if (c.firstTabled) {
    std::string tabled;
    // Slots from 2 on hold the tabled fields that follow title and author, joined by "|" as in the
    // page case, e.g. "2|RichardH|2154|...".
    for (size_t f = 2; f < items[0].InfoFieldStrings.size(); ++f)
      tabled += (f > 2 ? "|" : "") + items[0].InfoFieldStrings[f].Text;
    EXPECT_EQ(tabled, c.firstTabled);
  }

  // The assembly by cursors gives what a scan of every list gives.
  std::vector<RetrievedStringsVector> fieldStrings(2);
  // Both series are retrieved again from the taught paths, titles and author each in their own
  // mode. They are then assembled twice, by AssembleDocumentItems and by the scan above, and the
  // items and ID lists must agree.
  doc.RetrieveFieldStrings(structure.StandardFields[0].ExamplePaths, fieldStrings[0],
                           TDocumentParsing::kTitleMode);
  doc.RetrieveFieldStrings(structure.StandardFields[1].ExamplePaths, fieldStrings[1],
                           TDocumentParsing::kFieldMode);
  const std::vector<std::string> fieldIDs{structure.StandardFields[0].GetID(),
                                          structure.StandardFields[1].GetID()};
  std::vector<TDocumentItem> fast, literal;
  std::vector<TSimilarityVectorCRCs> fastIDs, literalIDs;
  AssembleDocumentItems(fieldStrings, fieldIDs, fast, &fastIDs);
  AssembleByScanning(fieldStrings, fieldIDs, literal, literalIDs);
  EXPECT_EQ(fast, literal);
  EXPECT_EQ(fastIDs, literalIDs);

  ExpectRecorded(c.page, ExtractionRecord(doc, structure, items, ids, fieldStrings));
}

// Each instance is named after its page, so every page name must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Pages, RealPageRecognition, ::testing::ValuesIn(realpages::kPages),
                         [](const auto& p) { return std::string(p.param.page); });

}  // namespace

// Recognition end to end on saved forum pages, taught as the addition wizard
// teaches: two consecutive titles generalised into the title field's example
// path, two consecutive author names into a second field, the field taught
// again from two topics not yet retrieved while rows are missing, tabled
// fields learned from an extraction. The topics must then come out exactly as
// read off each page (fixtures/topics/<page>.tsv: link TAB title per line;
// a title as the page writes it, entities undecoded and a line break in it
// as the two spaces its CR LF becomes), and the whole output of the
// recognition must stay what it was when recorded (fixtures/extraction/
// <page>.txt; QM_RECORD_EXTRACTION=1 records it anew).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"
#include "store/text_helpers.h"

namespace {

struct ExpectedTopic {
  std::string url;
  std::string title;
};

std::vector<ExpectedTopic> LoadExpected(const std::string& page) {
  std::istringstream in(
      qmtest::ReadFileBytes(qmtest::TestSourceDir() + "/recognition/fixtures/topics/" + page + ".tsv"));
  std::vector<ExpectedTopic> topics;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    topics.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return topics;
}

// The first text string with this text that starts after `after`.
const TTextStringFromDocument* StringAfter(const TDocumentParsing& doc, const std::string& text,
                                           int32_t after) {
  for (const auto& s : doc.TextStrings)
    if (s.Start > after && s.Text == text) return &s;
  return nullptr;
}

// The extraction's assembly as written: for every title and field, a scan of
// the field's whole list for the first string in the title's stretch.
void AssembleByScanning(const std::vector<RetrievedStringsVector>& fieldStrings,
                        const std::vector<std::string>& fieldIDs, std::vector<TDocumentItem>& items,
                        std::vector<TSimilarityVectorCRCs>& ids) {
  items.clear();
  const RetrievedStringsVector& titles = fieldStrings[0];
  for (size_t i = 0; i < titles.size(); ++i) {
    const TTextStringFromDocument& t = titles[i].TextString;
    const int32_t nextStart = i + 1 < titles.size() ? titles[i + 1].TextString.Start : -1;
    TDocumentItem item;
    std::string link;
    GetTagsCollectionLink(t.TagPath, link);
    item.URL = ReplaceAllText(link, "&amp;", "&");
    item.InfoFieldStrings.push_back({t.Text, fieldIDs[0]});
    TSimilarityVectorCRCs list{titles[i].ExamplePathID};
    for (size_t j = 1; j < fieldStrings.size(); ++j) {
      const TRetrievedTextString* found = nullptr;
      for (const TRetrievedTextString& s : fieldStrings[j]) {
        if (s.TextString.Start > t.End && (nextStart == -1 || s.TextString.End < nextStart)) {
          found = &s;
          break;
        }
      }
      item.InfoFieldStrings.push_back(
          found ? TDocumentItem::TInfoFieldString{found->TextString.Text, fieldIDs[j]}
                : TDocumentItem::TInfoFieldString{});
      list.push_back(found ? found->ExamplePathID : "");
    }
    items.push_back(item);
    ids.push_back(list);
  }
}

// The names of the tags of `path` that lie inside the innermost element it
// shares with `title` (the same tag at the same place of the page): where a
// string stands within its topic's row, whatever encloses the row.
std::vector<std::string> NamesWithinRow(const TTagsCollection& path, const TTagsCollection& title) {
  std::vector<std::string> names;
  for (const TTagProperties& tag : path) {
    for (const TTagProperties& enclosing : title)
      if (enclosing.Position == tag.Position && enclosing.TagName == tag.TagName) return names;
    names.push_back(tag.TagName);
  }
  return names;
}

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
  std::ostringstream strings;
  for (const TTextStringFromDocument& s : doc.TextStrings) {
    strings << s.Start << ' ' << s.End << ' ' << s.Text << ' ';
    WriteTagPath(s.TagPath, strings);
    strings << '\n';
  }
  uint64_t hash = 1469598103934665603ull;
  for (const char c : strings.str()) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::ostringstream out;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  out << "strings " << doc.TextStrings.size() << ' ' << hex << '\n';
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
  for (size_t f = 0; f < fieldStrings.size(); ++f)
    for (const TRetrievedTextString& s : fieldStrings[f])
      out << "series " << f << ' ' << s.TextString.Start << ' ' << s.Rank << ' ' << s.ExamplePathID << ' '
          << s.Link << '\n';
  return out.str();
}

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

struct PageCase {
  const char* page;
  // Author names of the first two topics, taught as the second field.
  const char* firstAuthor;
  const char* secondAuthor;
  // The one topic, if any, whose author no example path can retrieve: a
  // series keeps only the strings at the top rank, and this author stands
  // in markup no other author shares.
  const char* authorless = nullptr;
  // The tabled fields of the first topic, joined by "|", when checked.
  const char* firstTabled = nullptr;
  // A text string just before the topic list, where a box earlier on the
  // page repeats titles of the list: the user clicks the list's own.
  const char* listAfter = nullptr;
};

// Keeps CTest's test names stable (the default printer dumps the pointers).
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.page; }

class RealPageRecognition : public ::testing::TestWithParam<PageCase> {};

TEST_P(RealPageRecognition, TopicsComeOutAsReadOffThePage) {
  QM_REQUIRE_SHARED_PAGES();
  const PageCase& c = GetParam();
  const std::vector<ExpectedTopic> expected = LoadExpected(c.page);
  ASSERT_GE(expected.size(), 2u);
  const auto lines = LoadPageLines(qmtest::SharedPagesDir() + "/" + c.page + ".html");
  ASSERT_TRUE(lines);
  TDocumentParsing doc(*lines);

  int32_t listStart = -1;
  if (c.listAfter) {
    const TTextStringFromDocument* anchor = StringAfter(doc, c.listAfter, -1);
    ASSERT_NE(anchor, nullptr) << "no text string for " << c.listAfter;
    listStart = anchor->Start;
  }
  // The text string of each expected topic, as the wizard finds a clicked
  // string by its offsets.
  std::vector<const TTextStringFromDocument*> rows;
  for (const ExpectedTopic& topic : expected) {
    const TTextStringFromDocument* s =
        StringAfter(doc, topic.title, rows.empty() ? listStart : rows.back()->Start);
    ASSERT_NE(s, nullptr) << "no text string for " << topic.title;
    rows.push_back(s);
  }

  TInformationExtraction structure;
  structure.StandardFields.resize(2);
  TTagsCollection path;
  doc.GeneralizeTagPaths(rows[0]->TagPath, rows[1]->TagPath, path);
  structure.StandardFields[0].ExamplePaths.push_back(path);
  const TTextStringFromDocument* a0 = StringAfter(doc, c.firstAuthor, rows[0]->End);
  const TTextStringFromDocument* a1 = StringAfter(doc, c.secondAuthor, rows[1]->End);
  ASSERT_TRUE(a0 && a1);
  doc.GeneralizeTagPaths(a0->TagPath, a1->TagPath, path);
  structure.StandardFields[1].ExamplePaths.push_back(path);

  std::vector<TDocumentItem> items;
  doc.ExtractDocumentItems(structure, items, nullptr);
  // While rows are missing, teach the title again from the first two
  // consecutive topics that were not retrieved.
  for (int round = 0; round < 4; ++round) {
    std::set<int32_t> found;
    for (const auto& t : doc.Titles) found.insert(t.Start);
    size_t i = 0;
    while (i + 1 < rows.size() && (found.count(rows[i]->Start) || found.count(rows[i + 1]->Start))) ++i;
    if (i + 1 >= rows.size()) break;
    doc.GeneralizeTagPaths(rows[i]->TagPath, rows[i + 1]->TagPath, path);
    structure.StandardFields[0].ExamplePaths.push_back(path);
    doc.ExtractDocumentItems(structure, items, nullptr);
  }

  // Likewise the author field, from the authors of the first two topics
  // that got none, or of a lone one and its neighbour: the string of each
  // stretch that stands within its row as the first author taught stands
  // within the first row (rows may sit at other depths, as stickies in a box
  // of their own). A round that retrieves no author more ends the teaching.
  const std::vector<std::string> authorWithinRow = NamesWithinRow(a0->TagPath, rows[0]->TagPath);
  auto authorIn = [&](size_t item) -> const TTextStringFromDocument* {
    const int32_t end = item + 1 < doc.Titles.size() ? doc.Titles[item + 1].Start : INT32_MAX;
    for (const auto& s : doc.TextStrings) {
      if (s.Start <= doc.Titles[item].End || s.End >= end) continue;
      if (NamesWithinRow(s.TagPath, doc.Titles[item].TagPath) == authorWithinRow) return &s;
    }
    return nullptr;
  };
  auto withoutAuthor = [&] {
    std::vector<size_t> missing;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].InfoFieldStrings[1].Text.empty() && authorIn(i)) missing.push_back(i);
    return missing;
  };
  for (std::vector<size_t> missing = withoutAuthor(); !missing.empty() && items.size() >= 2;) {
    const size_t before = missing.size();
    if (missing.size() == 1)
      missing.push_back(missing[0] + 1 < items.size() ? missing[0] + 1 : missing[0] - 1);
    doc.GeneralizeTagPaths(authorIn(missing[0])->TagPath, authorIn(missing[1])->TagPath, path);
    structure.StandardFields[1].ExamplePaths.push_back(path);
    doc.ExtractDocumentItems(structure, items, nullptr);
    const std::vector<size_t> left = withoutAuthor();
    if (left.size() >= before) break;
    missing = left;
  }

  std::vector<TTabledCoefficient> learned;
  doc.DetermineTabledCoefficients(learned);
  for (const TTabledCoefficient& coefficient : learned) {
    TTabledInfoField field;
    field.Coefficient = coefficient;
    structure.TabledFields.push_back(field);
  }
  std::vector<TSimilarityVectorCRCs> ids;
  doc.ExtractDocumentItems(structure, items, &ids);

  std::ostringstream got, want;
  for (const auto& item : items) got << item.URL << "\t" << item.InfoFieldStrings[0].Text << "\n";
  for (const auto& topic : expected) want << topic.url << "\t" << topic.title << "\n";
  EXPECT_EQ(got.str(), want.str()) << "title paths taught: "
                                   << structure.StandardFields[0].ExamplePaths.size()
                                   << ", tabled fields: " << learned.size();
  ASSERT_EQ(ids.size(), items.size());
  for (const auto& item : items) {
    ASSERT_GE(item.InfoFieldStrings.size(), 2u);
    if (c.authorless && item.InfoFieldStrings[0].Text == c.authorless) continue;
    EXPECT_NE(item.InfoFieldStrings[1].Text, "")
        << "no author for " << item.InfoFieldStrings[0].Text
        << "; author paths taught: " << structure.StandardFields[1].ExamplePaths.size();
  }

  if (c.firstTabled) {
    std::string tabled;
    for (size_t f = 2; f < items[0].InfoFieldStrings.size(); ++f)
      tabled += (f > 2 ? "|" : "") + items[0].InfoFieldStrings[f].Text;
    EXPECT_EQ(tabled, c.firstTabled);
  }

  // The assembly by cursors gives what a scan of every list gives.
  std::vector<RetrievedStringsVector> fieldStrings(2);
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

// Left out: rutracker_cp1251, whose titles hold <wbr>: the void tag cuts a
// title into several strings with the same path, and each becomes a topic;
// hackernews_2014, whose titles link to other sites: a link scores per path
// word it shares with the pattern, so links of other lengths never tie with
// the taught ones.
const PageCase kPages[] = {
    // A guest's name, not a profile link.
    {"phpbb2_subsilver_ftowa", "RichardH", "RichardH", "Forex Information",
     "2|RichardH|2154|Mon Dec 04, 2006 5:46 am marke"},
    // The only coloured user name: its link has two attributes more.
    {"phpbb30_prosilver_phpbbcom", "Noxwizard", "Noxwizard", "Preventing Spam in phpBB3"},
    {"phpbb30_custom_eaglecraft", "Auldeor", "Sailoriae"},
    {"vb385_blizzardgg_cp1251", "Mark", "FMJ"},
    {"vb380_voz", "lebao", "Snow_Fox"},
    {"somethingawful_forumdisplay", "MEAT!", "baldurk"},
    // "Started by test banned user": no link, one string with the words before it.
    {"smf20_geekhack_latin1", "Photoelectric", "HoffmanMyster",
     "[GB] GMK Dracula (CLOSED) \x97 In color matching phase"},
    {"hfr_topics", "CharlesT", "Wolfman"},
    {"discuz72_hipda", "zhuyi", "frog_prince"},
    // The hot-topics box before the list repeats two of its titles.
    {"v2ex_tech", "MrFireAwayH", "wvc", nullptr, nullptr, "R2"},
    // Stickies sit one box deeper than the other rows: both fields are
    // taught again from the first normal rows.
    {"xenforo2_granado", "Dianmir", "Dianmir"},
};

INSTANTIATE_TEST_SUITE_P(Pages, RealPageRecognition, ::testing::ValuesIn(kPages),
                         [](const auto& p) { return std::string(p.param.page); });

}  // namespace

#pragma once
// The saved real forum pages, each taught as the addition wizard teaches it:
// two consecutive titles generalised into the title field's example path, two
// consecutive author names into a second field, either field taught again
// from two topics not yet retrieved while rows are missing, tabled fields
// learned from an extraction. The topics each page lists are read off it by
// hand (fixtures/topics/<page>.tsv: link TAB title per line; a title as the
// page writes it, entities undecoded and a line break in it as the two
// spaces its CR LF becomes). Shared by the recognition test, which checks
// what comes out, and the benchmarks, which time it; free of gtest, so a
// failure to teach comes back as text.
#include <cstdint>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"

namespace realpages {

struct ExpectedTopic {
  std::string url;
  std::string title;
};

// The topics of `page` as listed in `topicsDir`; none when the list is missing.
inline std::vector<ExpectedTopic> LoadExpected(const std::string& topicsDir, const std::string& page) {
  std::ifstream file(topicsDir + "/" + page + ".tsv", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  std::istringstream in(bytes.str());
  std::vector<ExpectedTopic> topics;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    topics.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return topics;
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

// Keeps CTest's test names stable (gtest's default printer dumps the pointers).
inline void PrintTo(const PageCase& c, std::ostream* os) { *os << c.page; }

// Left out: rutracker_cp1251, whose titles hold <wbr>: the void tag cuts a
// title into several strings with the same path, and each becomes a topic;
// hackernews_2014, whose titles link to other sites: a link scores per path
// word it shares with the pattern, so links of other lengths never tie with
// the taught ones.
inline const PageCase kPages[] = {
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

// The first text string with this text that starts after `after`.
inline const TTextStringFromDocument* StringAfter(const TDocumentParsing& doc, const std::string& text,
                                                  int32_t after) {
  for (const auto& s : doc.TextStrings)
    if (s.Start > after && s.Text == text) return &s;
  return nullptr;
}

// The names of the tags of `path` that lie inside the innermost element it
// shares with `title` (the same tag at the same place of the page): where a
// string stands within its topic's row, whatever encloses the row.
inline std::vector<std::string> NamesWithinRow(const TTagsCollection& path, const TTagsCollection& title) {
  std::vector<std::string> names;
  for (const TTagProperties& tag : path) {
    for (const TTagProperties& enclosing : title)
      if (enclosing.Position == tag.Position && enclosing.TagName == tag.TagName) return names;
    names.push_back(tag.TagName);
  }
  return names;
}

struct TaughtPage {
  TInformationExtraction structure;
  // The text string of each expected topic, as the wizard finds a clicked
  // string by its offsets.
  std::vector<const TTextStringFromDocument*> rows;
  // The final extraction, with the tabled fields.
  std::vector<TDocumentItem> items;
  std::vector<TSimilarityVectorCRCs> ids;
  size_t tabledLearned = 0;
};

// Teaches the structure of `doc`, whose topics are `expected`, into `taught`.
// Empty when taught, else what the page lacks.
inline std::string TeachPage(TDocumentParsing& doc, const PageCase& c,
                             const std::vector<ExpectedTopic>& expected, TaughtPage& taught) {
  if (expected.size() < 2) return "fewer than two topics expected";
  int32_t listStart = -1;
  if (c.listAfter) {
    const TTextStringFromDocument* anchor = StringAfter(doc, c.listAfter, -1);
    if (!anchor) return std::string("no text string for ") + c.listAfter;
    listStart = anchor->Start;
  }
  std::vector<const TTextStringFromDocument*>& rows = taught.rows;
  rows.clear();
  for (const ExpectedTopic& topic : expected) {
    const TTextStringFromDocument* s =
        StringAfter(doc, topic.title, rows.empty() ? listStart : rows.back()->Start);
    if (!s) return "no text string for " + topic.title;
    rows.push_back(s);
  }

  TInformationExtraction& structure = taught.structure;
  structure = TInformationExtraction();
  structure.StandardFields.resize(2);
  TTagsCollection path;
  doc.GeneralizeTagPaths(rows[0]->TagPath, rows[1]->TagPath, path);
  structure.StandardFields[0].ExamplePaths.push_back(path);
  const TTextStringFromDocument* a0 = StringAfter(doc, c.firstAuthor, rows[0]->End);
  if (!a0) return std::string("no text string for ") + c.firstAuthor;
  const TTextStringFromDocument* a1 = StringAfter(doc, c.secondAuthor, rows[1]->End);
  if (!a1) return std::string("no text string for ") + c.secondAuthor;
  doc.GeneralizeTagPaths(a0->TagPath, a1->TagPath, path);
  structure.StandardFields[1].ExamplePaths.push_back(path);

  std::vector<TDocumentItem>& items = taught.items;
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
  taught.tabledLearned = learned.size();
  taught.ids.clear();
  doc.ExtractDocumentItems(structure, items, &taught.ids);
  return "";
}

}  // namespace realpages

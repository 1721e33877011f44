#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"

namespace {

using Field = TDocumentItem::TInfoFieldString;

TTagProperties Tag(std::string name, std::vector<TTagAttribute> attributes = {}) {
  return TTagProperties{std::move(name), 0, std::move(attributes)};
}

TStandardInfoField StandardField(std::vector<TTagsCollection> paths) {
  TStandardInfoField field;
  field.ExamplePaths = std::move(paths);
  return field;
}

// Titles in div.t, fields in p.f, laid out to exercise the stretches.
constexpr const char* kStretchPage =
    "<html><body>\n"
    "<p class=\"f\">before</p>\n"
    "<div class=\"t\"><a href=\"t.php?id=1&amp;p=2\">T1</a></div>\n"
    "<p class=\"f\">f1a</p><p class=\"f\">f1b</p>\n"
    "<div class=\"t\"><a href=\"t.php?id=2&amp;amp;x\">T2</a></div>\n"
    "<div class=\"t\"><a href=\"t.php?id=3\">T3</a></div>\n"
    "<p class=\"f\">f3</p>\n"
    "<div class=\"t\"><a href=\"/t/4\">T4</a></div>\n"
    "<i>x</i><p class=\"f\">f4a</p>\n"
    "<p class=\"f\">f4b</p>\n"
    "</body></html>\n";

const TTagsCollection kTitlePath{Tag("a"), Tag("div", {{"class", "t"}}), Tag("body"), Tag("html")};
const TTagsCollection kFieldPath{Tag("p", {{"class", "f"}}), Tag("body"), Tag("html")};

TInformationExtraction TitleAndField() {
  TInformationExtraction structure;
  structure.StandardFields = {StandardField({kTitlePath}), StandardField({kFieldPath})};
  return structure;
}

TEST(DocumentItemsExtraction, StretchesAndLinks) {
  TDocumentParsing page(PageLinesFromBytes(kStretchPage));
  const TInformationExtraction structure = TitleAndField();
  const std::string titleID = structure.StandardFields[0].GetID();
  const std::string fieldID = structure.StandardFields[1].GetID();
  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(structure, items, nullptr);

  struct Row {
    const char* title;
    const char* url;
    const char* field;
  };
  const Row expected[] = {
      {"T1", "t.php?id=1&p=2", "f1a"},  // of two strings in one stretch, the first
      {"T2", "t.php?id=2&amp;x", ""},   // one pass of "&amp;"; an empty stretch
      {"T3", "t.php?id=3", "f3"},       // a field before the next title is this topic's
      {"T4", "/t/4", "f4a"},            // the last stretch runs to the end of the page
  };
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(items[i].URL, expected[i].url);
    ASSERT_EQ(items[i].InfoFieldStrings.size(), 2u);
    EXPECT_EQ(items[i].InfoFieldStrings[0], (Field{expected[i].title, titleID}));
    const std::string id = *expected[i].field ? fieldID : "";
    EXPECT_EQ(items[i].InfoFieldStrings[1], (Field{expected[i].field, id}));
  }
  // The page's titles are left for the tabled fields.
  ASSERT_EQ(page.Titles.size(), 4u);
  EXPECT_EQ(page.Titles[3].Text, "T4");
}

TEST(DocumentItemsExtraction, TitleWithoutLinkHasEmptyURL) {
  TDocumentParsing page(
      PageLinesFromBytes("<html><body><div class=t>A</div><div class=t>B</div></body></html>"));
  TInformationExtraction structure;
  structure.StandardFields = {StandardField({{Tag("div", {{"class", "t"}}), Tag("body"), Tag("html")}})};
  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(structure, items, nullptr);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].URL, "");
  EXPECT_EQ(items[1].InfoFieldStrings, (std::vector<Field>{{"B", structure.StandardFields[0].GetID()}}));
}

TEST(DocumentItemsExtraction, ExamplePathIDsFollowTheItems) {
  TDocumentParsing page(PageLinesFromBytes(kStretchPage));
  TInformationExtraction structure = TitleAndField();
  // The title field taught twice: each title once, with the ID of the whole field.
  structure.StandardFields[0].ExamplePaths.push_back(kTitlePath);
  const std::string titleID = structure.StandardFields[0].GetID();
  ASSERT_EQ(titleID.size(), 17u);
  std::vector<TDocumentItem> items;
  std::vector<TSimilarityVectorCRCs> ids{{"earlier"}};
  page.ExtractDocumentItems(structure, items, &ids);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].InfoFieldStrings[0].ID, titleID);
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[0], TSimilarityVectorCRCs{"earlier"});
  const std::string pathID = TagsCollectionCRC(kTitlePath);
  EXPECT_EQ(ids[1], (TSimilarityVectorCRCs{pathID, TagsCollectionCRC(kFieldPath)}));
  EXPECT_EQ(ids[2], (TSimilarityVectorCRCs{pathID, ""}));
}

std::vector<std::pair<int32_t, int32_t>> reports;
void Record(int32_t stage, int32_t value) { reports.emplace_back(stage, value); }

TEST(DocumentItemsExtraction, ProgressCountsEveryExamplePath) {
  TDocumentParsing page(PageLinesFromBytes(kStretchPage), &Record);
  TInformationExtraction structure = TitleAndField();
  structure.StandardFields[1].ExamplePaths.push_back(kFieldPath);
  structure.StandardFields.push_back(StandardField({kFieldPath}));
  reports.clear();
  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(structure, items, nullptr);
  EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {3, 25}, {3, 50}, {3, 75}, {3, 100}}));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].InfoFieldStrings.size(), 3u);
}

// A damaged structure file can hold no title field: no topics, and the
// titles of the earlier extraction must not feed the tabled fields.
TEST(DocumentItemsExtraction, StructureWithoutStandardFields) {
  TDocumentParsing page(PageLinesFromBytes(kStretchPage));
  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(TitleAndField(), items, nullptr);
  ASSERT_FALSE(page.Titles.empty());

  TInformationExtraction broken;
  broken.TabledFields.resize(1);
  broken.TabledFields[0].Coefficient = {1, 1};
  std::vector<TSimilarityVectorCRCs> ids;
  page.ExtractDocumentItems(broken, items, &ids);
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(page.Titles.empty());
}

// Thirty rows of title, author (missing in two rows) and reply count, taught
// as the wizard does: generalised example paths from consecutive rows, an
// extraction, tabled fields learned from it, and the extraction again.
TEST(DocumentItemsExtraction, ThirtyTopicsTaughtAndExtracted) {
  std::string html = "<html><body><table class=\"list\">\n";
  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::to_string(i);
    const std::string author = (i == 5 || i == 17) ? "" : "<span class=\"u\">user" + n + "</span>";
    html += "<tr><td class=\"t\"><a href=\"topic.php?f=2&amp;t=" + n + "\">Topic " + n +
            "</a></td><td class=\"a\">" + author + "</td><td class=\"r\">" + std::to_string(i * 3) +
            "</td></tr>\n";
  }
  html += "</table></body></html>\n";
  TDocumentParsing page(PageLinesFromBytes(html));
  auto string = [&](const std::string& text) {
    for (const auto& s : page.TextStrings)
      if (s.Text == text) return s;
    ADD_FAILURE() << text;
    return TTextStringFromDocument{};
  };
  TTagsCollection titlePath, authorPath;
  page.GeneralizeTagPaths(string("Topic 1").TagPath, string("Topic 2").TagPath, titlePath);
  page.GeneralizeTagPaths(string("user1").TagPath, string("user2").TagPath, authorPath);
  TInformationExtraction structure;
  structure.StandardFields = {StandardField({titlePath}), StandardField({authorPath})};

  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(structure, items, nullptr);
  ASSERT_EQ(items.size(), 30u);
  std::vector<TTabledCoefficient> learned;
  page.DetermineTabledCoefficients(learned);
  // The author cell is empty in two rows, so only the reply count is kept.
  ASSERT_EQ(learned, (std::vector<TTabledCoefficient>{{2, 3}}));
  structure.TabledFields.resize(1);
  structure.TabledFields[0].Coefficient = learned[0];

  page.ExtractDocumentItems(structure, items, nullptr);
  ASSERT_EQ(items.size(), 30u);
  for (int i = 1; i <= 30; ++i) {
    SCOPED_TRACE(i);
    const TDocumentItem& item = items[i - 1];
    EXPECT_EQ(item.URL, "topic.php?f=2&t=" + std::to_string(i));
    ASSERT_EQ(item.InfoFieldStrings.size(), 3u);
    EXPECT_EQ(item.InfoFieldStrings[0],
              (Field{"Topic " + std::to_string(i), structure.StandardFields[0].GetID()}));
    if (i == 5 || i == 17)
      EXPECT_EQ(item.InfoFieldStrings[1], Field{});
    else
      EXPECT_EQ(item.InfoFieldStrings[1],
                (Field{"user" + std::to_string(i), structure.StandardFields[1].GetID()}));
    EXPECT_EQ(item.InfoFieldStrings[2], (Field{std::to_string(i * 3), "TOC:2-3"}));
  }
}

// The parsing object's own entry points for the wizard and for attaching.
TEST(DocumentItemsExtraction, LearningNeedsTwoTitlesAndAttachingKeepsTheTitleSlot) {
  TDocumentParsing page(PageLinesFromBytes(
      "<html><body><table><tr><td class=t>A</td><td>1</td></tr><tr><td class=t>B</td><td>2</td></tr></table>"
      "</body></html>"));
  TInformationExtraction structure;
  structure.StandardFields = {
      StandardField({{Tag("td", {{"class", "t"}}), Tag("tr"), Tag("table"), Tag("body"), Tag("html")}})};
  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(structure, items, nullptr);
  std::vector<TTabledCoefficient> learned;
  page.DetermineTabledCoefficients(learned);
  EXPECT_EQ(learned, (std::vector<TTabledCoefficient>{{1, 3}}));

  // Attaching to no items appends them, and the title's slot stays empty.
  std::vector<TDocumentItem> bare;
  page.AttachTabledFields(learned, bare);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[1].InfoFieldStrings, (std::vector<Field>{{}, {"2", "TOC:1-3"}}));
  EXPECT_EQ(TDocumentParsing::FindTabledCoefficient({{2, 5}, {1, 3}}, 0), 1);

  page.Titles.resize(1);
  page.DetermineTabledCoefficients(learned);
  EXPECT_TRUE(learned.empty());
}

// A stop check is looked at between the series and within the rankings, the
// rows and the tabled fields, every few thousand strings or rows: once it
// holds, the extraction throws TRecognitionStopped there with no items, and
// one that never holds changes nothing of the result.
TEST(DocumentItemsExtraction, AStopCheckCutsTheExtractionOfALargePage) {
  constexpr int kRows = 20000;
  std::string html = "<html><body><table class=\"list\">\n";
  for (int i = 1; i <= kRows; ++i) {
    const std::string n = std::to_string(i);
    html += "<tr><td class=\"t\"><a href=\"topic.php?t=" + n + "\">Topic " + n +
            "</a></td><td class=\"a\"><span class=\"u\">user" + n + "</span></td><td class=\"r\">" +
            std::to_string(i * 3) + "</td></tr>\n";
  }
  html += "</table></body></html>\n";
  TDocumentParsing page(PageLinesFromBytes(html));
  const auto pathOf = [&](const std::string& text) {
    for (const auto& s : page.TextStrings)
      if (s.Text == text) return s.TagPath;
    ADD_FAILURE() << text;
    return TTagPath();
  };
  TTagsCollection titlePath, authorPath;
  page.GeneralizeTagPaths(pathOf("Topic 1"), pathOf("Topic 2"), titlePath);
  page.GeneralizeTagPaths(pathOf("user1"), pathOf("user2"), authorPath);
  TInformationExtraction structure;
  structure.StandardFields = {StandardField({titlePath}), StandardField({authorPath})};
  structure.TabledFields.resize(1);
  structure.TabledFields[0].Coefficient = {2, 3};

  std::vector<TDocumentItem> plain;
  page.ExtractDocumentItems(structure, plain, nullptr);
  ASSERT_EQ(plain.size(), static_cast<size_t>(kRows));
  ASSERT_EQ(plain.back().InfoFieldStrings.size(), 3u);

  int looks = 0;
  page.StopCheck = [&] {
    ++looks;
    return false;
  };
  std::vector<TDocumentItem> items;
  page.ExtractDocumentItems(structure, items, nullptr);
  EXPECT_EQ(items, plain);
  const int all = looks;
  // Within the rankings of each field's strings and the rows, not only
  // between the fields.
  EXPECT_GE(all, 3 * kRows / 4096);

  for (const int stopAt : {1, all / 3, 2 * all / 3, all}) {
    SCOPED_TRACE("stopped at look " + std::to_string(stopAt) + " of " + std::to_string(all));
    looks = 0;
    page.StopCheck = [&] { return ++looks >= stopAt; };
    items = plain;
    EXPECT_THROW(page.ExtractDocumentItems(structure, items, nullptr), TRecognitionStopped);
    EXPECT_EQ(looks, stopAt);
    EXPECT_TRUE(items.empty());
  }
}

}  // namespace

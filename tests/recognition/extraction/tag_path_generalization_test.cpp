/*
 * Tests how `TDocumentParsing::GeneralizeTagPaths` merges two tag paths into one example path. The
 * two paths are compared level by level at the same index: a level whose names differ is dropped,
 * positions become 0, and attributes with matching names keep the first path's spelling. Equal
 * values stay and differing ones are replaced by a variable marker. The last two tests generalize
 * two real title paths and check that `RetrieveFieldStrings` in title mode returns the whole
 * series of titles. They also check that the resulting field ID is stable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"

namespace {

TTagProperties Tag(std::string name, int32_t position, std::vector<TTagAttribute> attributes = {}) {
  return TTagProperties{std::move(name), position, std::move(attributes)};
}

// `out` starts with a stale tag, so each case also shows that the result replaces `out` and is not
// appended to it.
TTagsCollection Generalize(const TTagsCollection& a, const TTagsCollection& b) {
  TDocumentParsing document({});
  TTagsCollection out = {Tag("stale", 1)};
  document.GeneralizeTagPaths(a, b, out);
  return out;
}

// Query-string values are generalized per parameter, with equal parameters becoming `EQUAL`,
// differing ones `VAR` and the order changed; other differing values become `##VAR##` as a whole.
TEST(TagPathGeneralization, LevelsAttributesAndPositions) {
  const struct {
    const char* what;
    TTagsCollection a, b, expected;
  } cases[] = {
      {"a path with itself",
       {Tag("a", 40, {{"href", "topic.php?t=12"}, {"class", "t"}}), Tag("td", 30, {{"nowrap", ""}})},
       {Tag("a", 40, {{"href", "topic.php?t=12"}, {"class", "t"}}), Tag("td", 30, {{"nowrap", ""}})},
       {Tag("a", 0, {{"href", "topic.php?t=EQUAL"}, {"class", "t"}}), Tag("td", 0, {{"nowrap", ""}})}},
      {"two links and two values",
       {Tag("a", 40, {{"href", "topic.php?t=12"}, {"id", "t12"}})},
       {Tag("A", 90, {{"HREF", "topic.php?t=345"}, {"ID", "t345"}})},
       {Tag("a", 0, {{"href", "topic.php?t=VAR"}, {"id", "##VAR##"}})}},
      {"values differing in case keep the first form",
       {Tag("TD", 1, {{"class", "Row1"}})},
       {Tag("td", 2, {{"class", "ROW1"}})},
       {Tag("TD", 0, {{"class", "Row1"}})}},
      {"a name mismatch drops that level only",
       {Tag("a", 5), Tag("td", 4), Tag("tr", 3), Tag("table", 2)},
       {Tag("a", 9), Tag("th", 8), Tag("tr", 7), Tag("table", 6)},
       {Tag("a", 0), Tag("tr", 0), Tag("table", 0)}},
      {"the next level is compared at the same index, not realigned",
       {Tag("a", 5), Tag("b", 4), Tag("td", 3)},
       {Tag("a", 9), Tag("td", 8), Tag("b", 7)},
       {Tag("a", 0)}},
      {"a shorter second path bounds the result",
       {Tag("a", 5), Tag("td", 4), Tag("tr", 3)},
       {Tag("a", 9), Tag("td", 8)},
       {Tag("a", 0), Tag("td", 0)}},
      {"levels of the second path beyond the first are not looked at",
       {Tag("a", 5)},
       {Tag("a", 9), Tag("td", 8)},
       {Tag("a", 0)}},
      {"attributes only one tag has are left out",
       {Tag("td", 1, {{"class", "x"}, {"width", "10"}})},
       {Tag("td", 2, {{"class", "x"}, {"align", "left"}})},
       {Tag("td", 0, {{"class", "x"}})}},
      {"each partner of a name yields an attribute",
       {Tag("td", 1, {{"class", "x"}})},
       {Tag("td", 2, {{"class", "x"}, {"CLASS", "y"}})},
       {Tag("td", 0, {{"class", "x"}, {"class", "##VAR##"}})}},
      {"empty paths", {}, {Tag("a", 1)}, {}},
  };
  // Cases are compared by `TagsCollectionSignature`, so the names, attributes and values count but
  // not the positions.
  for (const auto& c : cases)
    EXPECT_EQ(TagsCollectionSignature(Generalize(c.a, c.b)), TagsCollectionSignature(c.expected)) << c.what;
  // Even a path merged with itself loses its positions.
  for (const TTagProperties& tag : Generalize(cases[0].a, cases[0].b)) EXPECT_EQ(tag.Position, 0);
}

TEST(TagPathGeneralization, OutMayBeAnInput) {
  TDocumentParsing document({});
  TTagsCollection a = {Tag("a", 3, {{"href", "t.php?t=1"}})};
  const TTagsCollection b = {Tag("a", 8, {{"href", "t.php?t=2"}})};
  // The first input also serves as the output, and the merge still reads its original tags.
  document.GeneralizeTagPaths(a, b, a);
  EXPECT_EQ(TagsCollectionSignature(a), "<a[href=t.php?t=VAR]>");
}

// The wizard's way: two clicked titles of a page become one example path,
// which retrieves the whole title series and always gets the same ID.
TEST(TagPathGeneralization, TwoClickedTitlesRetrieveTheirSeries) {
  const std::vector<std::string> lines = {
      "<table class=\"list\"><tr><th>Topic</th></tr>",
      "<tr><td class=\"row1\"><a href=\"topic.php?f=2&amp;t=11\">First</a></td><td "
      "class=\"row1\">3</td></tr>",
      "<tr><td class=\"row2\"><a href=\"topic.php?f=2&amp;t=12\">Second</a></td><td "
      "class=\"row2\">4</td></tr>",
      "<tr><td class=\"row1\"><a href=\"topic.php?f=2&amp;t=13\">Third</a></td><td "
      "class=\"row1\">5</td></tr>",
      "</table><a href=\"index.php\">Back</a>",
  };
  // The document is parsed from the lines, and the two clicked strings are picked out by their
  // text.
  TDocumentParsing document(lines);
  const TTextStringFromDocument* first = nullptr;
  const TTextStringFromDocument* second = nullptr;
  for (const TTextStringFromDocument& s : document.TextStrings) {
    if (s.Text == "First") first = &s;
    if (s.Text == "Second") second = &s;
  }
  ASSERT_TRUE(first && second);
  TTagsCollection learned, again;
  document.GeneralizeTagPaths(first->TagPath, second->TagPath, learned);
  // Generalizing the same pair twice must give equal `GetID` values of eight characters, or a
  // learned field could not be matched again.
  document.GeneralizeTagPaths(first->TagPath, second->TagPath, again);
  TStandardInfoField field, fieldAgain;
  field.ExamplePaths = {learned};
  fieldAgain.ExamplePaths = {again};
  EXPECT_EQ(field.GetID(), fieldAgain.GetID());
  EXPECT_EQ(field.GetID().size(), 8u);
  ASSERT_FALSE(learned.empty());
  // Links stay as the page writes them, so "&amp;" cuts before "amp;t".
  EXPECT_EQ(learned[0].Attributes[0].Value, "topic.php?amp;t=VAR&f=EQUAL");
  // The `td` level's class is row1 for one title and row2 for the other, so the whole value
  // becomes `##VAR##`.
  EXPECT_EQ(learned[1].Attributes[0].Value, "##VAR##");

  RetrievedStringsVector titles;
  document.TotalPaths = 1;
  // The only example path is the learned one, and `TotalPaths` is set to 1 to match.
  document.RetrieveFieldStrings({learned}, titles, TDocumentParsing::kTitleMode);
  std::vector<std::string> texts;
  for (const TRetrievedTextString& s : titles) texts.push_back(s.TextString.Text);
  // Neither the header cell "Topic" nor the "Back" link outside the table matches the learned
  // path.
  EXPECT_EQ(texts, (std::vector<std::string>{"First", "Second", "Third"}));
}

// On a real topic list, two neighbouring titles learn a path whose series is
// every topic title of the page and nothing else.
TEST(TagPathGeneralization, RealTopicListTitles) {
  QM_REQUIRE_SHARED_PAGES();
  const auto lines = LoadPageLines(qmtest::SharedPagesDir() + "/phpbb2_subsilver_ftowa.html");
  ASSERT_TRUE(lines);
  TDocumentParsing document(*lines);
  std::vector<const TTextStringFromDocument*> marked;
  // Marks each string whose innermost tag has class `topictitle`; a string with an empty path
  // contributes no attributes.
  for (const TTextStringFromDocument& s : document.TextStrings)
    for (const TTagAttribute& attribute :
         s.TagPath.empty() ? std::vector<TTagAttribute>{} : s.TagPath[0].Attributes)
      if (attribute.Name == "class" && attribute.Value == "topictitle") marked.push_back(&s);
  ASSERT_GT(marked.size(), 10u);

  TTagsCollection learned;
  document.GeneralizeTagPaths(marked[3]->TagPath, marked[4]->TagPath, learned);
  RetrievedStringsVector titles;
  document.TotalPaths = 1;
  document.RetrieveFieldStrings({learned}, titles, TDocumentParsing::kTitleMode);
  // Two neighbouring titles must retrieve exactly the marked strings, in the same count and order.
  ASSERT_EQ(titles.size(), marked.size());
  for (size_t k = 0; k < titles.size(); ++k) EXPECT_TRUE(titles[k].TextString == *marked[k]) << k;
}

}  // namespace

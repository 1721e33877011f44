#include "recognition/extraction/tabled_coefficient_determination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/ascii.h"
#include "recognition/tabled_test_page.h"

namespace {

using qmtest::TabledTestPage;
using shparser::HtmlElement;

TEST(TabledCoefficientDetermination, WorkedTableGivesReplyAndViewColumns) {
  TabledTestPage page(qmtest::kThreeRowTable);
  const auto& title = page.String("Title one");
  EXPECT_EQ(page.determination->Determine(title, page.String("11")), TTabledCoefficient(1, 3));
  EXPECT_EQ(page.determination->Determine(title, page.String("101")), TTabledCoefficient(2, 3));
  // The first cell of the next row: rows are the branches of the table.
  EXPECT_EQ(page.determination->Determine(title, page.String("Title two")), TTabledCoefficient(1, 2));
  // The order of the arguments matters: a field before its title has no distance.
  EXPECT_EQ(page.determination->Determine(page.String("11"), title), TTabledCoefficient(-1, 3));
}

// The determination over the tree the strings' paths come from, as an
// extraction has it; the strings keep that tree alive.
TTabledCoefficientDetermination OwnTree(const TabledTestPage& page) {
  const TPagePaths* paths = page.strings.at(0).TagPath.Paths();
  return TTabledCoefficientDetermination(std::shared_ptr<const shparser::FlatHtmlDoc>(
      paths ? paths->Page() : nullptr, [](const shparser::FlatHtmlDoc*) {}));
}

// The coefficient as one title's many fields get it over that tree.
TTabledCoefficient OfOwnTree(const TabledTestPage& page, const TTextStringFromDocument& title,
                             const TTextStringFromDocument& field) {
  const TTabledCoefficientDetermination own = OwnTree(page);
  return TTabledCoefficientDetermination::TTitle(own, title).Of(field);
}

struct PairCase {
  const char* what;
  const char* row;  // the inside of one tr of html > body > table
  const char* title;
  const char* field;
  TTabledCoefficient expected;
};

TEST(TabledCoefficientDetermination, StructuralCases) {
  const PairCase cases[] = {
      {"same string", "<td>T</td><td>F</td>", "T", "T", {0, 0}},
      {"third cell", "<td><a href=x>T</a></td><td>m</td><td>F</td>", "T", "F", {2, 3}},
      {"only cells named like the title's are numbered", "<td>T</td><th>h</th><td>F</td>", "T", "F", {1, 3}},
      {"field cell before the title's", "<td>F</td><td><a href=x>T</a></td>", "T", "F", {-1, 3}},
      {"title directly in the ancestor", "<td>T<b>F</b></td>", "T", "F", {-1, 4}},
      {"two links of one cell", "<td><a href=x>T</a> <a href=y>F</a></td>", "T", "F", {1, 4}},
      {"branches of different names", "<td>T</td><th>F</th>", "T", "F", {-1, 3}},
      {"names differing only in case", "<td>T</td><TD>F</TD>", "T", "F", {1, 3}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string html = std::string("<html><body><table><tr>") + c.row + "</tr></table></body></html>";
    TabledTestPage page(html);
    EXPECT_EQ(page.determination->Determine(page.String(c.title), page.String(c.field)), c.expected);
    EXPECT_EQ(OfOwnTree(page, page.String(c.title), page.String(c.field)), c.expected);
  }
}

TEST(TabledCoefficientDetermination, SameStringWithEmptyPathIsZeroZero) {
  TTextStringFromDocument s;
  s.Text = "x";
  TTabledCoefficientDetermination empty(nullptr);
  EXPECT_EQ(empty.Determine(s, s), TTabledCoefficient(0, 0));
}

TEST(TabledCoefficientDetermination, PathsSharingNoTag) {
  TabledTestPage page("<p>T</p><div>F</div>\n");
  EXPECT_EQ(page.determination->Determine(page.String("T"), page.String("F")), TTabledCoefficient(-1, -1));
}

TEST(TabledCoefficientDetermination, RowsInConsecutiveTableRowsAndSkippedRows) {
  TabledTestPage page(
      "<html><body><table><tr><td>T</td></tr><tr><td>F1</td></tr><tr><td>F2</td></tr></table></body></html>");
  EXPECT_EQ(page.determination->Determine(page.String("T"), page.String("F1")), TTabledCoefficient(1, 2));
  EXPECT_EQ(page.determination->Determine(page.String("T"), page.String("F2")), TTabledCoefficient(2, 2));
}

// An unclosed row stays out of the tag paths, so the table is the nearest
// shared tag; the cells are not its direct children, and are not numbered.
TEST(TabledCoefficientDetermination, UnclosedRowGivesNoDistance) {
  TabledTestPage page("<html><body><table><tr><td><a href=x>T</a></td><td>F</td></table></body></html>");
  const auto& title = page.String("T");
  ASSERT_EQ(title.TagPath.size(), 5u);  // a, td, table, body, html
  EXPECT_EQ(page.determination->Determine(title, page.String("F")), TTabledCoefficient(-1, 2));
  EXPECT_EQ(OfOwnTree(page, title, page.String("F")), TTabledCoefficient(-1, 2));
}

// The field's paragraph lies in an unclosed span, which stays out of its
// path: the div is the nearest shared tag, but only the title's paragraph is
// its direct child.
TEST(TabledCoefficientDetermination, FieldUnderUnclosedElementGivesNoDistance) {
  TabledTestPage page("<html><body><div><p>T</p><span><p>x</p><p>F</p></div></body></html>");
  const auto& field = page.String("F");
  ASSERT_EQ(field.TagPath.size(), 4u);  // p, div, body, html
  EXPECT_EQ(page.determination->Determine(page.String("T"), field), TTabledCoefficient(-1, 2));
  EXPECT_EQ(OfOwnTree(page, page.String("T"), field), TTabledCoefficient(-1, 2));
}

TEST(TabledCoefficientDetermination, WithoutLinesOnlyTheSharedDepthIsKnown) {
  TabledTestPage page(qmtest::kThreeRowTable);
  TTabledCoefficientDetermination empty(nullptr);
  EXPECT_EQ(empty.Determine(page.String("Title one"), page.String("11")), TTabledCoefficient(-1, 3));
  EXPECT_EQ(empty.Determine(page.String("11"), page.String("11")), TTabledCoefficient(0, 0));
}

// Strings of another page whose tags stand at positions where this page has
// other elements, or none.
TEST(TabledCoefficientDetermination, TagsNotInTheTreeGiveNoDistance) {
  TabledTestPage page(qmtest::kThreeRowTable);
  TabledTestPage other("<html><body><table><tr><td>T</td><td>F</td></tr></table></body></html>");
  EXPECT_EQ(page.determination->Determine(other.String("T"), other.String("F")), TTabledCoefficient(-1, 3));
}

TEST(TabledCoefficientDetermination, CommonTagsCollectionAndCoefficient) {
  TabledTestPage page(qmtest::kThreeRowTable);
  TTagsCollection shared;
  ASSERT_TRUE(GetCommonTagsCollection(page.String("Title one").TagPath, page.String("11").TagPath, shared));
  ASSERT_EQ(shared.size(), 4u);
  EXPECT_EQ(shared.front().TagName, "tr");
  EXPECT_EQ(shared.back().TagName, "html");
  EXPECT_EQ(MakeTabledCoefficient(7, shared), TTabledCoefficient(7, 3));

  TTagsCollection a{{"td", 1, {}}};
  TTagsCollection b{{"td", 2, {}}};
  EXPECT_FALSE(GetCommonTagsCollection(a, b, shared));
  EXPECT_TRUE(shared.empty());
  EXPECT_EQ(MakeTabledCoefficient(-1, shared), TTabledCoefficient(-1, -1));

  // Attributes beyond the shorter list are not compared; values are, exactly.
  TTagsCollection c{{"TD", 1, {{"class", "x"}}}};
  TTagsCollection d{{"td", 1, {{"CLASS", "x"}, {"id", "y"}}}};
  TTagsCollection e{{"td", 1, {{"class", "X"}}}};
  EXPECT_TRUE(GetCommonTagsCollection(c, d, shared));
  EXPECT_EQ(shared.front().TagName, "TD");  // copied from the first path
  EXPECT_FALSE(GetCommonTagsCollection(c, e, shared));
}

TEST(TabledCoefficientDetermination, FindHtmlElementByNameAndPosition) {
  const std::string html = "<div><p>a</p><P>b</P></div>";
  TabledTestPage page(html);
  const auto& doc = page.determination->Document();
  const int32_t second = static_cast<int32_t>(html.find("<P>"));
  const HtmlElement* found = FindHtmlElement(doc.Root(), doc.Text(), "p", second);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name.View(doc.Text()), "P");
  EXPECT_EQ(FindHtmlElement(*page.determination, "p", second), found);
  EXPECT_EQ(FindHtmlElement(doc.Root(), doc.Text(), "div", second), nullptr);
  EXPECT_EQ(FindHtmlElement(*page.determination, "div", second), nullptr);
  EXPECT_EQ(FindHtmlElement(*page.determination, "p", second + 1), nullptr);
  // Searching from an element looks only below it, itself included.
  const HtmlElement* first = FindHtmlElement(doc.Root(), doc.Text(), "p", 5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FindHtmlElement(*first, doc.Text(), "p", 5), first);
  EXPECT_EQ(FindHtmlElement(*first, doc.Text(), "p", second), nullptr);
}

// Unclosed elements nest the rest of the page: a tree thousands deep must be
// indexed and searched without recursion.
TEST(TabledCoefficientDetermination, DeepTreeOfUnclosedElements) {
  std::string html = "<table><tr>";
  for (int i = 0; i < 50000; ++i) html += "<li>x";
  html += "<td>T</td><td>F</td></tr></table>";
  TabledTestPage page(html);
  const auto& doc = page.determination->Document();
  const int32_t last = static_cast<int32_t>(html.rfind("<li>"));
  EXPECT_NE(FindHtmlElement(doc.Root(), doc.Text(), "li", last), nullptr);
  EXPECT_NE(FindHtmlElement(*page.determination, "LI", last), nullptr);
  // Both cells lie in the deepest li, not in the row.
  EXPECT_EQ(page.determination->Determine(page.String("T"), page.String("F")), TTabledCoefficient(-1, 1));
}

// The steps of the coefficient as written: whole-tree searches and a walk of
// the ancestor's children, to check the indexed lookups against.
TTabledCoefficient DetermineBySearch(const TTabledCoefficientDetermination& determination,
                                     const TTextStringFromDocument& title,
                                     const TTextStringFromDocument& field) {
  if (title == field) return {0, 0};
  TTagsCollection shared;
  if (!GetCommonTagsCollection(title.TagPath, field.TagPath, shared)) return {-1, -1};
  const auto& doc = determination.Document();
  const HtmlElement* ancestor =
      FindHtmlElement(doc.Root(), doc.Text(), shared.front().TagName, shared.front().Position);
  if (!ancestor) return MakeTabledCoefficient(-1, shared);
  const long ti = static_cast<long>(title.TagPath.size()) - static_cast<long>(shared.size()) - 1;
  const long fi = static_cast<long>(field.TagPath.size()) - static_cast<long>(shared.size()) - 1;
  if (ti < 0 || fi < 0) return MakeTabledCoefficient(-1, shared);
  const TTagProperties& tb = title.TagPath[ti];
  const TTagProperties& fb = field.TagPath[fi];
  if (!qm::AsciiEqualI(tb.TagName, fb.TagName)) return MakeTabledCoefficient(-1, shared);
  if (!FindHtmlElement(*ancestor, doc.Text(), tb.TagName, tb.Position) ||
      !FindHtmlElement(*ancestor, doc.Text(), tb.TagName, fb.Position))
    return MakeTabledCoefficient(-1, shared);
  int32_t number = 0, tn = -1, fn = -1;
  for (const HtmlElement& child : ancestor->children) {
    if (child.kind != HtmlElement::kTag || !qm::AsciiEqualI(child.name.View(doc.Text()), tb.TagName))
      continue;
    const int32_t position = static_cast<int32_t>(child.name.begin) - 1;
    if (position == tb.Position) tn = number;
    if (position == fb.Position) fn = number;
    ++number;
  }
  if (tn < 0 || fn < 0 || fn <= tn) return MakeTabledCoefficient(-1, shared);
  return MakeTabledCoefficient(fn - tn, shared);
}

// Siblings of many names: those past the first few are counted apart, and
// must number the same way, case ignored.
TEST(TabledCoefficientDetermination, SiblingsOfManyNames) {
  std::string html = "<html><body><div>";
  for (int i = 0; i < 24; ++i) html += "<n" + std::to_string(i) + ">s</n" + std::to_string(i) + ">";
  html += "<n20>T</n20><n3>a</n3><N20>b</N20><n20>F</n20><n2>G</n2><n2>H</n2></div></body></html>";
  TabledTestPage page(html);
  const auto& title = page.String("T");
  const auto& late = page.String("H");
  for (const char* text : {"F", "b", "a"}) {
    SCOPED_TRACE(text);
    const auto& field = page.String(text);
    const TTabledCoefficient expected = DetermineBySearch(*page.determination, title, field);
    EXPECT_EQ(page.determination->Determine(title, field), expected);
    EXPECT_EQ(OfOwnTree(page, title, field), expected);
  }
  EXPECT_EQ(OfOwnTree(page, title, page.String("F")), TTabledCoefficient(2, 2));
  EXPECT_EQ(OfOwnTree(page, page.String("s"), late), TTabledCoefficient(-1, 2));  // n0 against n2
  EXPECT_EQ(OfOwnTree(page, page.String("G"), late), TTabledCoefficient(1, 2));
}

TEST(TabledCoefficientDetermination, IndexedLookupsMatchTreeSearchOnRealPages) {
  QM_REQUIRE_SHARED_PAGES();
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++pages;
    TabledTestPage page(qmtest::ReadFileBytes(entry.path().string()));
    const auto& doc = page.determination->Document();
    const auto& strings = page.strings;
    // Every tag of every path is found the same way by both lookups.
    for (size_t i = 0; i < strings.size(); i += 29)
      for (const TTagProperties& tag : strings[i].TagPath)
        ASSERT_EQ(FindHtmlElement(*page.determination, tag.TagName, tag.Position),
                  FindHtmlElement(doc.Root(), doc.Text(), tag.TagName, tag.Position));
    // Each string against the strings that follow it closely, as titles
    // against their blocks, and a sample of distant pairs.
    size_t distances = 0;
    for (size_t i = 0; i < strings.size(); i += 11) {
      for (size_t j = i; j < std::min(strings.size(), i + 16); ++j) {
        const TTabledCoefficient fast = page.determination->Determine(strings[i], strings[j]);
        ASSERT_EQ(fast, DetermineBySearch(*page.determination, strings[i], strings[j])) << i << " " << j;
        if (fast.first > 0) ++distances;
      }
      const size_t far = (i * 7919) % strings.size();
      ASSERT_EQ(page.determination->Determine(strings[i], strings[far]),
                DetermineBySearch(*page.determination, strings[i], strings[far]));
    }
    EXPECT_GT(distances, 0u);  // the pages do hold tabled layouts
  }
  EXPECT_GT(pages, 5u);
}

// One title against many strings gives what the searches give, over a tree
// the strings' paths come from (the extraction's case) and over another one;
// a depth left out gives -1 first at that depth.
TEST(TabledCoefficientDetermination, TitleAgainstManyMatchesTreeSearchOnRealPages) {
  QM_REQUIRE_SHARED_PAGES();
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++pages;
    TabledTestPage page(qmtest::ReadFileBytes(entry.path().string()));
    const auto& strings = page.strings;
    ASSERT_FALSE(strings.empty());
    ASSERT_NE(strings[0].TagPath.Paths(), nullptr);
    const TTabledCoefficientDetermination own = OwnTree(page);
    size_t distances = 0, leftOut = 0;
    for (size_t i = 0; i < strings.size(); i += 7) {
      const std::vector<int32_t> depths{static_cast<int32_t>(i % 5) + 1, static_cast<int32_t>(i % 3) + 4};
      TTabledCoefficientDetermination::TTitle ownTitle(own, strings[i]);
      TTabledCoefficientDetermination::TTitle someDepths(own, strings[i], &depths);
      TTabledCoefficientDetermination::TTitle otherTree(*page.determination, strings[i]);
      const size_t far = (i * 7919) % strings.size();
      for (size_t j = i; j <= std::min(strings.size(), i + 24); ++j) {
        const TTextStringFromDocument& field = strings[j < strings.size() && j < i + 24 ? j : far];
        const TTabledCoefficient expected = DetermineBySearch(*page.determination, strings[i], field);
        ASSERT_EQ(ownTitle.Of(field), expected) << i << " " << j;
        ASSERT_EQ(otherTree.Of(field), expected) << i << " " << j;
        const bool wanted = std::find(depths.begin(), depths.end(), expected.second) != depths.end();
        ASSERT_EQ(someDepths.Of(field), wanted ? expected : TTabledCoefficient(-1, expected.second))
            << i << " " << j;
        if (expected.first > 0) ++(wanted ? distances : leftOut);
      }
    }
    EXPECT_GT(distances, 0u);
    EXPECT_GT(leftOut, 0u);
  }
  EXPECT_GT(pages, 5u);
}

}  // namespace

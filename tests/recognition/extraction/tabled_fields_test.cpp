/*
 * Tests how tabled coefficients are learned from a page's titles and strings, and how the strings
 * found at those coefficients are attached to items as extra fields. `Page` adds to
 * `TabledTestPage` the title strings, each looked up after the one before it. `Learn` feeds the
 * determination, all strings and the titles to `LearnTabledCoefficients`. `Attach` passes those, a
 * learned list and a first slot to `AttachTabledFieldStrings`, which fills each item's
 * `InfoFieldStrings`. Tests run one learned list through `Attach`, or check `Learn` and
 * `FindTabledCoefficient` on their own.
 */
#include "recognition/extraction/tabled_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/tabled_test_page.h"

namespace {

using qmtest::TabledTestPage;
using Coefficients = std::vector<TTabledCoefficient>;
using Field = TDocumentItem::TInfoFieldString;

struct Page : TabledTestPage {
  // For the first title `String` gets -1; after that it gets the previous title's `End`, so
  // repeated texts resolve in document order.
  explicit Page(std::string_view html, std::vector<std::string> titleTexts) : TabledTestPage(html) {
    for (const std::string& text : titleTexts)
      titles.push_back(String(text, titles.empty() ? -1 : titles.back().End));
  }

  Coefficients Learn() const {
    Coefficients learned{{9, 9}};  // replaced, not appended to
    LearnTabledCoefficients(*determination, strings, titles, learned);
    return learned;
  }

  // Items as an extraction with only the title field leaves them.
  std::vector<TDocumentItem> TitleItems() const {
    std::vector<TDocumentItem> items;
    // Each item holds only its title at slot 0 under `TITLEID`, so the default first slot 1 is the
    // next free one.
    for (const auto& t : titles) items.push_back({"", {{t.Text, "TITLEID"}}});
    return items;
  }

  // `firstSlot` is the lowest slot the tabled fields may take; the test with no items passes 2 to
  // keep slots 0 and 1 free.
  std::vector<TDocumentItem> Attach(const Coefficients& learned, std::vector<TDocumentItem> items,
                                    size_t firstSlot = 1) const {
    AttachTabledFieldStrings(*determination, strings, titles, learned, firstSlot, items);
    return items;
  }

  std::vector<TTextStringFromDocument> titles;
};

// Builds one table with a `tr` around each given string, one row per line.
std::string Rows(const std::vector<std::string>& rows) {
  std::string html = "<html><body><table>\n";
  for (const std::string& row : rows) html += "<tr>" + row + "</tr>\n";
  return html + "</table></body></html>\n";
}

TEST(TabledFields, WorkedTableLearnsAndAttachesBothCounts) {
  Page page(qmtest::kThreeRowTable, {"Title one", "Title two", "Title three"});
  const Coefficients learned = page.Learn();
  // Reply and view columns are the first and second cell after the title in the shared `tr` at
  // depth 3, giving labels `TOC:1-3` and `TOC:2-3`.
  ASSERT_EQ(learned, (Coefficients{{1, 3}, {2, 3}}));
  const auto items = page.Attach(learned, page.TitleItems());
  ASSERT_EQ(items.size(), 3u);
  const char* replies[] = {"11", "12", "13"};
  const char* views[] = {"101", "102", "103"};
  for (size_t j = 0; j < 3; ++j) {
    ASSERT_EQ(items[j].InfoFieldStrings.size(), 3u);
    EXPECT_EQ(items[j].InfoFieldStrings[0], (Field{page.titles[j].Text, "TITLEID"}));
    EXPECT_EQ(items[j].InfoFieldStrings[1], (Field{replies[j], "TOC:1-3"}));
    EXPECT_EQ(items[j].InfoFieldStrings[2], (Field{views[j], "TOC:2-3"}));
  }
}

TEST(TabledFields, LearningCases) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<std::string> titles;
    Coefficients expected;
  };
  const std::string cells = "<td>a</td><td>b</td><td>c</td><td>d</td></tr>";
  // Read together, the cases keep a coefficient only when every tested title's block holds a
  // string there: one empty block or a last block with only `a` narrows the result, and a last
  // title with no string after it is left out.
  const Case cases[] = {
      {"four cells after the title",
       {"<td><a href=1>T1</a></td>" + cells, "<td><a href=2>T2</a></td>" + cells},
       {"T1", "T2"},
       {{1, 3}, {2, 3}, {3, 3}, {4, 3}}},
      {"a single topic learns nothing", {"<td>T1</td><td>a</td>"}, {"T1"}, {}},
      {"an empty block keeps nothing",
       {"<td>T1</td><td>a</td>", "<td>T2</td>", "<td>T3</td><td>a</td>"},
       {"T1", "T2", "T3"},
       {}},
      {"adjacent first titles give no candidate", {"<td>T1</td><td>T2</td><td>a</td>"}, {"T1", "T2"}, {}},
      {"the last block runs to the end of the strings",
       {"<td>T1</td><td>a</td><td>b</td>", "<td>T2</td><td>a</td><td>b</td>", "<td>T3</td><td>a</td>"},
       {"T1", "T2", "T3"},
       {{1, 3}}},
      {"a last title that is the last string is not tested",
       {"<td>T1</td><td>a</td>", "<td>T2</td><td>a</td>", "<td>T3</td>"},
       {"T1", "T2", "T3"},
       {{1, 3}}},
      {"of two groups of equal size the later one wins",
       {"<td><div><span>T1</span><span>x</span><span>y</span></div></td><td>a</td><td>b</td>",
        "<td><div><span>T2</span><span>x</span><span>y</span></div></td><td>a</td><td>b</td>"},
       {"T1", "T2"},
       {{1, 5}, {2, 5}}},
      {"the larger group wins",
       {"<td><div><span>T1</span><span>x</span></div></td><td>a</td><td>b</td>",
        "<td><div><span>T2</span><span>x</span></div></td><td>a</td><td>b</td>"},
       {"T1", "T2"},
       {{1, 3}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page(Rows(c.rows), c.titles);
    EXPECT_EQ(page.Learn(), c.expected);
  }
}

TEST(TabledFields, StringsAtOneCoefficientAreJoinedInDocumentOrder) {
  // The `br` splits the second cell into two strings, "12" and "34", both at {1, 3}, which the
  // item gets joined by a space.
  Page page(Rows({"<td>T1</td><td>12<br>34</td>", "<td>T2</td><td>5</td>"}), {"T1", "T2"});
  const auto items = page.Attach({{1, 3}}, page.TitleItems());
  EXPECT_EQ(items[0].InfoFieldStrings[1], (Field{"12 34", "TOC:1-3"}));
  EXPECT_EQ(items[1].InfoFieldStrings[1], (Field{"5", "TOC:1-3"}));
}

TEST(TabledFields, RaggedItemsArePaddedUpToTheSlot) {
  Page page(qmtest::kThreeRowTable, {"Title one", "Title two", "Title three"});
  std::vector<TDocumentItem> items(3);
  items[0].InfoFieldStrings = {{"t", "A"}, {"x", "B"}, {"y", "C"}};
  items[1].InfoFieldStrings = {{"t", "A"}, {"x", "B"}};
  items[2].InfoFieldStrings = {{"t", "A"}, {"x", "B"}, {"y", "C"}};
  // The field lands at index 3, after the longest item's three fields, not at `firstSlot` 1; the
  // two-field item is padded with an empty `Field` at index 2.
  const auto attached = page.Attach({{2, 3}}, items);
  EXPECT_EQ(attached[0].InfoFieldStrings[3], (Field{"101", "TOC:2-3"}));
  ASSERT_EQ(attached[1].InfoFieldStrings.size(), 4u);
  EXPECT_EQ(attached[1].InfoFieldStrings[2], Field{});
  EXPECT_EQ(attached[1].InfoFieldStrings[3], (Field{"102", "TOC:2-3"}));
  EXPECT_EQ(attached[2].InfoFieldStrings[3], (Field{"103", "TOC:2-3"}));
}

TEST(TabledFields, BlockWithoutTheCoefficientLeavesTheItemShort) {
  Page page(Rows({"<td>T1</td><td>a</td><td>b</td>", "<td>T2</td><td>a</td>"}), {"T1", "T2"});
  // The second block has no string at {2, 3}, so that item gets no padding either and keeps only
  // its title.
  const auto items = page.Attach({{2, 3}}, page.TitleItems());
  EXPECT_EQ(items[0].InfoFieldStrings.size(), 2u);
  EXPECT_EQ(items[1].InfoFieldStrings.size(), 1u);
}

// Slots follow the structure's order of its tabled fields, the order of the
// columns, not the ascending order of the coefficients; a field listed twice
// fills its own column each time instead of writing one text twice into one.
TEST(TabledFields, SlotsFollowTheStructuresOrder) {
  Page page(qmtest::kThreeRowTable, {"Title one", "Title two", "Title three"});
  // With {2, 3} listed first, the view column "101" fills slot 1 and the reply "11" fills slot 2.
  auto items = page.Attach({{2, 3}, {1, 3}}, page.TitleItems());
  EXPECT_EQ(items[0].InfoFieldStrings[1], (Field{"101", "TOC:2-3"}));
  EXPECT_EQ(items[0].InfoFieldStrings[2], (Field{"11", "TOC:1-3"}));

  items = page.Attach({{1, 3}, {1, 3}}, page.TitleItems());
  ASSERT_EQ(items[1].InfoFieldStrings.size(), 3u);
  EXPECT_EQ(items[1].InfoFieldStrings[1], (Field{"12", "TOC:1-3"}));
  EXPECT_EQ(items[1].InfoFieldStrings[2], (Field{"12", "TOC:1-3"}));
}

TEST(TabledFields, MissingItemsAreAppendedAndNeverTakeAStandardSlot) {
  Page page(qmtest::kThreeRowTable, {"Title one", "Title two", "Title three"});
  // No items at all: the standard fields' slots stay free.
  auto items = page.Attach({{1, 3}}, {}, 2);
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(items[2].InfoFieldStrings.size(), 3u);
  EXPECT_EQ(items[2].InfoFieldStrings[0], Field{});
  EXPECT_EQ(items[2].InfoFieldStrings[1], Field{});
  EXPECT_EQ(items[2].InfoFieldStrings[2], (Field{"13", "TOC:1-3"}));
  EXPECT_EQ(items[2].URL, "");

  // No learned coefficient: only the missing items are appended.
  items = page.Attach({}, {page.TitleItems()[0]});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].InfoFieldStrings.size(), 1u);
  EXPECT_TRUE(items[1].InfoFieldStrings.empty());
}

TEST(TabledFields, TitlesNotAmongTheStringsArePassedOver) {
  Page page(qmtest::kThreeRowTable, {"Title one", "Title two", "Title three"});
  // The moved `Start` matches no string, so the second item gets no field and the first title's
  // block takes in the second row.
  page.titles[1].Start += 1000;  // not a string of this page
  const auto items = page.Attach({{1, 3}}, page.TitleItems());
  EXPECT_EQ(items[0].InfoFieldStrings[1].Text, "11");
  EXPECT_EQ(items[1].InfoFieldStrings.size(), 1u);
  // The first title's block runs on to the third title.
  EXPECT_EQ(items[2].InfoFieldStrings[1].Text, "13");
  Coefficients learned;
  // A title that is not among the strings stops learning altogether.
  LearnTabledCoefficients(*page.determination, page.strings, page.titles, learned);
  EXPECT_TRUE(learned.empty());
}

TEST(TabledFields, FindTabledCoefficientCountsDistinctAscending) {
  // Sorted and made distinct by `TTabledCoefficientsCompare`, the list is {1, 3}, {1, 7}, {2, 5};
  // `FindTabledCoefficient(learned, i)` gives the rank of `learned[i]` there (index 0 holds {2,
  // 5}, rank 2), and -1 past the end.
  const Coefficients learned{{2, 5}, {1, 7}, {2, 5}, {1, 3}};
  EXPECT_EQ(FindTabledCoefficient(learned, 0), 2);
  EXPECT_EQ(FindTabledCoefficient(learned, 1), 1);
  EXPECT_EQ(FindTabledCoefficient(learned, 2), 2);
  EXPECT_EQ(FindTabledCoefficient(learned, 3), 0);
  EXPECT_EQ(FindTabledCoefficient(learned, 4), -1);
  // The compare orders by the first member, then by the second.
  EXPECT_TRUE(TTabledCoefficientsCompare()({-2, 9}, {-1, -5}));
  EXPECT_TRUE(TTabledCoefficientsCompare()({1, -5}, {1, 2}));
}

}  // namespace

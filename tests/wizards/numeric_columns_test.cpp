/*
 * Checks DetectNumericColumns, which picks a reply column and a view column out of rows of topic
 * cells. Rows turns a grid of texts into rows, and each case runs its grid through the function
 * and compares the two IDs it writes back. Where exactly two columns qualify, the one with the
 * smaller mean counts replies and the other views; on equal means the later one replies, and sums
 * past 32 bits keep that order.
 */
#include "wizards/numeric_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows of cells; column j's ID is "C<j>".
std::vector<TDocumentItem> Rows(const std::vector<std::vector<std::string>>& cells) {
  std::vector<TDocumentItem> rows;
  for (const auto& line : cells) {
    TDocumentItem item;
    // Each cell is paired with its column's ID, so a case's expected result reads as C0, C1 and so
    // on.
    for (size_t j = 0; j < line.size(); ++j)
      item.InfoFieldStrings.push_back({line[j], "C" + std::to_string(j)});
    rows.push_back(item);
  }
  return rows;
}

struct TCase {
  const char* what;
  std::vector<std::vector<std::string>> cells;
  std::string replies;
  std::string views;
};

// Each case gives the reply and view IDs expected, with an empty string for none; one cell that is
// empty or carries a sign, a separator, an inner blank or a value past 2147483647 keeps its whole
// column out.
const TCase kCases[] = {
    {"no rows", {}, "", ""},
    {"one numeric column", {{"a", "12"}, {"b", "3"}, {"c", "40"}}, "C1", ""},
    {"two: smaller mean counts replies", {{"a", "4", "1000"}, {"b", "5", "1400"}}, "C1", "C2"},
    {"two in the other order", {{"a", "1000", "4"}, {"b", "1400", "5"}}, "C2", "C1"},
    {"three: no view column", {{"a", "1", "2", "3"}, {"b", "1", "2", "3"}}, "C1", ""},
    {"equal means: the later one replies", {{"a", "7", "7"}, {"b", "3", "3"}}, "C2", "C1"},
    {"an empty cell", {{"a", "1"}, {"b", ""}}, "", ""},
    {"a sign", {{"a", "1"}, {"b", "-5"}}, "", ""},
    {"a separator", {{"a", "1"}, {"b", "1,234"}}, "", ""},
    {"an inner blank", {{"a", "1"}, {"b", "1 234"}}, "", ""},
    {"past 32 bits", {{"a", "1"}, {"b", "2147483648"}}, "", ""},
    {"the largest 32-bit value", {{"a", "1"}, {"b", "2147483647"}}, "C1", ""},
    {"decimal references", {{"a", "&#49;2"}, {"b", "3"}}, "C1", ""},
    {"blanks around", {{"a", " 7 "}, {"b", "\t3"}}, "C1", ""},
    {"no-break spaces", {{"a", "&nbsp;7"}, {"b", "3&nbsp;"}}, "C1", ""},
    {"a row shorter than the first", {{"a", "1", "2"}, {"b", "3"}}, "C1", ""},
    {"a title of digits", {{"10", "x"}, {"20", "y"}}, "C0", ""},
    {"sums past 32 bits keep the order",
     {{"a", "2000000000", "5"}, {"b", "2000000000", "6"}, {"c", "2000000000", "7"}},
     "C2",
     "C1"},
};

TEST(DetectNumericColumnsTest, FindsTheReplyAndViewColumns) {
  for (const TCase& c : kCases) {
    // Both outputs start as "old", so every case also checks that they are overwritten, with an
    // empty string where no column is found.
    std::string replies = "old", views = "old";
    DetectNumericColumns(Rows(c.cells), replies, views);
    EXPECT_EQ(replies, c.replies) << c.what;
    EXPECT_EQ(views, c.views) << c.what;
  }
}

TEST(DetectNumericColumnsTest, LeavesTheCallersTextsAlone) {
  // The single cell " &#49; " still counts as a number, yet the row passed in keeps its text
  // unchanged.
  const std::vector<TDocumentItem> rows = Rows({{"a", " &#49; "}});
  std::string replies, views;
  DetectNumericColumns(rows, replies, views);
  EXPECT_EQ(replies, "C1");
  EXPECT_EQ(rows[0].InfoFieldStrings[1].Text, " &#49; ");
}

}  // namespace

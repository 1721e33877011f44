#include "store/page_lines.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

using Lines = std::vector<std::string>;

struct TLinesCase {
  std::string Bytes;
  Lines Expected;
};

const TLinesCase kCases[] = {
    {"", {}},
    {"a", {"a"}},
    {"a\n", {"a"}},
    {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
    {"a\n\nb", {"a", "", "b"}},
    {"a\r\r\n", {"a", ""}},
    {"\n", {""}},
    {"\n\r", {"", ""}},
    {std::string("\xEF\xBB\xBFx\0y\xFF", 7), {std::string("\xEF\xBB\xBFx\0y\xFF", 7)}},
};

TEST(PageLines, SplitAndJoinAgree) {
  for (const TLinesCase& c : kCases) {
    EXPECT_EQ(PageLinesFromBytes(c.Bytes), c.Expected) << c.Bytes;
    const std::string joined = JoinPageLines(c.Expected);
    EXPECT_EQ(PageTextFromBytes(c.Bytes), joined) << c.Bytes;
    // The joined text is its own page text: parsing a saved page again keeps offsets.
    EXPECT_EQ(PageTextFromBytes(joined), joined);
  }
  EXPECT_EQ(JoinPageLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

// Written over a text that held a longer page before, the join leaves
// nothing of it behind.
TEST(PageLines, JoinOverAnEarlierTextKeepsNoneOfIt) {
  std::string text(100, 'z');
  for (const TLinesCase& c : kCases) {
    JoinPageLines(c.Expected, text);
    EXPECT_EQ(text, PageTextFromBytes(c.Bytes)) << c.Bytes;
  }
}

TEST(PageLines, LoadsFilesAndReportsMissingOnes) {
  const std::string dir = qmtest::MakeTempDir();
  qmtest::WriteFileBytes(dir + "/p.html", "<a>\rx\n</a>");
  EXPECT_EQ(LoadPageLines(dir + "/p.html"), (Lines{"<a>", "x", "</a>"}));
  EXPECT_EQ(LoadPageText(dir + "/p.html"), "<a>\r\nx\r\n</a>\r\n");
  qmtest::WriteFileBytes(dir + "/empty.html", "");
  EXPECT_EQ(LoadPageText(dir + "/empty.html"), "");
  EXPECT_EQ(LoadPageLines(dir + "/missing.html"), std::nullopt);
  EXPECT_EQ(LoadPageText(dir), std::nullopt);
}

}  // namespace

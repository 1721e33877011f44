/*
 * Tests DetectPageCharset and ExtractPageTitle, which read a saved HTML page from a file. The
 * fixture writes each case to a new numbered file in its own temp folder, so no case reads another
 * case's bytes. A missing file or a directory gives the defaults, 0 and an empty title.
 */
#include "store/page_charset.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

class PageFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    const std::string path = Dir_ + "/page" + std::to_string(++Count_) + ".html";
    qmtest::WriteFileBytes(path, bytes);
    return path;
  }
  std::string Dir_ = qmtest::MakeTempDir("page");
  int Count_ = 0;
};

// Matching of "charset=" ignores case, and the value must follow it directly. The codes expected
// are 1 for utf-8, 2 for koi8-r and 0 for anything else. \r, \n and \r\n each end a line, and a
// line with an unrecognized value does not end the search.
TEST_F(PageFile, DetectPageCharset) {
  const std::pair<std::string, int> cases[] = {
      {"<meta content=\"text/html; charset=UTF-8\">", 1},
      {"<meta content=\"text/html; CHARSET=koi8-r\">", 2},
      {"<meta charset=utf-8>", 1},
      // Nothing is skipped before the value, not even a quote.
      {"<meta charset=\"utf-8\">", 0},
      {"<meta charset='KOI8-R'>", 0},
      {"<meta charset=\"windows-1251\">\n<form accept-charset=\"utf-8\">", 0},
      {"<meta charset=utf8>", 0},
      {"<meta charset= utf-8>", 0},
      {"charset=windows-1251\r\ncharset=utf-8", 1},
      {"charset=windows-1251\rcharset=koi8-r", 2},
      {"charset=koi8-u\ncharset=utf-8", 1},
      // Only the first "charset=" of a line counts.
      {"charset=x charset=utf-8", 0},
      {"<html><body>utf-8</body></html>", 0},
      {"", 0},
  };
  for (const auto& [page, expected] : cases) EXPECT_EQ(DetectPageCharset(Write(page)), expected) << page;
}

// The title tags match regardless of case, and line breaks inside the title are dropped. Because
// breaks are dropped, "</\ntitle>" still closes the title. Spaces and entities stay as written. An
// unclosed title or an opening tag with attributes gives "". When the first title is empty, the
// result is "" even though a later title has text.
TEST_F(PageFile, ExtractPageTitle) {
  const std::pair<std::string, std::string> cases[] = {
      {"<html><title>Forum &amp; news</title></html>", "Forum &amp; news"},
      {"<HEAD><TITLE> Caps </TITLE>", " Caps "},
      {"<title>First\r\nsecond</title>", "Firstsecond"},
      {"<title>a\rb\nc</tItle>d", "abc"},
      {"<title>a title long enough</\ntitle>", "a title long enough"},
      {"<title>never closed\n<p>text</p>\n", ""},
      {"<title lang=en>With attributes</title>", ""},
      {"x\n<title></title><title>second</title>", ""},
      {"<title>\xD0\xA4\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC</title>", "\xD0\xA4\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC"},
      {"no title here", ""},
  };
  for (const auto& [page, expected] : cases) EXPECT_EQ(ExtractPageTitle(Write(page)), expected) << page;
}

// The directory case shows that a path that is not a file also gives 0.
TEST_F(PageFile, UnreadableFileGivesDefaults) {
  EXPECT_EQ(DetectPageCharset(Dir_ + "/missing.html"), 0);
  EXPECT_EQ(ExtractPageTitle(Dir_ + "/missing.html"), "");
  EXPECT_EQ(DetectPageCharset(Dir_), 0);
}

}  // namespace

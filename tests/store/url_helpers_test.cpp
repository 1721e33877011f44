/*
 * Tests the free functions CombineURL, URLHostPart, SplitURLIntoParts and SplitByCharSet through
 * tables of inputs and expected outputs, printing the input on each failure.
 */
#include "store/url_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlHelpers, CombineURL) {
  // A path reference drops the base's query and fragment, "?q=2" replaces only the query, "#f"
  // keeps the query, and "" drops just the fragment. "../../../../d" climbs past the root and
  // stops at "/d". Absolute http(s) references lose their dot segments, while other schemes,
  // "&amp;" and "%20" pass through unchanged.
  const std::string base = "http://forum.example/a/b/c.php?x=1#top";
  const std::pair<std::string, std::string> cases[] = {
      {"d.php", "http://forum.example/a/b/d.php"},
      {"./d/", "http://forum.example/a/b/d/"},
      {"../d", "http://forum.example/a/d"},
      {"../../../../d", "http://forum.example/d"},
      {"/d?t=5&amp;s=1", "http://forum.example/d?t=5&amp;s=1"},
      {"/x/./y/../z", "http://forum.example/x/z"},
      {"//other.example/x", "http://other.example/x"},
      {"?q=2", "http://forum.example/a/b/c.php?q=2"},
      {"#f", "http://forum.example/a/b/c.php?x=1#f"},
      {"", "http://forum.example/a/b/c.php?x=1"},
      {"https://o.example/p/../q", "https://o.example/q"},
      {"HTTP://O.example/P", "HTTP://O.example/P"},
      {"javascript:void(0)", "javascript:void(0)"},
      {"JavaScript:go('../x')", "JavaScript:go('../x')"},
      {"mailto:a@b.example", "mailto:a@b.example"},
      // Bytes of 128 and more and unusual characters are neither encoded nor decoded.
      {"\xD1\x84\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC %20",
       "http://forum.example/a/b/\xD1\x84\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC %20"},
      {"viewtopic.php?t=1#p2", "http://forum.example/a/b/viewtopic.php?t=1#p2"},
  };
  for (const auto& [relative, expected] : cases) EXPECT_EQ(CombineURL(base, relative), expected) << relative;
}

TEST(UrlHelpers, CombineURLBaseEdges) {
  // Without a base path, "d" gets a "/" inserted but "?q" attaches directly, and the base query is
  // dropped.
  EXPECT_EQ(CombineURL("http://h.example", "d"), "http://h.example/d");
  EXPECT_EQ(CombineURL("http://h.example", "?q"), "http://h.example?q");
  EXPECT_EQ(CombineURL("http://h.example?a=1", "d"), "http://h.example/d");
  EXPECT_EQ(CombineURL("https://h.example/", "../d"), "https://h.example/d");
  EXPECT_EQ(CombineURL("http://h.example/a/", "."), "http://h.example/a/");
  EXPECT_EQ(CombineURL("http://h.example/a/b", ".."), "http://h.example/");
  // Nothing to resolve against.
  EXPECT_EQ(CombineURL("", "d"), "");
  EXPECT_EQ(CombineURL("h.example/a", "d"), "");
  EXPECT_EQ(CombineURL("", "http://h.example/d"), "http://h.example/d");
}

TEST(UrlHelpers, URLHostPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://forum.example/index.php", "forum.example"},
      {"https://forum.example/index.php", "forum.example"},
      {"HTTPS://Forum.example?x=1", "Forum.example"},
      {"forum.example", "forum.example"},
      {"forum.example:8080/x", "forum.example:8080"},
      {"http://user@forum.example", "user@forum.example"},
      {"forum.example?u=http://x/", "forum.example"},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(URLHostPart(url), expected) << url;
}

TEST(UrlHelpers, SplitURLIntoParts) {
  struct {
    std::string Url;
    URLPartsVector Expected;
  } const cases[] = {
      {"viewtopic.php?t=5&start=20", {{"viewtopic.php", ""}, {"t", "5"}, {"start", "20"}}},
      {"a.php?t=5&&flag&=x&v=&w=a=b", {{"a.php", ""}, {"t", "5"}, {"", "x"}, {"v", ""}, {"w", "a=b"}}},
      {"t=5&s=1", {{"t=5&s=1", ""}, {"t", "5"}, {"s", "1"}}},
      {"/forum/index.php", {{"/forum/index.php", ""}}},
      {"x.php?t=5#p7", {{"x.php", ""}, {"t", "5#p7"}}},
      {"x.php?T=%41", {{"x.php", ""}, {"T", "%41"}}},
      {"?", {{"", ""}}},
  };
  for (const auto& c : cases) {
    // The prefilled pair shows that the output is replaced, not appended to.
    URLPartsVector parts = {{"old", "part"}};
    SplitURLIntoParts(c.Url, parts);
    EXPECT_EQ(parts, c.Expected) << c.Url;
  }
}

TEST(UrlHelpers, SplitURLIntoPartsOfEmptyURLKeepsOutput) {
  URLPartsVector parts = {{"old", "part"}};
  // An empty URL is the one input that leaves the previous contents in place.
  SplitURLIntoParts("", parts);
  EXPECT_EQ(parts, (URLPartsVector{{"old", "part"}}));
}

TEST(UrlHelpers, SplitByCharSet) {
  using Strings = std::vector<std::string>;
  struct {
    std::string Text;
    Strings Words, Separators;
  } const cases[] = {
      {"", {}, {}},
      {"/a", {"", "a"}, {"/", ""}},
      {"a//b", {"a", "", "b"}, {"/", "/", ""}},
      {"a/b/", {"a", "b"}, {"/", "/"}},
      {"a?b/c", {"a", "b", "c"}, {"?", "/", ""}},
      {"\xD1\x84/x", {"\xD1\x84", "x"}, {"/", ""}},
  };
  const TCharSet delimiters("/?");
  for (const auto& c : cases) {
    // The "old" entries show that both vectors are cleared, even for empty text.
    Strings words = {"old"}, separators = {"old"};
    SplitByCharSet(c.Text, delimiters, words, separators);
    EXPECT_EQ(words, c.Words) << c.Text;
    EXPECT_EQ(separators, c.Separators) << c.Text;
  }
}

}  // namespace

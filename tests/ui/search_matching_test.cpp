/*
 * Checks the search window's pure helpers without any window. FindTextMatches fills a list of
 * 1-based character positions and lengths and reports whether it found any. SearchIgnoringCase
 * gives a 0-based index, or the text's length when nothing is found. SearchResultNodeText and
 * SearchResourceNodeText build a result tree label: hits wrapped in the open and close markers,
 * ampersands doubled, and text past 300 characters cut. ResourceCharsetMode reads the numeric
 * "Charset" value of a resource's properties file.
 */
#include "ui/search/search_matching.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "store/resource_properties.h"
#include "store/text_codecs.h"

namespace {

// One FindTextMatches row. `expected` holds (position, length) pairs counted in characters from 1,
// so an empty list also means the call must return false.
struct MatchCase {
  const char* name;
  std::string text;
  std::string pattern;
  bool wholeWords;
  bool caseSensitive;
  TMatchList expected;
};

// The rows show that the search resumes after a match, which is why "aaaa" gives 1 and 3 and never
// 2. Whole words accept only space, tab and newline as boundaries. A stray byte or a four-byte
// character each count as one position.
TEST(FindTextMatchesTest, Table) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, four bytes
  const MatchCase cases[] = {
      {"no overlap", "aaaa", "aa", false, true, {{1, 2}, {3, 2}}},
      {"whole word after two glued ones", "foofoo foo", "foo", true, false, {{8, 3}}},
      {"glued ones without whole words", "foofoo foo", "foo", false, false, {{1, 3}, {4, 3}, {8, 3}}},
      {"comma is no boundary", "foo, bar", "foo", true, false, {}},
      {"comma without whole words", "foo, bar", "foo", false, false, {{1, 3}}},
      {"tab and newline are boundaries", "x\tfoo\nfoo", "foo", true, false, {{3, 3}, {7, 3}}},
      {"no-break space is no boundary",
       "\xC2\xA0"
       "foo",
       "foo",
       true,
       false,
       {}},
      {"latin case folded", "the strasse", "STRASSE", false, false, {{5, 7}}},
      {"latin case kept", "the strasse", "STRASSE", false, true, {}},
      {"cyrillic case folded", "Скажи привет", "ПРИВЕТ", false, false, {{7, 6}}},
      {"cyrillic case kept", "Скажи привет", "привет", false, true, {{7, 6}}},
      {"emoji moves by one", emoji + "ab", "ab", false, true, {{2, 2}}},
      {"empty text", "", "a", false, false, {}},
      {"empty pattern", "abc", "", false, false, {}},
      // "a a" at 2 follows a "b" and hides the one at 4, which would pass.
      {"failing occurrence hides overlap", "ba a a", "a a", true, true, {}},
      {"same without whole words", "ba a a", "a a", false, true, {{2, 3}}},
      {"pattern longer than text", "ab", "abc", false, false, {}},
  };
  // Each row checks the return value against the list being non-empty, and the list itself against
  // the expected pairs.
  for (const MatchCase& c : cases) {
    // Seeded with a dummy pair, so a call that appends instead of replacing the list, or leaves it
    // as it was on no match, fails every row.
    TMatchList matches{{99, 99}};
    const bool found = FindTextMatches(c.text, c.pattern, matches, c.wholeWords, c.caseSensitive);
    EXPECT_EQ(found, !c.expected.empty()) << c.name;
    EXPECT_EQ(matches, c.expected) << c.name;
  }
}

// The index is 0-based ("Hello World" gives 6 for "WORLD"). An absent pattern and an empty one
// both give text.size(), so callers must compare with the length rather than with a special value.
TEST(SearchIgnoringCaseTest, EndWhenAbsent) {
  const std::u32string text = U"Hello World";
  EXPECT_EQ(SearchIgnoringCase(text, U"WORLD"), 6u);
  EXPECT_EQ(SearchIgnoringCase(text, U"planet"), text.size());
  EXPECT_EQ(SearchIgnoringCase(text, U""), text.size());
}

// An undecodable byte becomes one character of its own instead of being dropped or merged. So "b"
// sits at position 3, both in the decoded string and in FindTextMatches' positions.
TEST(DecodeCharactersTest, StrayBytesAreCharactersOfTheirOwn) {
  const std::u32string decoded = DecodeCharacters(
      "a\xFF"
      "b");
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0], U'a');
  EXPECT_EQ(decoded[2], U'b');
  TMatchList matches;
  EXPECT_TRUE(
      FindTextMatches("a\xFF"
                      "b",
                      "b", matches, false, false));
  EXPECT_EQ(matches, (TMatchList{{3, 1}}));
}

// Expected labels are built from these markers, so the cases stay right whatever the marker
// strings are.
std::string Open() { return kOpenMarker; }
std::string Close() { return kCloseMarker; }

struct NodeCase {
  const char* name;
  std::string text;
  TMatchList matches;
  std::string expected;
};

// The 300-character cut is counted in characters: 301 two-byte or four-byte characters keep
// exactly 300 whole ones, and 300 plain characters are left uncut.
TEST(SearchResultNodeTextTest, Table) {
  const std::string a300(300, 'a');
  const std::string cyr = "Ж";  // two bytes
  std::string cyr301;
  for (int i = 0; i < 301; ++i) cyr301 += cyr;
  std::string cyr300;
  for (int i = 0; i < 300; ++i) cyr300 += cyr;
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string emoji301;
  for (int i = 0; i < 301; ++i) emoji301 += emoji;
  std::string emoji300;
  for (int i = 0; i < 300; ++i) emoji300 += emoji;
  // A hit past the cut leaves an empty marker pair at the cut, as in "match at 350". A hit
  // crossing it is clipped to its kept part, so (300, 3) marks only "a". In the emoji row the
  // first character is shown wrapped, so substr(4) drops its four bytes from the 300 that follow.
  const NodeCase cases[] = {
      {"several matches",
       "foo bar foo",
       {{1, 3}, {9, 3}},
       Open() + "foo" + Close() + " bar " + Open() + "foo" + Close()},
      {"match at 350 of 400",
       std::string(400, 'x'),
       {{350, 3}},
       std::string(300, 'x') + Open() + Close() + "..."},
      {"exactly 300 kept", a300, {}, a300},
      {"301 cut", a300 + "b", {}, a300 + "..."},
      {"match across the cut",
       std::string(299, 'x') + "abc",
       {{300, 3}},
       std::string(299, 'x') + Open() + "a" + Close() + "..."},
      {"cyrillic cut whole", cyr301, {}, cyr300 + "..."},
      {"emoji cut whole", emoji301, {{1, 1}}, Open() + emoji + Close() + emoji300.substr(4) + "..."},
      {"ampersands doubled", "?a=1&b=2", {{6, 1}}, "?a=1&&" + Open() + "b" + Close() + "=2"},
  };
  // Besides the exact label, every output must be valid UTF-8, which a cut through the middle of a
  // character would break.
  for (const NodeCase& c : cases) {
    const std::string out = SearchResultNodeText(c.text, c.matches);
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_TRUE(qm::IsValidUtf8(out)) << c.name;
  }
  // A resource name is wrapped whole in the markers, and its ampersand is doubled like the topic
  // text's.
  EXPECT_EQ(SearchResourceNodeText("Q&A"), Open() + "Q&&A" + Close());
}

}  // namespace

namespace {

// A missing properties file reads as mode 0. After that each value is written in turn and read
// back through the same folder.
TEST(ResourceCharsetModeTest, ANonNumberReadsAsZero) {
  const std::string folder = qm::PrivateTempFolderPath() + "charset/";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(ResourceCharsetMode(folder), 0);  // no properties file
  // Only plain non-negative digits count: "abc", a trailing letter, an empty value and "-1" all
  // read as 0.
  for (const auto& [value, mode] : std::vector<std::pair<std::string, int>>{
           {"1", 1}, {"2", 2}, {"0", 0}, {"abc", 0}, {"2x", 0}, {"", 0}, {"-1", 0}}) {
    {
      // The inner block ends the properties object before ResourceCharsetMode opens the same file.
      qm::TResourceProperties properties(folder + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", value));
    }
    EXPECT_EQ(ResourceCharsetMode(folder), mode) << value;
  }
}

}  // namespace

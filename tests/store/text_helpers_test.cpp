/*
 * Tests the text helpers: finding the n-th delimited word and its position, literal replacement,
 * whitespace normalising, checking a text against a character set, and fitting a text to a width
 * with an ellipsis. Most tests loop over a table of cases and trace each input, so a failure names
 * the case that broke.
 */
#include "store/text_helpers.h"

#include <gtest/gtest.h>

namespace {

// N is the 1-based index of the word. Position is the word's 1-based byte offset, or 0 when there
// is no such word. Runs of delimiters count as one gap, so in ",12,,34" word 2 is "34" at offset
// 6.
struct TWordCase {
  int N;
  std::string Text;
  int Position;
  std::string Word;
};

TEST(TextHelpers, DelimitedWords) {
  const TCharSet comma(",");
  const TWordCase cases[] = {
      {1, ",12,,34", 2, "12"}, {2, ",12,,34", 6, "34"}, {3, ",12,,34", 0, ""},      {2, "12,34,", 4, "34"},
      {3, "12,34,", 0, ""},    {0, "12,34", 0, ""},     {-1, "12,34", 0, ""},       {1, ",,,", 0, ""},
      {1, "", 0, ""},          {1, "abc", 1, "abc"},    {2, "a\xC3\xA9,b", 5, "b"},
  };
  for (const TWordCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.N) + " text=" + c.Text);
    EXPECT_EQ(FindDelimitedWord(c.N, c.Text, comma), c.Position);
    EXPECT_EQ(ExtractDelimitedWord(c.N, c.Text, comma), c.Word);
  }
}

// A byte from 0x80 up in the set is not a delimiter, so only the space splits the text, and "\xA0"
// alone does not consist of the set.
TEST(TextHelpers, HighBytesAreNeverDelimiters) {
  const TCharSet withHigh(std::string("\xA0 ", 2));
  EXPECT_EQ(ExtractDelimitedWord(1,
                                 "a\xA0"
                                 "b c",
                                 withHigh),
            "a\xA0"
            "b");
  EXPECT_FALSE(ConsistsOfCharSet("\xA0", withHigh));
}

// Matches are replaced left to right and the inserted text is not searched again: "aaa" with "aa"
// replaced by "aaa" gives "aaaa". An empty pattern changes nothing, and matching is
// case-sensitive.
TEST(TextHelpers, ReplaceAllTextNeverRescans) {
  struct {
    std::string Text, Pattern, Replacement, Expected;
  } const cases[] = {
      {"&amp;amp;", "&amp;", "&", "&amp;"},
      {"a&amp;b&amp;c", "&amp;", "&", "a&b&c"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "aaa", "aaaa"},
      {"abc", "", "x", "abc"},
      {"Abc", "a", "x", "Abc"},
      {"", "a", "x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAllText(c.Text, c.Pattern, c.Replacement), c.Expected) << c.Text;
}

// Each control byte, NUL included, becomes one space, so "\r\n" gives two spaces. The ends are
// trimmed but inner runs are kept. Bytes from 0x7F up, such as the UTF-8 no-break space, stay as
// they are.
TEST(TextHelpers, NormalizeWhitespace) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n ", ""},
      {"a\tb", "a b"},
      {"a\r\nb", "a  b"},
      {"  Hello   world ", "Hello   world"},
      {std::string("a\0b", 3), "a b"},
      {"\x7F\xA0\xFF x", "\x7F\xA0\xFF x"},
      {"\xC2\xA0", "\xC2\xA0"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizeWhitespace(text), expected);
}

TEST(TextHelpers, ConsistsOfCharSet) {
  const TCharSet digits("0123456789");
  EXPECT_TRUE(ConsistsOfCharSet("", digits));
  EXPECT_TRUE(ConsistsOfCharSet("0451", digits));
  EXPECT_FALSE(ConsistsOfCharSet("12a", digits));
  EXPECT_FALSE(ConsistsOfCharSet(" 12", digits));
}

// One pixel per byte, like a monospace font measuring bytes.
int ByteWidth(const std::string& s) { return static_cast<int>(s.size()); }

TEST(TextHelpers, FitTextWithEllipsis) {
  struct {
    std::string Text;
    int MaxWidth;
    std::string Expected;
  } const cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, "ab..."},
      {"abcdef", 3, "..."},
      {"abcdef", 2, "..."},
      {"", 0, ""},
      // Two-byte characters are dropped whole: "é" never loses half of itself.
      {"a\xC3\xA9\xC3\xA9\xC3\xA9", 6, "a\xC3\xA9..."},
      {"a\xC3\xA9\xC3\xA9\xC3\xA9", 5, "a..."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitTextWithEllipsis(c.Text, ByteWidth, c.MaxWidth), c.Expected) << c.Text << " " << c.MaxWidth;
}

// The panel of latest synchronisations fits its texts on every paint; a long
// status text must cost a few measurements, not one per character.
TEST(TextHelpers, FitTextWithEllipsisMeasuresLongTextsFewTimes) {
  std::string text;
  // Alternates 1-byte 'x' and 2-byte "é", which is 10500 bytes in all, so every tested width
  // forces a cut.
  for (int i = 0; i < 7000; ++i) text += i % 2 ? "\xC3\xA9" : "x";
  for (const int maxWidth : {3, 4, 100, 5000, 10496, 10497}) {
    int calls = 0;
    const auto counted = [&calls](const std::string& s) {
      ++calls;
      return ByteWidth(s);
    };
    const std::string fitted = FitTextWithEllipsis(text, counted, maxWidth);
    // The longest prefix of whole characters that leaves room for "...".
    size_t kept = 0;
    while (kept < text.size()) {
      const size_t next = kept + (text[kept] == 'x' ? 1 : 2);
      if (static_cast<int>(next) + 3 > maxWidth) break;
      kept = next;
    }
    EXPECT_EQ(fitted, text.substr(0, kept) + "...") << maxWidth;
    // The limit of 16 is far below the thousands of calls that measuring one character at a time
    // would take.
    EXPECT_LE(calls, 16) << maxWidth;
  }
}

}  // namespace

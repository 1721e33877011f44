/*
 * Drives three address rules through one parameterised test: TResourceSynchronization's
 * IncrementValue and ComputeNextPageURL, and DeriveSimilarPageURL. Each row names its rule, up to
 * three inputs and the expected outcome. out starts as "untouched", so the test also shows that a
 * failing rule writes nothing to it. A second parameterised test checks URLPartsEqualIgnoringCase
 * on a part's name and value together.
 */
#include <gtest/gtest.h>

#include <string>

#include "sync/resource_synchronization.h"

namespace {

// A row of a rule on texts: the rule, its inputs, whether it holds, and its
// out text (written only when it holds).
enum TRule { kIncrement, kNextPage, kDerive };

// c is read only for kDerive; out is compared only when ok is true.
struct TRuleRow {
  TRule rule;
  std::string a, b, c;
  bool ok;
  std::string out;
};

// Prints a row's inputs so a failing instance can be told apart in the output.
void PrintTo(const TRuleRow& row, std::ostream* os) { *os << row.a << " | " << row.b << " | " << row.c; }

class PageAddressRuleTest : public ::testing::TestWithParam<TRuleRow> {};

TEST_P(PageAddressRuleTest, GivesTheAddressOrFailsLeavingOutAlone) {
  const TRuleRow& row = GetParam();
  // Only a successful call may replace this value.
  std::string out = "untouched";
  bool ok = false;
  switch (row.rule) {
    case kIncrement:
      ok = TResourceSynchronization::IncrementValue(row.a, row.b, out);
      break;
    case kNextPage:
      ok = TResourceSynchronization::ComputeNextPageURL(row.a, row.b, out);
      break;
    case kDerive:
      ok = DeriveSimilarPageURL(row.a, row.b, row.c, out);
      break;
  }
  EXPECT_EQ(ok, row.ok);
  EXPECT_EQ(out, row.ok ? row.out : "untouched");
}

// IncrementValue takes the first digit run of X and Y and gives 2Y - X, as 2 × 40 - 20 = 60. The
// text around the digits must match, ignoring case, and is taken from X. Equal texts without
// digits give X itself, and an input or result outside 32-bit signed range fails.
INSTANTIATE_TEST_SUITE_P(
    Increment, PageAddressRuleTest,
    ::testing::Values(TRuleRow{kIncrement, "20", "40", "", true, "60"},
                      TRuleRow{kIncrement, "page2.html", "page3.html", "", true, "page4.html"},
                      TRuleRow{kIncrement, "P2.HTML", "p3.html", "", true,
                               "P4.HTML"},  // X's letters are kept
                      TRuleRow{kIncrement, "abc", "ABC", "", true, "abc"},
                      TRuleRow{kIncrement, "abc", "abd", "", false, ""},
                      TRuleRow{kIncrement, "p2x", "q3x", "", false, ""},    // texts before the digits differ
                      TRuleRow{kIncrement, "p2x", "p3y", "", false, ""},    // texts after the digits differ
                      TRuleRow{kIncrement, "p2", "p", "", false, ""},       // Y too short
                      TRuleRow{kIncrement, "p2", "px", "", false, ""},      // no digits in Y
                      TRuleRow{kIncrement, "a1b2", "a1b3", "", false, ""},  // only the first run counts
                      TRuleRow{kIncrement, "007", "008", "", true, "9"},    // leading zeros go
                      TRuleRow{kIncrement, "5", "2", "", true, "-1"},
                      TRuleRow{kIncrement, "2147483647", "2147483647", "", true, "2147483647"},
                      TRuleRow{kIncrement, "2147483648", "2147483648", "", false, ""},
                      // 2m - n beyond 32 bits
                      TRuleRow{kIncrement, "0", "1500000000", "", false, ""},
                      TRuleRow{kIncrement, "2147483647", "0", "", true, "-2147483647"}));

// ComputeNextPageURL applies the increment to values matched by name, ignoring case: start 20 and
// 40 give 60. Spelling and parameter order come from the first address. Values that differ in more
// than their digits fail, as does an empty address. Even an equal value must fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    NextPage, PageAddressRuleTest,
    ::testing::Values(TRuleRow{kNextPage, "list.php?f=3&start=20", "list.php?f=3&start=40", "", true,
                               "list.php?f=3&start=60"},
                      TRuleRow{kNextPage, "list/2.html", "list/3.html", "", true, "list/4.html"},
                      TRuleRow{kNextPage, "list.php?page=2", "list.php?page=3", "", true, "list.php?page=4"},
                      TRuleRow{kNextPage, "http://f.example/forum/list.php?start=20",
                               "http://f.example/forum/list.php?start=40", "", true,
                               "http://f.example/forum/list.php?start=60"},
                      // Parameters of one address only, and segments beyond the shorter path, go.
                      TRuleRow{kNextPage, "list.php?f=3&sid=1&start=20", "list.php?start=40&f=3", "", true,
                               "list.php?f=3&start=60"},
                      TRuleRow{kNextPage, "a/b/2/x", "a/b/3", "", true, "a/b/4/"},
                      TRuleRow{kNextPage, "LIST.PHP?F=3&START=20", "list.php?f=3&start=40", "", true,
                               "LIST.PHP?F=3&START=60"},
                      TRuleRow{kNextPage, "list.php?p=a2", "list.php?p=b3", "", false, ""},
                      TRuleRow{kNextPage, "list.php?p=2a", "list.php?p=3b", "", false, ""},
                      TRuleRow{kNextPage, "list.php?mode=x&p=2", "list.php?mode=y&p=3", "", false, ""},
                      TRuleRow{kNextPage, "list.php?id=99999999999&p=2", "list.php?id=99999999999&p=3", "",
                               false, ""},
                      TRuleRow{kNextPage, "p/0", "p/1500000000", "", false, ""},
                      TRuleRow{kNextPage, "", "list.php?p=2", "", false, ""},
                      TRuleRow{kNextPage, "list.php?p=2", "", "", false, ""}));

// Every part of the first address must appear in the second, ignoring case. The second's remaining
// parameters are appended to the third after ? when it has no query, or & when it has one. That
// leaves a bare & when nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Derive, PageAddressRuleTest,
    ::testing::Values(
        TRuleRow{kDerive, "list.php?f=3", "list.php?f=3&start=20", "list.php?f=7", true,
                 "list.php?f=7&start=20"},
        TRuleRow{kDerive, "list.php?f=3", "list.php?f=3&start=20", "board.php", true, "board.php?start=20"},
        TRuleRow{kDerive, "LIST.PHP?F=3", "list.php?f=3&start=20", "list.php?f=7", true,
                 "list.php?f=7&start=20"},
        TRuleRow{kDerive, "list.php?f=3", "list.php?f=3", "list.php?f=7", true, "list.php?f=7&"},
        TRuleRow{kDerive, "list.php?f=3&x=1", "list.php?f=3&start=20", "list.php?f=7", false, ""},
        TRuleRow{kDerive, "other.php?f=3", "list.php?f=3&start=20", "list.php?f=7", false, ""}));

struct TPartRow {
  TURLPart part;
  std::string name, value;
  bool equal;
};

class URLPartsEqualIgnoringCaseTest : public ::testing::TestWithParam<TPartRow> {};

TEST_P(URLPartsEqualIgnoringCaseTest, NameAndValueIgnoringCase) {
  const TPartRow& row = GetParam();
  EXPECT_EQ(URLPartsEqualIgnoringCase(row.part, row.name, row.value), row.equal);
}

// Name and value must both match ignoring case; a different last letter or a longer name fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, URLPartsEqualIgnoringCaseTest,
    ::testing::Values(TPartRow{{"SID", "AbC"}, "sid", "aBc", true},
                      TPartRow{{"sid", "abc"}, "sid", "abd", false},
                      TPartRow{{"sid", "abc"}, "side", "abc", false},
                      // Two different Windows-1251 values of one length.
                      TPartRow{{"t", "\xcf\xf0\xe8\xe2\xe5\xf2"}, "t", "\xc4\xe0\xed\xed\xfb\xe5", false},
                      TPartRow{{"t", "\xd0\x9f\xd1\x80\xd0\xb8"}, "T", "\xd0\xbf\xd0\xa0\xd0\x98", true}));

}  // namespace

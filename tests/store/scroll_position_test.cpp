/*
 * Checks the text form of a scroll position in both directions. A position with a setter is
 * written as the setter's name, a colon and the signed pixel count. The empty position and the
 * none setter are written as empty text. Parsing accepts only that exact form and gives the empty
 * position for anything else.
 */
#include "store/scroll_position.h"

#include <gtest/gtest.h>

namespace {

TEST(ScrollPositionText, ToText) {
  EXPECT_EQ(ScrollPositionToText(TScrollPosition()), "");
  // A pixel count without a setter is dropped, so the none setter loses its number.
  EXPECT_EQ(ScrollPositionToText(TScrollPosition(120, TScrollPosition::none)), "");
  EXPECT_EQ(ScrollPositionToText(TScrollPosition(120, TScrollPosition::SetOverDocElement)),
            "SetOverDocElement:120");
  EXPECT_EQ(ScrollPositionToText(TScrollPosition(-7, TScrollPosition::SetOverBody)), "SetOverBody:-7");
  EXPECT_EQ(ScrollPositionToText(TScrollPosition(INT32_MIN, TScrollPosition::SetOverBody)),
            "SetOverBody:-2147483648");
}

TEST(ScrollPositionText, FromText) {
  struct Case {
    const char* text;
    TScrollPosition expected;
  };
  const TScrollPosition none;
  const Case cases[] = {
      {"", none},
      {"SetOverDocElement:120", {120, TScrollPosition::SetOverDocElement}},
      {"SetOverBody:0", {0, TScrollPosition::SetOverBody}},
      {"SetOverBody:-35", {-35, TScrollPosition::SetOverBody}},
      {"SetOverBody:2147483647", {INT32_MAX, TScrollPosition::SetOverBody}},
      {"SetOverBody", none},     // no colon
      {":12", none},             // no name
      {"SetOverBody:", none},    // no number
      {"setoverbody:12", none},  // names are case-sensitive
      {"SetOverWindow:12", none},
      {"SetOverBody:12px", none},
      {"SetOverBody:2147483648", none},  // beyond 32 bits
      {"SetOverBody:1:2", none},         // cut at the first colon
      {" SetOverBody:1", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TScrollPosition got = ScrollPositionFromText(c.text);
    EXPECT_EQ(got.Setter(), c.expected.Setter());
    // Pixels are compared only where a position is expected, because a failed parse leaves nothing
    // meaningful to check.
    if (c.expected.IsPosition()) {
      EXPECT_EQ(got.Pixels(), c.expected.Pixels());
    }
  }
}

}  // namespace

#pragma once
// Case-insensitive comparison of texts: what the user reads and what pages
// give (keys, URL parts). Markup names and resource IDs use platform/ascii.h.
#include <string>

namespace qm {

// <0, 0, >0 like strcmp, ignoring letter case. Folds Unicode case when both
// texts are valid UTF-8; otherwise (page bytes in a legacy code page) folds
// only ASCII letters and compares every other byte exactly, unsigned.
int UnicodeCompareI(const std::string& a, const std::string& b);

// UnicodeCompareI(a, b) == 0: equality and order never disagree.
bool UnicodeEqualI(const std::string& a, const std::string& b);

// A text that two texts share when they are equal ignoring letter case, for
// looking them up by hash: Unicode case folding when the text is valid UTF-8,
// otherwise ASCII letters lowered. A valid and an invalid text that
// UnicodeEqualI holds equal map to different folds when they differ in a
// non-ASCII letter's case.
std::string UnicodeFoldCase(const std::string& text);

}  // namespace qm

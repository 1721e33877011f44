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

}  // namespace qm

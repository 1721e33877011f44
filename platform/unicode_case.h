#pragma once
// Case-insensitive comparison of texts: what the user reads and what pages
// give (keys, URL parts). Markup names and resource IDs use platform/ascii.h.
#include <string>

namespace qm {

// Folds Unicode case when both texts are valid UTF-8; otherwise (page bytes
// in a legacy code page) folds only ASCII letters and compares every other
// byte exactly.
bool UnicodeEqualI(const std::string& a, const std::string& b);

}  // namespace qm

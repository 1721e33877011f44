#pragma once
// Case-insensitive comparison of texts the user reads (UTF-8), with Unicode
// case folding. Markup names and resource IDs use platform/ascii.h instead.
#include <string>

namespace qm {

bool UnicodeEqualI(const std::string& a, const std::string& b);

}  // namespace qm

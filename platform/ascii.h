#pragma once
// ASCII-only case folding: markup names, resource IDs and folder names.
// Bytes of 128 and more are never folded, so offsets found in a folded copy
// stay valid in the original.
#include <string>
#include <string_view>

namespace qm {

inline char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);

// True when both texts are equal ignoring ASCII letter case.
bool AsciiEqualI(std::string_view a, std::string_view b);

// <0, 0, >0 like strcmp, ignoring ASCII letter case (bytes compared unsigned).
int AsciiCompareI(std::string_view a, std::string_view b);

// Position of needle in hay ignoring ASCII case, or npos.
size_t AsciiFindI(std::string_view hay, std::string_view needle, size_t from = 0);

}  // namespace qm

/*
 * Implements the ASCII case-folding helpers declared in the header, each building on the inline
 * AsciiToLower and AsciiToUpper.
 */
#include "platform/ascii.h"

namespace qm {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiToLower(c);
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiToUpper(c);
  return out;
}

bool AsciiEqualI(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  return true;
}

// Only the common prefix is compared byte by byte; when it matches, the shorter text sorts first,
// so "ab" against "ABC" gives -1.
int AsciiCompareI(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(AsciiToLower(a[i]));
    const unsigned char cb = static_cast<unsigned char>(AsciiToLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t AsciiFindI(std::string_view hay, std::string_view needle, size_t from) {
  // An empty needle matches at `from` itself, even at the very end of hay.
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  if (hay.size() < needle.size()) return std::string_view::npos;
  // A `from` past the last possible start skips the loop and gives npos.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && AsciiToLower(hay[i + j]) == AsciiToLower(needle[j])) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace qm

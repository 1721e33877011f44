/*
 * Parses a signed decimal text into a 32-bit integer by accumulating its digits in 64 bits.
 */
#include "store/decimal_text.h"

bool TryDecimalToInt32(std::string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A lone sign, or an empty text, has no digits.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // The limit is 2^31, so "-2147483648" passes, and a long run of digits stops before the 64-bit
    // sum can overflow.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

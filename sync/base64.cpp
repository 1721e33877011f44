/*
 * Encodes bytes as Base64 text: each full group of three bytes becomes four characters, and a
 * final group of one or two bytes is padded with '=' to four.
 */
#include "sync/base64.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

bool EncodeBase64(const void* bytes, std::size_t length, char* buffer, std::size_t& bufferLength) {
  // There are four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  const std::size_t needed = (length + 2) / 3 * 4;
  // This is checked before any write, so a short buffer stays untouched; zero bytes pass even with
  // null pointers and set bufferLength to 0.
  if (needed > bufferLength || (length > 0 && (!bytes || !buffer))) return false;
  const auto* in = static_cast<const unsigned char*>(bytes);
  char* out = buffer;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  if (const std::size_t rest = length - i; rest > 0) {
    // Absent bytes count as zero: one byte left gives two characters and "==", two bytes give
    // three characters and "=".
    const unsigned v = (unsigned(in[i]) << 16) | (rest == 2 ? unsigned(in[i + 1]) << 8 : 0u);
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  bufferLength = needed;
  return true;
}

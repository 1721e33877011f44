#include "store/xml_text_codec.h"

namespace qm {

namespace {

constexpr char32_t kEscapeBase = 0xF700;

// Length of the valid UTF-8 sequence at s[i] (shortest form, no surrogates,
// at most U+10FFFF) with its code point, or 0 when there is none.
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t& cp) {
  const unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    min = 0x800;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsXmlChar(char32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  return cp != 0xFFFE && cp != 0xFFFF;
}

bool IsEscapeChar(char32_t cp) { return cp >= kEscapeBase && cp <= kEscapeBase + 0xFF; }

void AppendEscapedByte(std::string& out, unsigned char byte) {
  const char32_t cp = kEscapeBase + byte;  // always three UTF-8 bytes
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string EncodeXmlText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    const size_t len = Utf8SequenceAt(bytes, i, cp);
    if (len != 0 && IsXmlChar(cp) && !IsEscapeChar(cp)) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    const size_t n = len == 0 ? 1 : len;
    for (size_t k = 0; k < n; ++k) AppendEscapedByte(out, static_cast<unsigned char>(bytes[i + k]));
    i += n;
  }
  return out;
}

std::string DecodeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const size_t len = Utf8SequenceAt(text, i, cp);
    if (len != 0 && IsEscapeChar(cp)) {
      out += static_cast<char>(cp - kEscapeBase);
      i += len;
    } else {
      const size_t n = len == 0 ? 1 : len;
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

bool IsWritableXmlText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {  // the common case, without decoding
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = Utf8SequenceAt(text, i, cp);
    if (len == 0 || !IsXmlChar(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace qm

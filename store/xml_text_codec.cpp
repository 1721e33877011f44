/*
 * Converts any bytes to UTF-8 text that XML 1.0 accepts and back, walking the input one code point
 * at a time with Utf8CodePointAt, where a length of zero means the byte starts no valid UTF-8.
 * Encoding copies allowed characters and replaces every other byte with U+F700 + byte; decoding
 * turns those characters back into their byte and copies everything else.
 */
#include "store/xml_text_codec.h"

#include "store/text_codecs.h"

namespace qm {

namespace {

constexpr char32_t kEscapeBase = 0xF700;

bool IsXmlChar(char32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  return cp != 0xFFFE && cp != 0xFFFF;
}

bool IsEscapeChar(char32_t cp) { return cp >= kEscapeBase && cp <= kEscapeBase + 0xFF; }

void AppendEscapedByte(std::string& out, unsigned char byte) { AppendUtf8(out, kEscapeBase + byte); }

}  // namespace

std::string EncodeXmlText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    const size_t len = Utf8CodePointAt(bytes, i, cp);
    if (len != 0 && IsXmlChar(cp) && !IsEscapeChar(cp)) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    // An invalid byte is escaped alone and the scan resumes at the next byte, while a forbidden or
    // reserved character has each of its bytes escaped; a lone byte 0xFF, for example, becomes
    // U+F7FF, written as EF 9F BF.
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
    const size_t len = Utf8CodePointAt(text, i, cp);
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
    const size_t len = Utf8CodePointAt(text, i, cp);
    if (len == 0 || !IsXmlChar(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace qm

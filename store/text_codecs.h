#pragma once
// Byte-level text codecs: KOI8-R to Windows-1251, UTF-8 validation and
// encoding, UTF-16 to UTF-8, and the locale's legacy single-byte code page
// to and from UTF-8 (the program's own code page) and UTF-16.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Maps every byte through the KOI8-R -> Windows-1251 table; characters that
// Windows-1251 lacks become a space, so the length never changes.
std::string Koi8rToWindows1251(std::string text);

namespace qm {

// True when the whole text is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no
// surrogates, at most U+10FFFF) with its code point, or 0 when there is none.
std::size_t Utf8CodePointAt(std::string_view s, std::size_t i, char32_t& cp);

// Appends one code point; what UTF-8 cannot carry (surrogates, values above
// U+10FFFF) becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

// Appends the bytes as UTF-8, each maximal ill-formed subpart replaced by
// U+FFFD, so a broken sequence never swallows the text after it.
void AppendUtf8Lenient(std::string& out, std::string_view bytes);
std::string DecodeUtf8Lenient(std::string_view bytes);

// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// The legacy code page Windows would pick for a language code ("ru" -> 1251);
// 1252 for anything not listed.
int LegacyCodePageForLanguage(std::string_view language);

// The legacy code page of a locale name such as "ru_RU.UTF-8" or "C".
int LegacyCodePageForLocaleName(std::string_view localeName);

// Reads LC_ALL, LC_CTYPE and LANG (the first one set) now.
int LocaleLegacyCodePage();

// The code page used for text that is not UTF-8: the one set explicitly, or
// else the locale's as it was at the first call.
int LegacyCodePage();

// Sets the legacy code page for the whole process; 0 goes back to the
// locale's. Returns false, changing nothing, for a code page not supported.
bool SetLegacyCodePage(int codePage);

// Decoder of one single-byte code page into UTF-8. Its table is filled once
// through iconv, so decoding is a lookup per byte; bytes the code page leaves
// undefined become U+FFFD.
class TSingleByteDecoder {
 public:
  explicit TSingleByteDecoder(int codePage);

  void AppendDecoded(std::string& out, std::string_view bytes) const;
  std::string Decode(std::string_view bytes) const;

  // Shared read-only decoder of a supported code page (874, 1250 to 1258);
  // any other number gives Windows-1252.
  static const TSingleByteDecoder& ForCodePage(int codePage);

 private:
  struct TEntry {
    char Bytes[4];
    unsigned char Length;
  };
  TEntry Table[256];
};

// Encoder of UTF-16 text into one single-byte code page, the reverse of
// TSingleByteDecoder. A character the code page lacks (a surrogate pair or a
// lone surrogate counting as one) becomes "?", as Windows writes its default
// character; no look-alike letter is substituted.
class TSingleByteEncoder {
 public:
  explicit TSingleByteEncoder(int codePage);

  std::string Encode(std::u16string_view units) const;

  // Shared read-only encoder, with the same code pages as the decoder.
  static const TSingleByteEncoder& ForCodePage(int codePage);

 private:
  std::vector<unsigned char> ByteOf;  // per BMP character from U+0080; 0 when missing
};

}  // namespace qm

/*
 * Converts text between UTF-8, UTF-16 and single-byte Windows code pages, and checks or repairs
 * UTF-8 by putting U+FFFD in place of each ill-formed subpart. Decoder tables are built once per
 * code page through iconv, and each encoder inverts its decoder's table, so encoding follows what
 * decoding produces. Both kinds of object are shared, read-only instances handed out by
 * SharedForCodePage. The legacy code page is the one set through SetLegacyCodePage; otherwise it
 * comes from the locale environment variables, read once, defaulting to 1252.
 */
#include "store/text_codecs.h"

#include <iconv.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ascii.h"

namespace {

// KOI8-R bytes 128..255 as Windows-1251 bytes (RFC 1489); 0x20 where
// Windows-1251 has no such character (box drawing, blocks, maths signs).
const unsigned char kKoi8rHighToWindows1251[128] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xA0, 0x20, 0xB0, 0x20, 0xB7, 0x20,  //
    0x20, 0x20, 0x20, 0xB8, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0x20, 0x20, 0xA8, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xA9,  //
    0xFE, 0xE0, 0xE1, 0xF6, 0xE4, 0xE5, 0xF4, 0xE3, 0xF5, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE,  //
    0xEF, 0xFF, 0xF0, 0xF1, 0xF2, 0xF3, 0xE6, 0xE2, 0xFC, 0xFB, 0xE7, 0xF8, 0xFD, 0xF9, 0xF7, 0xFA,  //
    0xDE, 0xC0, 0xC1, 0xD6, 0xC4, 0xC5, 0xD4, 0xC3, 0xD5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,  //
    0xCF, 0xDF, 0xD0, 0xD1, 0xD2, 0xD3, 0xC6, 0xC2, 0xDC, 0xDB, 0xC7, 0xD8, 0xDD, 0xD9, 0xD7, 0xDA,  //
};

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed sequence starting at p (p < end), or 0 with
// *subpart set to the length of the maximal ill-formed subpart there.
inline std::size_t Utf8SequenceAt(const unsigned char* p, const unsigned char* end, std::size_t* subpart) {
  const unsigned char lead = *p;
  if (lead < 0x80) return 1;
  std::size_t need;
  // lo and hi narrow only the second byte; after that they return to 80..BF. For example, E0 80
  // fails at k=1 because 80 is below A0, giving subpart 1.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0)
      lo = 0xA0;  // overlong
    else if (lead == 0xED)
      hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0)
      lo = 0x90;  // overlong
    else if (lead == 0xF4)
      hi = 0x8F;  // above U+10FFFF
  } else {
    *subpart = 1;
    return 0;
  }
  const std::size_t avail = static_cast<std::size_t>(end - p);
  for (std::size_t k = 1; k < need; ++k) {
    // A truncated sequence also stops here: E2 82 at the very end fails at k=2 with subpart 2, so
    // both bytes become a single U+FFFD.
    if (k >= avail || p[k] < lo || p[k] > hi) {
      *subpart = k;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need;
}

// Length of the longest well-formed prefix; *subpart as above when it stops
// short of the end.
std::size_t Utf8ValidPrefix(std::string_view text, std::size_t* subpart) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    // Page text is mostly ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy reads the eight bytes without any alignment requirement on p.
      std::memcpy(&word, p, 8);
      // Any byte with its high bit set ends the fast path, and the byte loop below resumes at p.
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = Utf8SequenceAt(p, end, subpart);
    // Returns the offset of the failing sequence's first byte; *subpart holds its length.
    if (n == 0) return static_cast<std::size_t>(p - begin);
    p += n;
  }
  return text.size();
}

// Only these code pages can be chosen explicitly or get their own shared codec instances.
constexpr int kSupportedCodePages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
constexpr std::size_t kSupportedCount = sizeof(kSupportedCodePages) / sizeof(kSupportedCodePages[0]);

int SupportedIndex(int codePage) {
  for (std::size_t i = 0; i < kSupportedCount; ++i)
    if (kSupportedCodePages[i] == codePage) return static_cast<int>(i);
  return -1;
}

// 0 means no explicit choice. Relaxed ordering suffices because no other data is published along
// with this int.
std::atomic<int> g_explicitCodePage{0};

// One instance per supported code page, built on first use and read-only
// afterwards; any other number gives Windows-1252's.
template <class TCodec>
const TCodec& SharedForCodePage(int codePage) {
  // One once_flag per slot makes each instance built lazily and only once, even under concurrent
  // first calls.
  static std::once_flag built[kSupportedCount];
  static std::unique_ptr<TCodec> codecs[kSupportedCount];
  int index = SupportedIndex(codePage);
  // An unlisted number such as 437 falls back to 1252's slot (index 3), so every unsupported
  // number shares one instance.
  if (index < 0) index = SupportedIndex(1252);
  std::call_once(built[index],
                 [index] { codecs[index] = std::make_unique<TCodec>(kSupportedCodePages[index]); });
  return *codecs[index];
}

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point of one well-formed UTF-8 character of 2 or 3 bytes, or 0
// when the bytes are anything else.
char16_t SingleBmpCharacter(std::string_view utf8) {
  char32_t cp = 0;
  // The whole input must be one character of at most U+FFFF: two characters, a single ASCII byte
  // or a four-byte sequence give 0. A U+FFFD result still passes, and the encoder filters it out.
  if (utf8.size() < 2 || qm::Utf8CodePointAt(utf8, 0, cp) != utf8.size() || cp > 0xFFFF) return 0;
  return static_cast<char16_t>(cp);
}

}  // namespace

std::string Koi8rToWindows1251(std::string text) {
  for (char& ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes below 128 are kept unchanged.
    if (c >= 128) ch = static_cast<char>(kKoi8rHighToWindows1251[c - 128]);
  }
  return text;
}

namespace qm {

std::size_t Utf8CodePointAt(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller must ensure i < s.size().
  const unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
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
  // Checked before any continuation byte is read, so a short tail returns 0.
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The per-length minimum rejects overlong forms; for example, E0 80 80 assembles to 0, below
  // 0x800. Values above U+10FFFF and surrogates are rejected too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t subpart = 0;
  return Utf8ValidPrefix(text, &subpart) == text.size();
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  char buf[4];
  std::size_t n;
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    // Surrogate values are not characters and come out as U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.append(kReplacement, 3);
      return;
    }
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else if (cp <= 0x10FFFF) {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  } else {
    out.append(kReplacement, 3);
    return;
  }
  out.append(buf, n);
}

void AppendUtf8Lenient(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t subpart = 0;
    const std::size_t valid = Utf8ValidPrefix(bytes, &subpart);
    out.append(bytes.substr(0, valid));
    if (valid == bytes.size()) return;
    out.append(kReplacement, 3);
    // Skips the valid part plus the maximal ill-formed subpart, one U+FFFD per subpart: "a\xC3("
    // gives "a", U+FFFD, "(", since '(' is not a continuation byte.
    bytes.remove_prefix(valid + subpart);
  }
}

std::string DecodeUtf8Lenient(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendUtf8Lenient(out, bytes);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
    }
  }
  return out;
}

int LegacyCodePageForLanguage(std::string_view language) {
  struct TGroup {
    int CodePage;
    const char* const* Languages;
  };
  static const char* const kCyrillic[] = {"be", "bg", "ba",  "cv", "kk", "ky", "mk", "mn",
                                          "os", "ru", "sah", "sr", "tg", "tt", "uk", nullptr};
  static const char* const kCentralEuropean[] = {"bs", "cs", "dsb", "hr", "hsb", "hu", "pl",
                                                 "ro", "sh", "sk",  "sl", "sq",  "tk", nullptr};
  static const char* const kGreek[] = {"el", nullptr};
  static const char* const kTurkish[] = {"az", "tr", "uz", nullptr};
  static const char* const kHebrew[] = {"he", "iw", "yi", nullptr};
  static const char* const kArabic[] = {"ar", "ckb", "fa", "prs", "ps", "sd", "ug", "ur", nullptr};
  static const char* const kBaltic[] = {"et", "lt", "lv", nullptr};
  static const char* const kVietnamese[] = {"vi", nullptr};
  static const char* const kThai[] = {"th", nullptr};
  static const TGroup kGroups[] = {{1251, kCyrillic}, {1250, kCentralEuropean}, {1253, kGreek},
                                   {1254, kTurkish},  {1255, kHebrew},          {1256, kArabic},
                                   {1257, kBaltic},   {1258, kVietnamese},      {874, kThai}};
  // Matching ignores ASCII letter case, and the first group that lists the code wins. Anything
  // unlisted, including "" and "C", gives 1252.
  for (const TGroup& group : kGroups)
    for (const char* const* name = group.Languages; *name; ++name)
      if (AsciiEqualI(language, *name)) return group.CodePage;
  return 1252;
}

int LegacyCodePageForLocaleName(std::string_view localeName) {
  // "ru_RU.UTF-8" is cut to "ru" and gives 1251; with no separator, npos keeps the whole name.
  const std::size_t end = localeName.find_first_of("_.@");
  return LegacyCodePageForLanguage(localeName.substr(0, end));
}

int LocaleLegacyCodePage() {
  // LC_ALL takes precedence over LC_CTYPE, which takes precedence over LANG; unset and empty
  // variables are skipped.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return LegacyCodePageForLocaleName(value);
  }
  return 1252;
}

int LegacyCodePage() {
  const int chosen = g_explicitCodePage.load(std::memory_order_relaxed);
  if (chosen != 0) return chosen;
  // The environment is read only on the first call made without an explicit choice; later changes
  // to it are not seen.
  static const int fromLocale = LocaleLegacyCodePage();
  return fromLocale;
}

bool SetLegacyCodePage(int codePage) {
  // Passing 0 clears the explicit choice and returns to the locale's code page.
  if (codePage != 0 && SupportedIndex(codePage) < 0) return false;
  g_explicitCodePage.store(codePage, std::memory_order_relaxed);
  return true;
}

TSingleByteDecoder::TSingleByteDecoder(int codePage) {
  const std::string name = "CP" + std::to_string(codePage);
  // If iconv_open fails, the loop below maps only bytes below 0x80 to themselves and every other
  // byte to U+FFFD.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  for (int b = 0; b < 256; ++b) {
    TEntry& entry = Table[b];
    char in = static_cast<char>(b);
    char out[16];
    std::size_t produced = 0;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      // Resetting the state makes each byte convert independently of the one before.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* inPtr = &in;
      std::size_t inLeft = 1;
      char* outPtr = out;
      std::size_t outLeft = sizeof(out);
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
          // Code pages with combining marks hold a base letter back until flushed.
          iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
        produced = sizeof(out) - outLeft;
    } else if (b < 0x80) {
      out[0] = in;
      produced = 1;
    }
    // Output that is empty, longer than the entry holds or not valid UTF-8 is stored as U+FFFD
    // instead.
    if (produced == 0 || produced > sizeof(entry.Bytes) || !IsValidUtf8(std::string_view(out, produced))) {
      std::memcpy(entry.Bytes, kReplacement, 3);
      entry.Length = 3;
    } else {
      std::memcpy(entry.Bytes, out, produced);
      entry.Length = static_cast<unsigned char>(produced);
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

void TSingleByteDecoder::AppendDecoded(std::string& out, std::string_view bytes) const {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    for (; p < end && static_cast<unsigned char>(*p) >= 0x80; ++p) {
      const TEntry& entry = Table[static_cast<unsigned char>(*p)];
      out.append(entry.Bytes, entry.Length);
    }
  }
}

std::string TSingleByteDecoder::Decode(std::string_view bytes) const {
  std::string out;
  // Reserving half again is only a guess, since high bytes usually grow to two or three UTF-8
  // bytes.
  out.reserve(bytes.size() + bytes.size() / 2);
  AppendDecoded(out, bytes);
  return out;
}

const TSingleByteDecoder& TSingleByteDecoder::ForCodePage(int codePage) {
  return SharedForCodePage<TSingleByteDecoder>(codePage);
}

// ByteOf is indexed by the unit minus 0x80 and covers every unit from 0x80 to 0xFFFF; 0 marks a
// unit with no byte.
TSingleByteEncoder::TSingleByteEncoder(int codePage) : ByteOf(0x10000 - 0x80, 0) {
  // Built from the decoder, so both directions agree byte for byte.
  const TSingleByteDecoder& decoder = TSingleByteDecoder::ForCodePage(codePage);
  for (int b = 0x80; b < 0x100; ++b) {
    const char16_t ch = SingleBmpCharacter(decoder.Decode(std::string(1, static_cast<char>(b))));
    // When two bytes decode to the same character, the first one wins. Bytes that decode to U+FFFD
    // or to ASCII get no entry.
    if (ch >= 0x80 && ch != 0xFFFD && ByteOf[ch - 0x80] == 0)
      ByteOf[ch - 0x80] = static_cast<unsigned char>(b);
  }
}

std::string TSingleByteEncoder::Encode(std::u16string_view units) const {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    const unsigned char b = ByteOf[u - 0x80];
    // A unit with no byte, including a surrogate, is written as '?'.
    out.push_back(b != 0 ? static_cast<char>(b) : '?');
    // A valid surrogate pair is one character, so it yields a single '?' and its low half is
    // skipped.
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) ++i;
  }
  return out;
}

const TSingleByteEncoder& TSingleByteEncoder::ForCodePage(int codePage) {
  return SharedForCodePage<TSingleByteEncoder>(codePage);
}

}  // namespace qm

/*
 * Checks the text codecs against glibc iconv and against fixed cases: the KOI8-R to Windows-1251
 * mapping, UTF-8 validation and lenient decoding, UTF-8 encoding of code points, the legacy code
 * page chosen from the locale or set explicitly, single-byte decoding and encoding, and UTF-16 to
 * UTF-8 conversion. In the cases shown, bad input is not rejected. It becomes U+FFFD when
 * decoding, a question mark when encoding to a code page, and a space in the KOI8-R mapping.
 */
#include "store/text_codecs.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One byte through glibc iconv; empty when the target lacks the character.
std::string IconvOneByte(const char* from, const char* to, unsigned char byte) {
  // iconv_open takes the target name first and the source name second, and it returns (iconv_t)-1
  // when either name is unknown.
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in = static_cast<char>(byte);
  char out[16];
  char* inPtr = &in;
  char* outPtr = out;
  std::size_t inLeft = 1, outLeft = sizeof(out);
  std::string result;
  // The flush lets out letters that some code pages hold back for a following mark.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
      iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
    result.assign(out, sizeof(out) - outLeft);
  iconv_close(cd);
  return result;
}

TEST(Koi8rToWindows1251Test, MatchesIconvOnEveryByteAndBlanksTheRest) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // All 256 bytes go through in one call, and the output keeps exactly one byte per input byte.
  const std::string mapped = Koi8rToWindows1251(all);
  ASSERT_EQ(mapped.size(), 256u);
  int spaces = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string expected = IconvOneByte("KOI8-R", "CP1251", static_cast<unsigned char>(b));
    if (expected.empty()) {
      // A KOI8-R byte with no Windows-1251 counterpart must become a space.
      EXPECT_EQ(mapped[b], ' ') << "byte " << b;
      ++spaces;
    } else {
      ASSERT_EQ(expected.size(), 1u);
      EXPECT_EQ(mapped[b], expected[0]) << "byte " << b;
    }
  }
  // The number of blanked bytes is pinned, so a table change that blanks or maps one more byte
  // fails here.
  EXPECT_EQ(spaces, 58);
}

struct TUtf8Case {
  const char* Name;
  std::string Bytes;
  bool Valid;
  std::string Lenient;  // the lenient decoding
};

TEST(Utf8Test, ValidationAndLenientDecoding) {
  // r is U+FFFD in UTF-8, the replacement the lenient decoder writes.
  const std::string r = "\xEF\xBF\xBD";
  // Each byte of an invalid sequence is replaced on its own, as the overlong, surrogate and
  // too-large cases show. A sequence cut short is replaced once, and decoding starts afresh at the
  // next byte.
  const std::vector<TUtf8Case> cases = {
      {"empty", "", true, ""},
      {"ascii longer than a block", "plain ascii text, 32 bytes long.", true,
       "plain ascii text, 32 bytes long."},
      {"two three four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"overlong two bytes", "\xC0\xAF", false, r + r},
      {"overlong three bytes", "\xE0\x80\xAF", false, r + r + r},
      {"surrogate", "\xED\xA0\x80", false, r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"lead byte F5", "a\xF5z", false, "a" + r + "z"},
      {"lone continuation", "a\x80z", false, "a" + r + "z"},
      {"cut sequence keeps what follows", "a\xE2\x82z", false, "a" + r + "z"},
      {"cut at the end", "ab\xF0\x9F\x98", false, "ab" + r},
      {"latin-1 byte after ascii block", "0123456789\xE9", false, "0123456789" + r},
  };
  for (const TUtf8Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(qm::IsValidUtf8(c.Bytes), c.Valid);
    EXPECT_EQ(qm::DecodeUtf8Lenient(c.Bytes), c.Lenient);
    // The lenient output must itself pass validation, whatever the input.
    EXPECT_TRUE(qm::IsValidUtf8(qm::DecodeUtf8Lenient(c.Bytes)));
  }
}

TEST(Utf8Test, AppendUtf8EncodesScalarsAndReplacesTheRest) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0x41, "A"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0x7FFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& [cp, expected] : cases) {
    std::string out = "x";
    // AppendUtf8 appends to existing text. A surrogate or any value above 0x10FFFF gives the three
    // bytes of U+FFFD.
    qm::AppendUtf8(out, cp);
    EXPECT_EQ(out, "x" + expected) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(LegacyCodePageTest, ChosenFromTheLocaleLanguage) {
  // The language letters decide, whatever their case and whatever country, encoding or modifier
  // follows them. C, POSIX, an empty name and unlisted languages give 1252.
  const std::vector<std::pair<const char*, int>> cases = {
      {"ru_RU.UTF-8", 1251},
      {"uk_UA", 1251},
      {"bg_BG.utf8", 1251},
      {"sr_RS", 1251},
      {"pl_PL.UTF-8", 1250},
      {"cs_CZ", 1250},
      {"hu_HU", 1250},
      {"el_GR.UTF-8", 1253},
      {"tr_TR", 1254},
      {"he_IL", 1255},
      {"ar_EG.UTF-8", 1256},
      {"fa_IR", 1256},
      {"lt_LT", 1257},
      {"lv_LV", 1257},
      {"et_EE", 1257},
      {"vi_VN", 1258},
      {"th_TH.UTF-8", 874},
      {"en_US.UTF-8", 1252},
      {"de_DE@euro", 1252},
      {"fr", 1252},
      {"RU_ru", 1251},
      {"C", 1252},
      {"C.UTF-8", 1252},
      {"POSIX", 1252},
      {"", 1252},
  };
  for (const auto& [locale, codePage] : cases)
    EXPECT_EQ(qm::LegacyCodePageForLocaleName(locale), codePage) << locale;
}

class LocaleEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records whether each variable was set as well as its value, so TearDown restores an unset
    // variable as unset rather than as empty.
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      Saved.emplace_back(value != nullptr, value ? value : "");
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < Saved.size(); ++i) {
      if (Saved[i].first)
        setenv(kNames[i], Saved[i].second.c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }
  // The variables in the order the lookup checks them; Saved uses the same indexes.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<bool, std::string>> Saved;
};

TEST_F(LocaleEnvironmentTest, FirstSetVariableDecides) {
  // An empty LC_ALL counts as unset, so LC_CTYPE decides here. Once LC_ALL is set it wins, and
  // with all three unset the result is 1252.
  setenv("LC_ALL", "", 1);
  setenv("LC_CTYPE", "ru_RU.UTF-8", 1);
  setenv("LANG", "el_GR.UTF-8", 1);
  EXPECT_EQ(qm::LocaleLegacyCodePage(), 1251);
  setenv("LC_ALL", "th_TH", 1);
  EXPECT_EQ(qm::LocaleLegacyCodePage(), 874);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  EXPECT_EQ(qm::LocaleLegacyCodePage(), 1253);
  unsetenv("LANG");
  EXPECT_EQ(qm::LocaleLegacyCodePage(), 1252);
}

TEST(LegacyCodePageTest, ExplicitCodePageOverridesTheLocale) {
  const int fromLocale = qm::LegacyCodePage();
  // A refused number leaves the current page as it was. Setting 0 is accepted and clears the
  // explicit choice, which returns to the locale's page.
  EXPECT_FALSE(qm::SetLegacyCodePage(65001));
  EXPECT_EQ(qm::LegacyCodePage(), fromLocale);
  EXPECT_TRUE(qm::SetLegacyCodePage(1257));
  EXPECT_EQ(qm::LegacyCodePage(), 1257);
  EXPECT_TRUE(qm::SetLegacyCodePage(0));
  EXPECT_EQ(qm::LegacyCodePage(), fromLocale);
}

struct TDecodeCase {
  int CodePage;
  std::string Bytes;
  std::string Utf8;
};

TEST(SingleByteDecoderTest, DecodesEachSupportedCodePage) {
  const std::string r = "\xEF\xBF\xBD";
  // A byte undefined in the code page decodes to U+FFFD instead of being dropped.
  const std::vector<TDecodeCase> cases = {
      {874, "\xA1", "\xE0\xB8\x81"},           // THAI CHARACTER KO KAI
      {1250, "\x8A\xB9", "\xC5\xA0\xC4\x85"},  // S caron, a ogonek
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD1\x91"},
      {1251, "\x98", r},  // undefined in Windows-1251
      {1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {1252, "\x81\x8D\x8F\x90\x9D", r + r + r + r + r},
      {1253, "\xE1", "\xCE\xB1"},
      {1254, "\xF0", "\xC4\x9F"},
      {1255, "\xE0", "\xD7\x90"},
      {1256, "\xC7", "\xD8\xA7"},
      {1257, "\xE0", "\xC4\x85"},
      // Base letters are held back by iconv until flushed; combining marks stay separate.
      {1258, "\xC3\xDE", "\xC4\x82\xCC\x83"},
      {1252, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const TDecodeCase& c : cases) {
    EXPECT_EQ(qm::TSingleByteDecoder::ForCodePage(c.CodePage).Decode(c.Bytes), c.Utf8) << c.CodePage;
  }
  // An unsupported number falls back to Windows-1252.
  EXPECT_EQ(qm::TSingleByteDecoder::ForCodePage(42).Decode("\xE9"), "\xC3\xA9");
}

TEST(SingleByteDecoderTest, EveryByteOfEveryCodePageGivesOneCharacter) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Over the full byte range every page must give valid UTF-8 and leave ASCII unchanged. Each page
  // must also give exactly one character per byte, where an undefined byte counts as one U+FFFD.
  for (int codePage : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    const std::string decoded = qm::TSingleByteDecoder::ForCodePage(codePage).Decode(all);
    ASSERT_TRUE(qm::IsValidUtf8(decoded)) << codePage;
    EXPECT_EQ(decoded.substr(0, 128), all.substr(0, 128)) << codePage;
    std::size_t characters = 0;
    // Counts characters by counting the bytes that are not UTF-8 continuation bytes (10xxxxxx).
    for (unsigned char c : decoded) characters += (c & 0xC0) != 0x80;
    EXPECT_EQ(characters, 256u) << codePage;
  }
}

TEST(Utf16Test, ToUtf8JoinsPairsAndReplacesLoneSurrogates) {
  const std::string r = "\xEF\xBF\xBD";
  // A high surrogate joins only with a low one that follows it directly. Any unpaired surrogate
  // becomes U+FFFD, and a null unit passes through.
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"", ""},
      {u"Topic", "Topic"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, 0xD83D), r},                       // high surrogate at the end
      {std::u16string{0xDE00, u'a'}, r + "a"},              // low surrogate alone
      {std::u16string{0xD83D, u'a', 0xDE00}, r + "a" + r},  // pair broken by a letter
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [units, utf8] : cases) EXPECT_EQ(qm::Utf16ToUtf8(units), utf8) << utf8;
}

struct TEncodeCase {
  int CodePage;
  std::u16string Units;
  std::string Bytes;
};

TEST(SingleByteEncoderTest, EncodesAndWritesQuestionMarksForWhatIsMissing) {
  // Each character missing from the page becomes one question mark. A surrogate pair counts as one
  // character, and so does each lone surrogate.
  const std::vector<TEncodeCase> cases = {
      {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442 \u0451", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8"},
      {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
      {1252, u"\u042F", "?"},        // Cyrillic is not in Windows-1252
      {1251, u"\u00E9", "?"},        // nor e acute in Windows-1251
      {1252, u"\U0001F600!", "?!"},  // a pair is one character
      {1252, std::u16string{0xD83D, u'a'}, "?a"},
      {1252, std::u16string(1, 0xDE00), "?"},
      {1252, u"\uFFFD", "?"},
      {1250, u"\u0160\u0105", "\x8A\xB9"},
      {874, u"\u0E01", "\xA1"},
      {42, u"\u00E9", "\xE9"},  // an unsupported number works as Windows-1252
  };
  for (const TEncodeCase& c : cases)
    EXPECT_EQ(qm::TSingleByteEncoder::ForCodePage(c.CodePage).Encode(c.Units), c.Bytes) << c.CodePage;
}

TEST(SingleByteEncoderTest, EveryDefinedByteEncodesBackToItself) {
  for (int codePage : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    const std::string name = "CP" + std::to_string(codePage);
    const qm::TSingleByteEncoder& encoder = qm::TSingleByteEncoder::ForCodePage(codePage);
    int checked = 0;
    for (int b = 0; b < 256; ++b) {
      // Undefined bytes give nothing.
      const std::string utf16 = IconvOneByte(name.c_str(), "UTF-16LE", static_cast<unsigned char>(b));
      // Skips bytes that iconv leaves undefined or maps beyond one UTF-16 unit, so only
      // single-unit characters are checked.
      if (utf16.size() != 2) continue;
      // UTF-16LE puts the low byte first.
      const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                                                  static_cast<unsigned char>(utf16[1]) << 8);
      EXPECT_EQ(encoder.Encode(std::u16string(1, unit)), std::string(1, static_cast<char>(b)))
          << codePage << " byte " << b;
      ++checked;
    }
    // More than 200 bytes must be checked for each page, so iconv failing silently cannot make the
    // test pass.
    EXPECT_GT(checked, 200) << codePage;
  }
}

}  // namespace

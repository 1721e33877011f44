/*
 * Tests TProperCharset's conversion of page bytes to UTF-8. HTML character references must decode
 * the same way in every mode. Other bytes are read per mode: UTF-8 or the legacy code page in mode
 * 0, lenient UTF-8 in mode 1, KOI8-R in mode 2. The fixture pins the legacy code page to 1252 for
 * each test and resets it afterwards, because mode 0 depends on it. Random inputs are compared
 * with a reference converter, the entity table is checked directly, and shared real pages are
 * converted when they are present.
 */
#include "recognition/charset/proper_charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/proper_charset_reference.h"
#include "store/page_charset.h"
#include "store/page_lines.h"
#include "store/text_codecs.h"

namespace {

struct TConvertCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

// Mode 0 falls back to the locale's code page; tests pin it.
class ProperCharsetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(qm::SetLegacyCodePage(1252)); }
  void TearDown() override { qm::SetLegacyCodePage(0); }

  // One converter serves every case of a mode, so state left over between Convert calls would show
  // up as a later failing case.
  static void ExpectConversions(unsigned char mode, const std::vector<TConvertCase>& cases) {
    const TProperCharset charset(mode);
    for (const TConvertCase& c : cases) EXPECT_EQ(charset.Convert(c.Input), c.Expected) << c.Name;
  }
};

// U+FFFD encoded in UTF-8; references whose value is not a valid code point produce it.
const std::string kReplacement = "\xEF\xBF\xBD";

// Cases that come out the same whichever mode reads them: references and
// ASCII text only.
const std::vector<TConvertCase>& ReferenceCases() {
  // Read from the rows: named references are case-sensitive and need a semicolon, except that amp
  // and not are also taken without one. Numbers end at the first non-digit or at the end of the
  // text. A decimal over 2147483647 stays as text, while a value that is not a Unicode scalar
  // becomes U+FFFD. Undecoded text is copied unchanged, and scanning resumes at the next
  // ampersand.
  static const std::vector<TConvertCase> cases = {
      {"no ampersand", "plain text", "plain text"},
      {"only ampersand is last", "a&", "a&"},
      {"amp", "&amp;", "&"},
      {"lt and gt", "&lt;b&gt;", "<b>"},
      {"decimal", "&#65;", "A"},
      {"hex lower x", "&#x41;", "A"},
      {"hex capital X", "&#X41;", "A"},
      {"leading zeros", "&#0065;&#x0041;", "AA"},
      {"nbsp is a plain space", "a&nbsp;b", "a b"},
      {"amp in capitals stays", "&AMP;", "&AMP;"},
      {"unknown name stays", "&foo;", "&foo;"},
      {"hash without digits stays", "&#;", "&#;"},
      {"hex without digits stays", "&#x;", "&#x;"},
      {"capital hex without digits stays", "&#X;z", "&#X;z"},
      {"largest decimal is decoded", "&#2147483647;", kReplacement},
      {"decimal above 2147483647 stays", "&#2147483648;", "&#2147483648;"},
      {"decimal past 32 bits while read stays", "&#62147483648;", "&#62147483648;"},
      {"very long decimal stays", "&#99999999999999999999;", "&#99999999999999999999;"},
      {"decimal at the end", "x&#65", "xA"},
      {"single digit at the end", "&#6", "\x06"},
      {"decimal ended by a space", "&#65 b", "A b"},
      {"decimal ended by x", "&#65xy", "Axy"},
      {"decimal ended by x as last byte", "&#65x", "Ax"},
      {"hex digit at the end", "&#x4", "\x04"},
      {"hex ended by a letter", "&#x41g", "Ag"},
      {"amp before a space", "&amp b", "& b"},
      {"amp before letters", "&ampere", "&ere"},
      {"amp at the end", "a&amp", "a&"},
      {"hellip without semicolon stays", "&hellip x", "&hellip x"},
      {"hellip", "&hellip;", "\xE2\x80\xA6"},
      {"notin gives not and in", "&notin;", "\xC2\xACin;"},
      {"longest name", "&thetasym;", "\xCF\x91"},
      {"ampersand before a reference", "&&amp;", "&&"},
      {"hash before a reference", "&#&amp;", "&#&"},
      {"number ended by a reference", "&#65&amp;", "A&"},
      {"undecoded number ended by a reference", "&#2147483648&lt;", "&#2147483648<"},
      {"number ended by a final ampersand", "&#65&", "A&"},
      {"hash at the end", "&#", "&#"},
      {"hash and x at the end", "&#x", "&#x"},
      {"semicolon right after ampersand", "&;amp;", "&;amp;"},
      {"name too long to be one", "&abcdefghijklmn;&lt;", "&abcdefghijklmn;<"},
      {"nine-byte name then reference", "&thetasymx&gt;", "&thetasymx>"},
      {"name cut by an ampersand", "&fo&amp;", "&fo&"},
      {"above 0xFFFF, hex", "&#x1F600;", "\xF0\x9F\x98\x80"},
      {"above 0xFFFF, decimal", "&#128512;", "\xF0\x9F\x98\x80"},
      {"beyond Unicode", "&#x110000;", kReplacement},
      {"surrogate", "&#xD800;", kReplacement},
      {"huge hex", "&#xFFFFFFFFFFFF;", kReplacement},
      {"two in a row", "&#65;&#66;", "AB"},
  };
  return cases;
}

TEST_F(ProperCharsetTest, ReferencesDecodeAlikeInEveryMode) {
  // The rows are ASCII only, so every listed mode, including 7, must decode them identically.
  for (unsigned char mode : {0, 1, 2, 7}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ExpectConversions(mode, ReferenceCases());
  }
}

TEST_F(ProperCharsetTest, ModeZeroReadsUtf8OrTheLegacyCodePage) {
  // The choice between UTF-8 and 1252 covers the whole text, and the references are decoded either
  // way.
  ExpectConversions(0,
                    {
                        {"UTF-8 without references", "caf\xC3\xA9", "caf\xC3\xA9"},
                        {"UTF-8 with a reference", "caf\xC3\xA9 &amp; x", "caf\xC3\xA9 & x"},
                        {"legacy without references", "caf\xE9", "caf\xC3\xA9"},
                        {"legacy with a reference", "caf\xE9 &amp; cr\xE8me", "caf\xC3\xA9 & cr\xC3\xA8me"},
                        {"legacy byte after the reference", "&quot;\xE9&quot;", "\"\xC3\xA9\""},
                        {"undecoded reference in legacy text", "\xE9&foo;", "\xC3\xA9&foo;"},
                    });
  // The same kind of bytes now reads as 1251; TearDown resets the page afterwards.
  ASSERT_TRUE(qm::SetLegacyCodePage(1251));
  ExpectConversions(0, {{"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 &laquo;1&raquo;",
                         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC2\xAB"
                         "1\xC2\xBB"}});
}

TEST_F(ProperCharsetTest, ModeOneDecodesUtf8Leniently) {
  // Mode 1 always reads UTF-8: a broken or cut sequence becomes one U+FFFD, and Latin-1 is never
  // guessed.
  ExpectConversions(
      1, {
             {"reference between two runs", "\xD0\x9F\xD1\x80&amp;\xD0\xB8", "\xD0\x9F\xD1\x80&\xD0\xB8"},
             {"undecoded reference between runs", "\xD0\x9F&foo;\xD1\x80", "\xD0\x9F&foo;\xD1\x80"},
             {"broken byte without references",
              "a\xFF"
              "b",
              "a" + kReplacement + "b"},
             {"cut sequence before a reference", "\xE2\x82&amp;x", kReplacement + "&x"},
             {"latin-1 bytes are not guessed", "caf\xE9", "caf" + kReplacement},
         });
}

TEST_F(ProperCharsetTest, ModeTwoReadsKoi8r) {
  // Bytes are mapped through KOI8-R; box-drawing bytes become spaces, while the no-break space and
  // degree sign keep their code points.
  ExpectConversions(
      2, {
             {"letters", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
             {"quot inside", "\xF0&quot;\xD2", "\xD0\x9F\"\xD1\x80"},
             {"io", "\xA3\xB3", "\xD1\x91\xD0\x81"},
             {"box drawing becomes a space",
              "a\x80"
              "b",
              "a b"},
             {"no-break space and degree", "\x9A\x9C", "\xC2\xA0\xC2\xB0"},
         });
}

TEST(HtmlEntitiesTest, HoldsTheNamedReferencesOfHtml401) {
  const auto& entities = TProperCharset::THTMLEntities::Instance();
  // nbsp is stored as 32, a plain space. Lookups are exact, and an unknown, empty, extended or
  // NUL-containing name gives 0.
  EXPECT_EQ(entities.Count(), 252u);
  const std::vector<std::pair<std::string, std::uint16_t>> cases = {
      {"quot", 34},
      {"amp", 38},
      {"lt", 60},
      {"gt", 62},
      {"nbsp", 32},
      {"iexcl", 161},
      {"yuml", 255},
      {"Yuml", 0x178},
      {"fnof", 0x192},
      {"thetasym", 0x3D1},
      {"hellip", 0x2026},
      {"diams", 0x2666},
      {"OElig", 0x152},
      {"euro", 0x20AC},
      {"rsaquo", 0x203A},
      {"AMP", 0},
      {"Amp", 0},
      {"apos", 0},
      {"", 0},
      {"thetasymx", 0},
      {"nbspx", 0},
      {std::string("amp\0", 4), 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(entities.Lookup(name), code) << name;
}

TEST_F(ProperCharsetTest, MatchesTheTableOnRandomReferenceSoup) {
  const std::vector<std::string> pieces = {"&",  "#",   "x",     "X",     ";",    "a",         "amp",
                                           "lt", "not", "notin", "nbsp",  "quot", "hellip",    "thetasym",
                                           "0",  "6",   "65",    "41",    "F",    "FFFFFFFFF", "2147483648",
                                           " ",  "e",   "1F600", "&amp;", "&#",   "&#x",       "abcdefghij"};
  // A fixed seed makes the rounds repeatable, so a failure can be reproduced from its printed
  // text.
  std::mt19937 random(20240611);
  const TProperCharset modeZero(0), modeOne(1), modeTwo(2);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Joining one to ten pieces produces ampersands, hashes, digits and names in arbitrary orders,
    // reaching boundaries the fixed rows miss.
    const int count = 1 + static_cast<int>(random() % 10);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    // All the pieces are ASCII, so each mode must match the reference result exactly.
    const std::string expected = proper_charset_test::ConvertByTheTable(text);
    ASSERT_EQ(modeZero.Convert(text), expected) << text;
    ASSERT_EQ(modeOne.Convert(text), expected) << text;
    ASSERT_EQ(modeTwo.Convert(text), expected) << text;
  }
}

TEST_F(ProperCharsetTest, ConvertsFromManyThreadsAtOnce) {
  const std::string text = "&lt;\xC3\xA9&#x1F600;&hellip;&amp &foo;";
  // The expected text is made once on this thread, and each worker builds fresh converters, so any
  // shared state such as the entity table is read by four threads at once.
  const std::string expected = TProperCharset(0).Convert(text);
  std::vector<std::thread> threads;
  // One counter per thread, so no two workers write the same element.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) mismatches[t] += TProperCharset(0).Convert(text) != expected;
    });
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

std::string ReadPage(const std::string& name) {
  return qmtest::ReadFileBytes(qmtest::SharedPagesDir() + "/" + name);
}

TEST_F(ProperCharsetTest, RealPagesComeOutAsUtf8) {
  QM_REQUIRE_SHARED_PAGES();
  // The sample page is encoded in 1251, so mode 0 must fall back to it.
  ASSERT_TRUE(qm::SetLegacyCodePage(1251));
  const std::string rutracker = TProperCharset(0).Convert(ReadPage("rutracker_cp1251.html"));
  EXPECT_TRUE(qm::IsValidUtf8(rutracker));
  EXPECT_NE(rutracker.find("\xD0\x9E\xD1\x82\xD0\xB5\xD1\x87\xD0\xB5\xD1\x81\xD1\x82\xD0\xB2\xD0\xB5\xD0\xBD"
                           "\xD0\xBD\xD1\x8B\xD0\xB5"),  // "Отечественные"
            std::string::npos);

  // A UTF-8 page reads the same whether mode 0 recognises it or mode 1 is told.
  for (const char* name : {"phpbb30_prosilver_phpbbcom.html", "vb380_voz.html", "v2ex_tech.html"}) {
    const std::string page = ReadPage(name);
    ASSERT_FALSE(page.empty()) << name;
    // Mode 0 must recognise UTF-8 by itself and give what mode 1 gives when told.
    const std::string zero = TProperCharset(0).Convert(page);
    EXPECT_EQ(zero, TProperCharset(1).Convert(page)) << name;
    EXPECT_TRUE(qm::IsValidUtf8(zero)) << name;
  }
}

// The page declares windows-1251 in its <meta> and has a search form with
// accept-charset="utf-8" further down: the wizards store the mode they detect,
// and under a Cyrillic locale its title and every text run must read right.
TEST_F(ProperCharsetTest, TheDeclaredCp1251PageReadsInTheCyrillicCodePage) {
  QM_REQUIRE_SHARED_PAGES();
  const std::string path = qmtest::SharedPagesDir() + "/rutracker_cp1251.html";
  const int mode = DetectPageCharset(path);
  // Detection must not be misled by the form's utf-8 accept-charset attribute.
  EXPECT_EQ(mode, 0);
  // Set after detection: mode 0 reads bytes through whichever legacy page is set at conversion
  // time.
  ASSERT_TRUE(qm::SetLegacyCodePage(1251));
  const TProperCharset charset(static_cast<unsigned char>(mode));
  EXPECT_EQ(
      charset.Convert(ExtractPageTitle(path)),
      "\xD0\x9E\xD1\x82\xD0\xB5\xD1\x87\xD0\xB5\xD1\x81\xD1\x82\xD0\xB2\xD0\xB5\xD0\xBD\xD0\xBD\xD1\x8B"
      "\xD0\xB5 \xD0\xBC\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C\xD0\xBC\xD1\x8B "
      "(HD Video) [\xD1\x81\xD1\x82\xD1\x80. 1] :: \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE, \xD0\x92\xD0\xB8\xD0\xB4"
      "\xD0\xB5\xD0\xBE \xD0\xB8 \xD0\xA2\xD0\x92 :: RuTracker.org");

  const auto lines = LoadPageLines(path);
  ASSERT_TRUE(lines);
  const TDocumentParsing page(*lines);
  ASSERT_FALSE(page.TextStrings.empty());
  // "О РАЗМЕЩЕНИИ НОВЫХ РЕЛИЗОВ", the first topic of the list.
  const std::string firstTopic =
      "\xD0\x9E \xD0\xA0\xD0\x90\xD0\x97\xD0\x9C\xD0\x95\xD0\xA9\xD0\x95\xD0\x9D\xD0\x98\xD0\x98 "
      "\xD0\x9D\xD0\x9E\xD0\x92\xD0\xAB\xD0\xA5 \xD0\xA0\xD0\x95\xD0\x9B\xD0\x98\xD0\x97\xD0\x9E\xD0\x92";
  bool topicFound = false;
  std::vector<std::string> garbled;
  for (const TTextStringFromDocument& s : page.TextStrings) {
    const std::string shown = charset.Convert(s.Text);
    // A U+FFFD in any converted text run marks it as unreadable.
    if (shown.find(kReplacement) != std::string::npos) garbled.push_back(shown);
    topicFound = topicFound || shown == firstTopic;
  }
  EXPECT_TRUE(garbled.empty()) << garbled.size() << " unreadable, the first: " << garbled.front();
  EXPECT_TRUE(topicFound);
}

}  // namespace

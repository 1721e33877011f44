/*
 * Checks the conversion of old ".cprs" structure files into "Resource.sstr2". Converted bytes must
 * match built fixtures exactly. Shortened, oversized or unreadable old files give one report and
 * no output. The folder walk converts old files in place: in each folder the first complete old
 * file by name, skipping folders that already hold a Resource.sstr2, folders named LocalTopics3
 * and symbolic links. TBytes spells out both formats. The fixture sets legacy code page 1251 with
 * a fresh temporary root, restores code page 0 afterwards, and collects every walk report in
 * Reports. Tests that check how many entries the walk lists or looks up reset the walk counters
 * first and again at the end.
 */
#include "recognition/structure/old_structure_conversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_error_text.h"
#include "recognition/structure/old_structure_file.h"
#include "store/text_codecs.h"
#include "tests/common/test_support.h"

namespace fs = std::filesystem;

namespace {

// Spells out file bytes: little-endian numbers, ".cprs" texts as UTF-16 with
// their zero unit, "Resource.sstr2" texts as a byte count and the bytes.
struct TBytes {
  std::string Bytes;

  // Writes four bytes, lowest first.
  TBytes& Int(uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  // The count excludes the closing zero unit, and each unit is written low byte first: u"td"
  // becomes 02 00 00 00 74 00 64 00 00 00, ten bytes.
  TBytes& Utf16(std::u16string_view text) {
    Int(static_cast<uint32_t>(text.size()));
    for (char16_t unit : text) Bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    Bytes += std::string(2, '\0');
    return *this;
  }
  // Writes the byte count, then the bytes, with no terminator.
  TBytes& Text(const std::string& text) {
    Int(static_cast<uint32_t>(text.size()));
    Bytes += text;
    return *this;
  }
  TBytes& Flag(char v) {
    Bytes += v;
    return *this;
  }
};

// Two fields: a title taught on a Cyrillic page, and a field with an empty
// name and no example path.
std::string OldFileFixture() {
  // Old layout: a field count, then per field its name, a path count and the paths. Each path is a
  // tag count, then per tag a name, a position, an attribute count and name/value pairs. The title
  // value holds nine units with a zero at index 4.
  return TBytes()
      .Int(2)
      .Utf16(u"\u0422\u0435\u043C\u0430")  // name "Тема"
      .Int(1)                              // one example path
      .Int(2)                              // of two tags
      .Utf16(u"td")
      .Int(120)
      .Int(3)
      .Utf16(u"class")
      .Utf16(u"\u0442\u0435\u043C\u0430")  // "тема"
      .Utf16(u"id")
      .Utf16(u"")  // empty value
      .Utf16(u"title")
      .Utf16(std::u16string(u"caf\u00E9\0tail", 9))  // é is not in Windows-1251; the zero unit ends it
      .Utf16(u"TABLE")
      .Int(static_cast<uint32_t>(-1))
      .Int(0)
      .Utf16(u"")  // second field: empty name
      .Int(0)
      .Bytes;
}

std::string ExpectedStructureFile() {
  // New layout: a field count, then per field its path count and paths as plain byte texts, then
  // the name in UTF-8 and a flag byte, and finally a tabled-field count. Attribute values go to
  // the legacy code page, the zero unit cuts "café\0tail" to "café", and é becomes "?".
  return TBytes()
      .Int(2)
      .Int(1)
      .Int(2)
      .Text("td")
      .Int(120)
      .Int(3)
      .Text("class")
      .Text("\xF2\xE5\xEC\xE0")
      .Text("id")
      .Text("")
      .Text("title")
      .Text("caf?")
      .Text("TABLE")
      .Int(static_cast<uint32_t>(-1))
      .Int(0)
      .Text("\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0")  // the name in UTF-8
      .Flag(0)
      .Int(0)
      .Text("")
      .Flag(0)
      .Int(0)  // no tabled fields
      .Bytes;
}

class OldStructureConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code page 1251 is what makes the Cyrillic attribute value and the "?" replacement come out
    // as expected.
    ASSERT_TRUE(qm::SetLegacyCodePage(1251));
    Root = qmtest::MakeTempDir("cprs");
  }
  void TearDown() override { qm::SetLegacyCodePage(0); }

  std::string Path(const std::string& relative) const { return (fs::path(Root) / relative).string(); }
  void Write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    qmtest::WriteFileBytes(Path(relative), bytes);
  }
  // Uses symlink_status, so a dangling link still counts as present.
  bool Exists(const std::string& relative) const {
    std::error_code ec;
    return fs::symlink_status(Path(relative), ec).type() != fs::file_type::not_found;
  }
  void Walk() {
    ConvertOldStructureFiles(Root, [this](const std::string& message) { Reports.push_back(message); });
  }

  std::string Root;
  std::vector<std::string> Reports;
};

TEST_F(OldStructureConversionTest, ConvertsToTheExactStructureFile) {
  struct TCase {
    const char* Name;
    std::string Old;
    std::string Expected;
  };
  // The 22 bytes are 4 for the field count, 4 for the path count, 4+5 for the name, 1 for the flag
  // and 4 for the tabled count. "No fields" leaves only the two zero counts, 8 bytes.
  const std::vector<TCase> cases = {
      {"fields, paths, tags and attributes", OldFileFixture(), ExpectedStructureFile()},
      // One field named Topic with no example path: 22 bytes.
      {"title only", TBytes().Int(1).Utf16(u"Topic").Int(0).Bytes,
       TBytes().Int(1).Int(0).Text("Topic").Flag(0).Int(0).Bytes},
      {"no fields", TBytes().Int(0).Bytes, std::string(8, '\0')},
      {"bytes after the last field are ignored", TBytes().Int(0).Int(77).Bytes, std::string(8, '\0')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("old.cprs", c.Old);
    // The converter does not modify the old file.
    ASSERT_TRUE(ConvertOldStructureFile(Path("old.cprs"), Path("Resource.sstr2"), nullptr));
    EXPECT_EQ(qmtest::ReadFileBytes(Path("Resource.sstr2")), c.Expected);
    EXPECT_EQ(qmtest::ReadFileBytes(Path("old.cprs")), c.Old);
  }
  EXPECT_EQ(TBytes().Int(1).Int(0).Text("Topic").Flag(0).Int(0).Bytes.size(), 22u);
}

// Every prefix of the fixture, from empty to one byte short, is refused both when read and when
// walked: the walk writes no output and reports exactly one end-of-file message. A failed walk
// leaves nothing behind that stops the next walk from converting the whole file.
TEST_F(OldStructureConversionTest, EveryShortenedFileIsReportedOnceAndWritesNothing) {
  const std::string whole = OldFileFixture();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    Write("old.cprs", whole.substr(0, size));
    std::vector<OldStructFormat> fields;
    EXPECT_FALSE(ReadOldStructureFile(Path("old.cprs"), fields, nullptr)) << size;
    Reports.clear();
    Walk();
    EXPECT_FALSE(Exists("Resource.sstr2")) << size;
    EXPECT_EQ(Reports, std::vector<std::string>{"Fail to load data - Reached the end of the file."}) << size;
  }
  Reports.clear();
  // Once whole, the next walk converts it.
  Write("old.cprs", whole);
  Walk();
  EXPECT_EQ(qmtest::ReadFileBytes(Path("Resource.sstr2")), ExpectedStructureFile());
}

// Counts and lengths larger than the bytes left must fail rather than size a buffer from them.
TEST_F(OldStructureConversionTest, CountsBeyondTheFileFailBeforeAllocating) {
  const uint32_t huge = 0xFFFFFFFF;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"field count", TBytes().Int(huge).Bytes},
      {"name length", TBytes().Int(1).Int(huge).Bytes},
      {"name length just past the end", TBytes().Int(1).Int(2).Bytes + "ab\0\0"},  // zero unit missing
      {"path count", TBytes().Int(1).Utf16(u"T").Int(huge).Bytes},
      {"tag count", TBytes().Int(1).Utf16(u"T").Int(1).Int(huge).Bytes},
      {"attribute count", TBytes().Int(1).Utf16(u"T").Int(1).Int(1).Utf16(u"a").Int(0).Int(huge).Bytes},
      {"attribute value length", TBytes()
                                     .Int(1)
                                     .Utf16(u"T")
                                     .Int(1)
                                     .Int(1)
                                     .Utf16(u"a")
                                     .Int(0)
                                     .Int(1)
                                     .Utf16(u"href")
                                     .Int(0x7FFFFFFF)
                                     .Bytes},
  };
  for (const auto& [name, bytes] : cases) {
    Write("old.cprs", bytes);
    std::vector<OldStructFormat> fields;
    EXPECT_FALSE(ReadOldStructureFile(Path("old.cprs"), fields, nullptr)) << name;
  }
}

// Each tag backed by its bytes in the file, but more of them than any real
// structure holds.
TEST_F(OldStructureConversionTest, MoreThanARealStructureHoldsIsRefused) {
  // Each counted tag is backed by its bytes in the file: an empty name, position 0 and no
  // attributes, so only the element limit can refuse it.
  const auto oneField = [](uint64_t tags) {
    TBytes b;
    b.Int(1).Utf16(u"T").Int(1).Int(static_cast<uint32_t>(tags));
    for (uint64_t i = 0; i < tags; ++i) b.Utf16(u"").Int(0).Int(0);
    return b.Bytes;
  };
  const uint64_t most = TStructureBudget::kMaxElements - 2;  // the field and its path count too
  for (const auto& [tags, reads] : {std::pair{most, true}, std::pair{most + 1, false}}) {
    Write("old.cprs", oneField(tags));
    std::vector<OldStructFormat> fields;
    EXPECT_EQ(ReadOldStructureFile(Path("old.cprs"), fields, nullptr), reads) << tags << " tags";
  }
}

// The report is "Fail to load data - " followed by the system's text for the failure, here the one
// that SystemErrorText gives for ENOENT.
TEST_F(OldStructureConversionTest, UnreadableFileIsReportedOnceAndWritesNothing) {
  EXPECT_FALSE(ConvertOldStructureFile(Path("missing.cprs"), Path("Resource.sstr2"),
                                       [this](const std::string& message) { Reports.push_back(message); }));
  EXPECT_EQ(Reports, std::vector<std::string>{"Fail to load data - No such file or directory"});
  EXPECT_FALSE(Exists("Resource.sstr2"));

  fs::create_directories(Path("dir.cprs"));
  std::vector<OldStructFormat> fields;
  EXPECT_FALSE(ReadOldStructureFile(Path("dir.cprs"), fields, nullptr));  // no reporter: nothing shown
}

// Shows that the extension is matched case-insensitively and hidden folders are walked. A folder
// already holding Resource.sstr2 keeps it. Names that only contain "cprs" are not old files, and a
// folder without an old file of its own gets no output.
TEST_F(OldStructureConversionTest, WalkConvertsNestedFoldersInPlaceAndLeavesConvertedOnesAlone) {
  const std::string title = TBytes().Int(1).Utf16(u"Topic").Int(0).Bytes;
  const std::string expected = TBytes().Int(1).Int(0).Text("Topic").Flag(0).Int(0).Bytes;
  // Some file systems list no entry types: each entry is then looked up.
  for (const bool typesUnknown : {false, true}) {
    SCOPED_TRACE(typesUnknown ? "types looked up" : "types listed");
    Root = qmtest::MakeTempDir("cprs");
    ResetOldStructureWalkCountsForTesting(typesUnknown);
    Write("top.cprs", title);
    Write("RES1/a.cprs", title);
    Write("RES1/deeper/RES2/b.CPRS", title);
    Write(".hidden/c.Cprs", title);
    Write("RES3/d.cprs", title);
    Write("RES3/Resource.sstr2", "keep");
    Write("RES4/e.cprs.bak", title);
    Write("RES4/cprs", title);
    Walk();
    for (const char* folder : {"", "RES1/", "RES1/deeper/RES2/", ".hidden/"})
      EXPECT_EQ(qmtest::ReadFileBytes(Path(std::string(folder) + "Resource.sstr2")), expected) << folder;
    EXPECT_FALSE(Exists("RES1/deeper/Resource.sstr2"));
    EXPECT_EQ(qmtest::ReadFileBytes(Path("RES3/Resource.sstr2")), "keep");
    EXPECT_FALSE(Exists("RES4/Resource.sstr2"));
    EXPECT_EQ(qmtest::ReadFileBytes(Path("RES1/a.cprs")), title);
    EXPECT_TRUE(Reports.empty());
    const TOldStructureWalkCounts counts = OldStructureWalkCountsForTesting();
    // Five entries at the root, two in RES1, one each in deeper, RES2 and .hidden, and two each in
    // RES3 and RES4 make 14.
    EXPECT_EQ(counts.Listed, 14u);
    // When the listing gives no types, every listed entry is looked up once.
    EXPECT_EQ(counts.LookedUp, typesUnknown ? counts.Listed : 0u);
  }
  ResetOldStructureWalkCountsForTesting();
}

// A resource's topic store may hold a hundred thousand files: the walk
// lists none of them, and still converts the resource's own old file.
TEST_F(OldStructureConversionTest, WalkDoesNotListTopicStores) {
  const std::string title = TBytes().Int(1).Utf16(u"Topic").Int(0).Bytes;
  const std::string expected = TBytes().Int(1).Int(0).Text("Topic").Flag(0).Int(0).Bytes;
  constexpr int kTopicFiles = 3000;
  Write("RES1/old.cprs", title);
  Write("RES1/LocalTopics3/index.xml", "<Root/>");
  Write("RES1/LocalTopics3/stray.cprs", title);
  for (int i = 0; i < kTopicFiles; ++i)
    qmtest::WriteFileBytes(Path("RES1/LocalTopics3/" + std::to_string(i) + ".xml"), "t");
  Write("RES2/Resource.sstr2", "keep");
  Write("RES2/LocalTopics3/index.xml", "<Root/>");
  // Only that name is a store's: a folder named otherwise is walked.
  Write("RES2/LocalTopics2/old.cprs", title);
  Write("RES2/localtopics3/old.cprs", title);
  ResetOldStructureWalkCountsForTesting();
  Walk();
  EXPECT_EQ(qmtest::ReadFileBytes(Path("RES1/Resource.sstr2")), expected);
  EXPECT_FALSE(Exists("RES1/LocalTopics3/Resource.sstr2"));
  EXPECT_EQ(qmtest::ReadFileBytes(Path("RES2/LocalTopics2/Resource.sstr2")), expected);
  EXPECT_EQ(qmtest::ReadFileBytes(Path("RES2/localtopics3/Resource.sstr2")), expected);
  EXPECT_EQ(qmtest::ReadFileBytes(Path("RES2/Resource.sstr2")), "keep");
  // RES1, RES2; old.cprs, LocalTopics3; Resource.sstr2, LocalTopics3,
  // LocalTopics2, localtopics3; one old file in each of the last two.
  EXPECT_EQ(OldStructureWalkCountsForTesting().Listed, 10u);
  EXPECT_EQ(OldStructureWalkCountsForTesting().LookedUp, 0u);
}

// Old files are tried in name order, whatever order they were written in. In "two" the shortened
// a.cprs fails, so b.cprs is converted instead.
TEST_F(OldStructureConversionTest, FirstCompleteOldFileByNameWins) {
  const std::string a = TBytes().Int(1).Utf16(u"A").Int(0).Bytes;
  const std::string b = TBytes().Int(1).Utf16(u"B").Int(0).Bytes;
  Write("one/b.cprs", b);
  Write("one/a.cprs", a);
  Write("two/b.cprs", b);
  Write("two/a.cprs", a.substr(0, a.size() - 1));  // damaged: the next one is tried
  Walk();
  EXPECT_EQ(qmtest::ReadFileBytes(Path("one/Resource.sstr2")),
            TBytes().Int(1).Int(0).Text("A").Flag(0).Int(0).Bytes);
  EXPECT_EQ(qmtest::ReadFileBytes(Path("two/Resource.sstr2")),
            TBytes().Int(1).Int(0).Text("B").Flag(0).Int(0).Bytes);
}

// Three links: a folder link inside RES1 back to the root, a folder link to an outside folder
// holding an old file, and a file link RES2/x.cprs to that file. The walk converts nothing through
// any of them, and nothing is written outside the root.
TEST_F(OldStructureConversionTest, WalkFollowsNoSymbolicLink) {
  for (const bool typesUnknown : {false, true}) {
    SCOPED_TRACE(typesUnknown ? "types looked up" : "types listed");
    Root = qmtest::MakeTempDir("cprs");
    ResetOldStructureWalkCountsForTesting(typesUnknown);
    const std::string title = TBytes().Int(1).Utf16(u"Topic").Int(0).Bytes;
    const std::string outside = qmtest::MakeTempDir("outside");
    qmtest::WriteFileBytes(outside + "/x.cprs", title);
    fs::create_directories(Path("RES1"));
    fs::create_directory_symlink(Root, Path("RES1/loop"));  // would recurse forever
    fs::create_directory_symlink(outside, Path("linked"));
    fs::create_directories(Path("RES2"));
    fs::create_symlink(outside + "/x.cprs", Path("RES2/x.cprs"));
    Write("RES3/y.cprs", title);
    // Dangling: still taken as present.
    fs::create_symlink(outside + "/nowhere", Path("RES3/Resource.sstr2"));
    Walk();
    EXPECT_FALSE(Exists("RES2/Resource.sstr2"));
    EXPECT_FALSE(fs::exists(outside + "/Resource.sstr2"));
    // A write through RES3's dangling Resource.sstr2 link would create outside/nowhere.
    EXPECT_FALSE(fs::exists(outside + "/nowhere"));
    EXPECT_TRUE(Reports.empty());
  }
  ResetOldStructureWalkCountsForTesting();
}

TEST(SystemErrorTextTest, KnownAndUnknownCodes) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  // An unknown code gives its number in decimal and as eight hex digits, followed by a newline:
  // 99999 is 0x0001869f.
  EXPECT_EQ(SystemErrorText(99999), "Unknown system error 99999 (0x0001869f)\n");
}

}  // namespace

/*
 * Writes and reads the resource structure file, checking it against hand-spelled little-endian
 * bytes, round trips, a cut after every byte, oversized counts and texts, and failed writes.
 * Structures are built with Tag, StandardField and TabledField, then written through the fixture's
 * Written into a fresh temporary folder. They are read back over the non-empty Previous structure,
 * so a read that stops early shows which lists it replaced. The layout in RichStructureBytes is:
 * the standard field count, then for each field its paths (each a tag count followed by tags of
 * name, position, attribute count and name/value pairs), then the field name and flag byte. After
 * that come the tabled field count and, for each tabled field, two coefficient words, a name and a
 * flag.
 */
#include "recognition/structure/resource_structure_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "recognition/paths/text_strings_parsing.h"
#include "recognition/structure/structure_limits.h"
#include "store/page_lines.h"
#include "tests/common/test_support.h"

namespace {

// Little-endian pieces for spelling out expected file bytes.
std::string U32(uint32_t v) {
  std::string s;
  // Emits the low byte first: U32(1234), that is 0x04D2, gives the bytes D2 04 00 00.
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// A text is its byte length as U32 followed by the bytes, with no terminator; Str("a") is five
// bytes and Str("") is four zero bytes.
std::string Str(const std::string& text) { return U32(static_cast<uint32_t>(text.size())) + text; }
std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }

void ExpectSameTag(const TTagProperties& a, const TTagProperties& b) {
  EXPECT_EQ(a.TagName, b.TagName);
  EXPECT_EQ(a.Position, b.Position);
  // The size check is an ASSERT, which returns from this helper, so the loop never indexes past
  // the shorter attribute list.
  ASSERT_EQ(a.Attributes.size(), b.Attributes.size());
  for (size_t i = 0; i < a.Attributes.size(); ++i) {
    EXPECT_EQ(a.Attributes[i].Name, b.Attributes[i].Name);
    EXPECT_EQ(a.Attributes[i].Value, b.Attributes[i].Value);
  }
}

void ExpectSameStandardField(const TStandardInfoField& a, const TStandardInfoField& b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Flag, b.Flag);
  ASSERT_EQ(a.ExamplePaths.size(), b.ExamplePaths.size());
  for (size_t p = 0; p < a.ExamplePaths.size(); ++p) {
    ASSERT_EQ(a.ExamplePaths[p].size(), b.ExamplePaths[p].size());
    for (size_t t = 0; t < a.ExamplePaths[p].size(); ++t)
      ExpectSameTag(a.ExamplePaths[p][t], b.ExamplePaths[p][t]);
  }
}

void ExpectSameTabledField(const TTabledInfoField& a, const TTabledInfoField& b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Flag, b.Flag);
  EXPECT_EQ(a.Coefficient, b.Coefficient);
}

void ExpectSameStructure(const TInformationExtraction& a, const TInformationExtraction& b) {
  ASSERT_EQ(a.StandardFields.size(), b.StandardFields.size());
  for (size_t i = 0; i < a.StandardFields.size(); ++i)
    ExpectSameStandardField(a.StandardFields[i], b.StandardFields[i]);
  ASSERT_EQ(a.TabledFields.size(), b.TabledFields.size());
  for (size_t i = 0; i < a.TabledFields.size(); ++i)
    ExpectSameTabledField(a.TabledFields[i], b.TabledFields[i]);
}

TTagProperties Tag(const std::string& name, int32_t position, std::vector<TTagAttribute> attributes = {}) {
  TTagProperties tag;
  tag.TagName = name;
  tag.Position = position;
  tag.Attributes = std::move(attributes);
  return tag;
}

TStandardInfoField StandardField(const std::string& name, std::vector<TTagsCollection> paths,
                                 uint8_t flag = 0) {
  TStandardInfoField field;
  field.Name = name;
  field.ExamplePaths = std::move(paths);
  field.Flag = flag;
  return field;
}

TTabledInfoField TabledField(const std::string& name, TTabledCoefficient coefficient, uint8_t flag = 0) {
  TTabledInfoField field;
  field.Name = name;
  field.Coefficient = coefficient;
  field.Flag = flag;
  return field;
}

// A structure as the teaching leaves it: a title taught twice, a second
// field, an unnamed flagged field and two tabled fields.
TInformationExtraction RichStructure() {
  TInformationExtraction s;
  // Holds a non-ASCII name, a tag with an empty name, an attribute with an empty value, a negative
  // position and a 0xFF flag, so signed positions, empty texts and the full flag byte all reach
  // the file.
  s.StandardFields = {
      StandardField("Th\xC3\xA8me",  // user text, UTF-8
                    {{Tag("a", 0, {{"href", "viewtopic.php?t=VAR&f=EQUAL"}, {"class", "##VAR##"}}),
                      Tag("TD", 0, {{"nowrap", ""}}), Tag("tr", -5)},
                     {Tag("", 0, {{"b", ""}})}}),
      StandardField("Author", {{Tag("span", 1234, {{"class", "name\xE9"}})}}),
      StandardField("", {}, 0xFF),
  };
  // The coefficient {-1, -1} must come out as two 0xFFFFFFFF words, as RichStructureBytes spells
  // it.
  s.TabledFields = {TabledField("Replies", {1, 3}), TabledField("", {-1, -1}, 7)};
  return s;
}

std::string RichStructureBytes() {
  // The count 3 heads the standard part. The position -5 of the tr tag is written as its two's
  // complement 0xFFFFFFFB, and each field's name and flag follow its paths rather than precede
  // them.
  return U32(3) +
         // title: two example paths
         U32(2) + U32(3) + Str("a") + U32(0) + U32(2) + Str("href") + Str("viewtopic.php?t=VAR&f=EQUAL") +
         Str("class") + Str("##VAR##") + Str("TD") + U32(0) + U32(1) + Str("nowrap") + Str("") + Str("tr") +
         U32(0xFFFFFFFB) + U32(0) + U32(1) + Str("") + U32(0) + U32(1) + Str("b") + Str("") +
         Str("Th\xC3\xA8me") + U8(0) +
         // author
         U32(1) + U32(1) + Str("span") + U32(1234) + U32(1) + Str("class") + Str("name\xE9") + Str("Author") +
         U8(0) +
         // unnamed
         U32(0) + Str("") + U8(0xFF) +
         // tabled
         U32(2) + U32(1) + U32(3) + Str("Replies") + U8(0) + U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + Str("") +
         U8(7);
}

class ResourceStructureFile : public ::testing::Test {
 protected:
  // Each test gets its own folder, which lets AFailedWriteKeepsTheOldFile count every entry in it.
  std::string dir_ = qmtest::MakeTempDir("sstr2");
  std::string path_ = dir_ + "/Resource.sstr2";

  // What a caller holds before reading: must survive a failed read where the
  // file never reached that part.
  static TInformationExtraction Previous() {
    // Both lists are non-empty, so a read that cleared a list can be told apart from one that
    // never reached it.
    TInformationExtraction s;
    s.StandardFields = {StandardField("old standard", {})};
    s.TabledFields = {TabledField("old tabled", {9, 9})};
    return s;
  }

  std::string Written(const TInformationExtraction& s) {
    // A failed write is reported here, but the bytes of whatever file is at path_ are still
    // returned.
    EXPECT_TRUE(WriteResourceStructure(path_, s));
    return qmtest::ReadFileBytes(path_);
  }
};

TEST_F(ResourceStructureFile, GoldenBytes) {
  TInformationExtraction empty;
  // An empty structure is just its two zero counts, 4 + 4 bytes.
  EXPECT_EQ(Written(empty), std::string(8, '\0'));

  TInformationExtraction topic;
  topic.StandardFields.emplace_back();
  topic.StandardFields[0].Name = "Topic";
  // 4 (field count) + 4 (no path) + 9 (length and name) + 1 (flag) + 4 (no tabled field) = 22
  // bytes.
  const std::string topicBytes = U32(1) + U32(0) + Str("Topic") + U8(0) + U32(0);
  ASSERT_EQ(topicBytes.size(), 22u);
  EXPECT_EQ(Written(topic), topicBytes);

  EXPECT_EQ(Written(RichStructure()), RichStructureBytes());
}

TEST_F(ResourceStructureFile, RoundTripsMemberByMemberAndByteForByte) {
  for (const TInformationExtraction& original : {TInformationExtraction{}, RichStructure()}) {
    const std::string bytes = Written(original);
    // Reading over Previous shows that a successful read replaces both lists instead of appending
    // to them; writing the result again must give the very same bytes.
    TInformationExtraction read = Previous();
    ASSERT_TRUE(ReadResourceStructure(path_, read));
    ExpectSameStructure(read, original);
    EXPECT_EQ(Written(read), bytes);
  }
}

TEST_F(ResourceStructureFile, BytesAfterTheTabledPartAreIgnored) {
  // The appended 0xFFFFFFFF would read as a huge count if the reader went on past the tabled part.
  qmtest::WriteFileBytes(path_, RichStructureBytes() + "trailing garbage" + U32(0xFFFFFFFF));
  TInformationExtraction read;
  ASSERT_TRUE(ReadResourceStructure(path_, read));
  ExpectSameStructure(read, RichStructure());
}

TEST_F(ResourceStructureFile, MissingFileLeavesTheStructureUntouched) {
  TInformationExtraction read = Previous();
  EXPECT_FALSE(ReadResourceStructure(dir_ + "/absent.sstr2", read));
  // Opening a folder must fail as a read, not yield an empty structure.
  EXPECT_FALSE(ReadResourceStructure(dir_, read));  // a folder, not a file
  // A named pipe would block a plain open for ever.
  const std::string pipe = dir_ + "/pipe.sstr2";
  // A named pipe has no writer here, so an open that waits for one would never return.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Starts true, so the check below fails both when the read never runs to the end and when it
  // wrongly succeeds.
  bool readPipe = true;
  EXPECT_TRUE(qmtest::ReturnsWithoutBlocking([&] { readPipe = ReadResourceStructure(pipe, read); }, pipe));
  EXPECT_FALSE(readPipe);
  // None of the three failed reads may change the caller's structure.
  ExpectSameStructure(read, Previous());
}

// A structure taught on a real page: example paths are tag paths of the
// page's strings, with real positions, attributes and bytes.
TInformationExtraction RealPageStructure() {
  // Without the page, or with fewer than 200 text strings, the structure stays empty, and the
  // 3-field assertion in TaughtOnARealPage reports it.
  const auto lines = LoadPageLines(qmtest::SharedPagesDir() + "/phpbb2_subsilver_ftowa.html");
  std::vector<TTextStringFromDocument> strings;
  if (lines) TTextStringsParsing().Parse(*lines, strings);
  TInformationExtraction s;
  if (strings.size() < 200) return s;
  for (size_t f = 0; f < 3; ++f) {
    std::vector<TTagsCollection> paths;
    // Field f gets f + 1 paths starting at string 120 + 10f; field 2 takes the tag paths of
    // strings 140, 141 and 142.
    for (size_t p = 0; p <= f; ++p) paths.push_back(strings[120 + 10 * f + p].TagPath);
    s.StandardFields.push_back(StandardField(strings[100 + f].Text, paths, static_cast<uint8_t>(f)));
  }
  s.TabledFields.push_back(TabledField(strings[150].Text, {2, 3}));
  return s;
}

class StructureTruncation : public ResourceStructureFile {
 protected:
  // Cuts the file of full after every byte and checks that a read keeps
  // exactly the fields that were complete, and nothing of a list whose count
  // was not read.
  void CheckEveryCut(const TInformationExtraction& full) {
    const std::string bytes = Written(full);
    // Where each field ends, found by writing shorter structures: the counts
    // have fixed widths, so the first k fields end where they end in full.
    std::vector<size_t> standardEnds;
    for (size_t k = 1; k <= full.StandardFields.size(); ++k) {
      TInformationExtraction part;
      part.StandardFields.assign(full.StandardFields.begin(), full.StandardFields.begin() + k);
      // Dropping the 4-byte tabled count from a structure holding only the first k standard fields
      // gives the offset where field k ends in the full file. This works because the standard
      // count has the same width whatever its value.
      standardEnds.push_back(Written(part).size() - 4);
    }
    // With no standard field, the standard part is just its 4-byte count.
    const size_t standardPartEnd = standardEnds.empty() ? 4 : standardEnds.back();
    std::vector<size_t> tabledEnds;
    for (size_t j = 1; j <= full.TabledFields.size(); ++j) {
      TInformationExtraction part = full;
      part.TabledFields.resize(j);
      // Keeping all the standard fields, the size with j tabled fields is where tabled field j
      // ends.
      tabledEnds.push_back(Written(part).size());
    }
    // The last tabled end, or the tabled count itself when there is no tabled field, must be the
    // end of the file.
    ASSERT_EQ(tabledEnds.empty() ? standardPartEnd + 4 : tabledEnds.back(), bytes.size());

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      qmtest::WriteFileBytes(path_, bytes.substr(0, cut));
      TInformationExtraction read = Previous();
      // Every cut is shorter than the whole file, so every read must fail.
      ASSERT_FALSE(ReadResourceStructure(path_, read));

      TInformationExtraction expected = Previous();
      // Below 4 bytes not even the standard count is read, and Previous must stay whole. From 4
      // on, the standard list holds exactly the fields whose last byte lies within the cut; for
      // example, a cut at 4 gives an empty standard list but keeps the old tabled field.
      if (cut >= 4) {
        expected.StandardFields.clear();
        for (size_t k = 0; k < standardEnds.size() && standardEnds[k] <= cut; ++k)
          expected.StandardFields.push_back(full.StandardFields[k]);
      }
      // The tabled list is replaced only once its own 4-byte count, right after the standard part,
      // has been read.
      if (cut >= standardPartEnd + 4) {
        expected.TabledFields.clear();
        for (size_t j = 0; j < tabledEnds.size() && tabledEnds[j] <= cut; ++j)
          expected.TabledFields.push_back(full.TabledFields[j]);
      }
      ExpectSameStructure(read, expected);
      // Stops at the first fatal failure instead of repeating it for every remaining cut.
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(StructureTruncation, TaughtByHand) { CheckEveryCut(RichStructure()); }

TEST_F(StructureTruncation, TaughtOnARealPage) {
  QM_REQUIRE_SHARED_PAGES();
  const TInformationExtraction real = RealPageStructure();
  ASSERT_EQ(real.StandardFields.size(), 3u);
  CheckEveryCut(real);
}

TEST_F(ResourceStructureFile, HugeCountsAndLengthsFailAsShortReads) {
  const struct {
    const char* what;
    std::string bytes;
    // How many standard fields the failed read must leave. Every case expects none, even the one
    // whose first field is wholly present.
    size_t standardFieldsKept;
  } cases[] = {
      {"field name longer than the file", U32(1) + U32(0) + U32(0xFFFFFFFF) + "abc", 0},
      {"tag name longer than the file", U32(1) + U32(1) + U32(1) + U32(0x7FFFFFFF), 0},
      {"attribute value longer than the file",
       U32(1) + U32(1) + U32(1) + Str("a") + U32(0) + U32(1) + Str("n") + U32(0xFFFFFFF0), 0},
      {"four billion fields, one present", U32(0xFFFFFFFF) + U32(0) + Str("x") + U8(0), 0},
      {"four billion attributes", U32(1) + U32(1) + U32(1) + Str("a") + U32(0) + U32(0xFFFFFFFF), 0},
      {"four billion tabled fields", U32(0) + U32(0xFFFFFFFF) + U32(1) + U32(2) + Str("t") + U8(0), 0},
  };
  // Each count or length exceeds what the remaining bytes could hold, and the read must fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::WriteFileBytes(path_, c.bytes);
    TInformationExtraction read;
    EXPECT_FALSE(ReadResourceStructure(path_, read));
    EXPECT_EQ(read.StandardFields.size(), c.standardFieldsKept);
  }
}

// A file full of tiny elements or one huge text, each of them backed by bytes
// of the file, still holds far more than any real structure: it is refused
// instead of costing many times its size in memory.
TEST_F(ResourceStructureFile, MoreThanARealStructureHoldsIsRefused) {
  // The budget counts fields, paths and tags alike: one field, plus one path, plus elements - 2
  // tags, is exactly kMaxElements.
  const uint64_t elements = TStructureBudget::kMaxElements;
  // 12 bytes: a 4-byte empty name, position 0 and attribute count 0.
  std::string emptyTag = Str("") + U32(0) + U32(0);  // name, position, no attribute
  std::string tags;
  for (uint64_t i = 0; i + 2 < elements; ++i) tags += emptyTag;
  // One field with one path: with the path's tags, the whole budget.
  const auto onePath = [&](const std::string& extraTag) {
    const uint32_t count = static_cast<uint32_t>(elements - 2 + (extraTag.empty() ? 0 : 1));
    return U32(1) + U32(1) + U32(count) + tags + extraTag + Str("f") + U8(0) + U32(0);
  };
  // The longest texts together: fields named by texts of the longest length.
  const uint64_t longest = TStructureBudget::kMaxOneTextBytes;
  const auto namedFields = [&](const std::string& extra) {
    // The names take fields * longest bytes; the extra field adds the bytes of its own name on
    // top.
    const uint32_t fields = static_cast<uint32_t>(TStructureBudget::kMaxTextBytes / longest);
    std::string bytes = U32(fields + (extra.empty() ? 0 : 1));
    for (uint32_t i = 0; i < fields; ++i) bytes += U32(0) + Str(std::string(longest, 'x')) + U8(0);
    if (!extra.empty()) bytes += U32(0) + Str(extra) + U8(0);
    return bytes + U32(0);
  };
  const struct {
    const char* what;
    std::string bytes;
    bool reads;
  } cases[] = {
      {"as many elements as a structure can hold", onePath(""), true},
      {"one element more", onePath(emptyTag), false},
      {"the longest texts together", namedFields(""), true},
      {"one text byte more", namedFields("x"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::WriteFileBytes(path_, c.bytes);
    TInformationExtraction read;
    // A structure within the budget reads; one element or one text byte beyond it makes the read
    // fail.
    EXPECT_EQ(ReadResourceStructure(path_, read), c.reads);
  }
}

// One text longer than any real one (an attribute value of 15 MB made a
// small page's recognition cost 818 MB) makes the file damaged, wherever it
// stands; what a reader refuses is never written.
TEST_F(ResourceStructureFile, OneTooLongTextIsRefused) {
  const uint64_t longest = TStructureBudget::kMaxOneTextBytes;
  const auto withAttribute = [](const std::string& name, const std::string& value) {
    // One field with one path holding a single div tag with one attribute, then the field name f,
    // flag 0 and no tabled field.
    return U32(1) + U32(1) + U32(1) + Str("div") + U32(0) + U32(1) + Str(name) + Str(value) + Str("f") +
           U8(0) + U32(0);
  };
  const struct {
    const char* what;
    std::string bytes;
    bool reads;
  } cases[] = {
      {"attribute value of 15 MB", withAttribute("class", std::string(15 << 20, 'v')), false},
      {"attribute value of the longest length", withAttribute("class", std::string(longest, 'v')), true},
      {"attribute value one byte longer", withAttribute("class", std::string(longest + 1, 'v')), false},
      {"attribute name one byte longer", withAttribute(std::string(longest + 1, 'n'), "v"), false},
      {"tag name one byte longer",
       U32(1) + U32(1) + U32(1) + Str(std::string(longest + 1, 't')) + U32(0) + U32(0) + Str("f") + U8(0) +
           U32(0),
       false},
      {"tabled field name one byte longer",
       U32(0) + U32(1) + U32(1) + U32(2) + Str(std::string(longest + 1, 't')) + U8(0), false},
  };
  // A text of exactly kMaxOneTextBytes reads. One byte more fails wherever it stands: attribute
  // value, attribute name, tag name or tabled field name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::WriteFileBytes(path_, c.bytes);
    TInformationExtraction read;
    EXPECT_EQ(ReadResourceStructure(path_, read), c.reads);
  }

  // Writing a structure the reader would refuse must fail without touching the file, so the bytes
  // of the last good write stay.
  const std::string old = Written(RichStructure());
  TInformationExtraction tooLong = RichStructure();
  tooLong.StandardFields.front().ExamplePaths.front().front().Attributes.push_back(
      {"class", std::string(longest + 1, 'v')});
  EXPECT_FALSE(WriteResourceStructure(path_, tooLong));
  EXPECT_EQ(qmtest::ReadFileBytes(path_), old);
}

TEST_F(ResourceStructureFile, AFailedWriteKeepsTheOldFile) {
  const std::string old = Written(RichStructure());
  TInformationExtraction changed;
  changed.StandardFields.emplace_back();

  // Makes the final rename of the atomic write fail; it is switched off again right away so that
  // later writes are not affected.
  qm::SetAtomicRenameFailureForTesting(true);
  const bool written = WriteResourceStructure(path_, changed);
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_FALSE(written);
  EXPECT_EQ(qmtest::ReadFileBytes(path_), old);
  // Only Resource.sstr2 may remain in the test's folder; the temporary file of the failed write
  // must be gone.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";

  // A write into a folder that does not exist fails and does not create that folder.
  EXPECT_FALSE(WriteResourceStructure(dir_ + "/missing/Resource.sstr2", changed));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));
}

}  // namespace

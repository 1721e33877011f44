/*
 * Tests TArchivePack, which packs files and folders, and UnpackArchive, which restores them,
 * against bytes built here by hand. The format checked is a 12-byte header ("ArchPack" plus a zero
 * 32-bit word), then per entry a 20-byte record of five little-endian words (name offset, data
 * offset, next-record offset, CRC, flags) followed by its name and data, then a 20-byte zero end
 * record. BuildArchive writes well-formed archives, PatchU32 damages single fields and EntryNames
 * walks the next offsets as a reader would. Each fixture test works in its own temporary folder.
 */
#include "store/archive_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "common/test_support.h"
#include "store/crc32.h"

namespace fs = std::filesystem;

namespace {

// The lowest byte is written first (little-endian), so 32 gives the bytes 0x20 0 0 0.
std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// This reverses U32: it starts at byte at+3 and shifts each lower byte in. bytes.at throws
// std::out_of_range past the end, so a bad offset fails the test instead of reading stray memory.
uint32_t ReadU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// Crc is the reference CRC that BuildArchive and the field checks expect in the CRC word.
uint32_t Crc(const std::string& s) { return CalculateCRC32().StringCRC(s); }

// kHeader is 8 bytes of magic plus a zero word, which is why the first record always starts at
// offset 12.
const std::string kHeader = std::string("ArchPack") + U32(0);
// An all-zero record. A next offset of 0 is what EntryNames stops on.
const std::string kEndRecord(20, '\0');

// A raw archive entry. A nonzero flags value marks a folder entry, and BuildArchive writes CRC 0
// for such entries instead of a CRC of their data.
struct RawEntry {
  std::string name;
  std::string data;
  uint32_t flags = 0;
};

// A well-formed archive of the given entries, in the given order.
std::string BuildArchive(const std::vector<RawEntry>& entries, bool withEnd = true) {
  // Each record's offsets are absolute. For {"nodes.xml", "<Root/>"} the record is at 12, the name
  // at 32, the data at 41 and the next record at 48, as OneFileFieldByField checks.
  std::string out = kHeader;
  for (const RawEntry& e : entries) {
    const uint32_t r = static_cast<uint32_t>(out.size());
    const uint32_t nameOff = r + 20;
    const uint32_t dataOff = nameOff + static_cast<uint32_t>(e.name.size());
    out += U32(nameOff) + U32(dataOff) + U32(dataOff + static_cast<uint32_t>(e.data.size())) +
           U32(e.flags ? 0 : Crc(e.data)) + U32(e.flags) + e.name + e.data;
  }
  // withEnd=false leaves the end record off, so that further records can be appended, as in
  // HostileArchivesAreRefused.
  if (withEnd) out += kEndRecord;
  return out;
}

// PatchU32 overwrites one 4-byte field in place and leaves the size of the archive unchanged.
void PatchU32(std::string& bytes, size_t at, uint32_t v) { bytes.replace(at, 4, U32(v)); }

// The entry names of an archive, walked the way a reader would.
std::vector<std::string> EntryNames(const std::string& bytes) {
  std::vector<std::string> names;
  size_t r = 12;
  while (ReadU32(bytes, r + 8) != 0) {
    names.push_back(bytes.substr(ReadU32(bytes, r), ReadU32(bytes, r + 4) - ReadU32(bytes, r)));
    r = ReadU32(bytes, r + 8);
  }
  return names;
}

// Every path below root, relative, with "/" separators and a trailing "/" on folders.
std::set<std::string> TreeOf(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) rel += "/";
    out.insert(rel);
  }
  return out;
}

class ArchivePackTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qmtest::MakeTempDir("arch"); }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  // Parent folders are created first, so a test can name deep paths such as
  // "src/RES3/LocalTopics3/T1" directly.
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    qmtest::WriteFileBytes(Path(rel), bytes);
  }
  std::string dir_;
};

// 12 header bytes plus the 20-byte end record make 32, with no entry records between them.
TEST_F(ArchivePackTest, EmptyArchiveIsHeaderAndEndRecord) {
  TArchivePack pack;
  ASSERT_TRUE(pack.SaveToFile(Path("empty.qlm")));
  const std::string bytes = qmtest::ReadFileBytes(Path("empty.qlm"));
  EXPECT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes, kHeader + kEndRecord);
}

// 68 bytes = header 12 + record 20 + "nodes.xml" 9 + "<Root/>" 7 + end record 20. The stored name
// drops the "src/" folder and keeps only the file name.
TEST_F(ArchivePackTest, OneFileFieldByField) {
  Write("src/nodes.xml", "<Root/>");
  TArchivePack pack;
  ASSERT_TRUE(pack.AddFile(Path("src/nodes.xml")));
  ASSERT_TRUE(pack.SaveToFile(Path("one.qlm")));
  const std::string bytes = qmtest::ReadFileBytes(Path("one.qlm"));
  ASSERT_EQ(bytes.size(), 12u + 20 + 9 + 7 + 20);
  EXPECT_EQ(bytes.substr(0, 12), kHeader);
  EXPECT_EQ(ReadU32(bytes, 12), 32u);  // name offset
  EXPECT_EQ(ReadU32(bytes, 16), 41u);  // data offset
  EXPECT_EQ(ReadU32(bytes, 20), 48u);  // next offset
  EXPECT_EQ(ReadU32(bytes, 24), Crc("<Root/>"));
  EXPECT_EQ(ReadU32(bytes, 28), 0u);  // flags: a file
  EXPECT_EQ(bytes.substr(32, 9), "nodes.xml");
  EXPECT_EQ(bytes.substr(41, 7), "<Root/>");
  EXPECT_EQ(bytes.substr(48), kEndRecord);
  EXPECT_EQ(bytes, BuildArchive({{"nodes.xml", "<Root/>"}}));
}

// With no data, the data offset equals the next offset, and the CRC word is 0 (the CRC of no
// bytes, see crc32_test).
TEST_F(ArchivePackTest, ZeroByteFileHasEqualOffsetsAndNoCrc) {
  Write("src/empty.dat", "");
  TArchivePack pack;
  ASSERT_TRUE(pack.AddFile(Path("src/empty.dat")));
  ASSERT_TRUE(pack.SaveToFile(Path("z.qlm")));
  const std::string bytes = qmtest::ReadFileBytes(Path("z.qlm"));
  EXPECT_EQ(ReadU32(bytes, 16), ReadU32(bytes, 20));
  EXPECT_EQ(ReadU32(bytes, 24), 0u);

  ASSERT_TRUE(UnpackArchive(Path("z.qlm"), Path("out")));
  EXPECT_TRUE(fs::is_regular_file(Path("out/empty.dat")));
  EXPECT_EQ(fs::file_size(Path("out/empty.dat")), 0u);
}

// Entry names use backslashes and start with the added folder's own name. Empty subfolders get
// entries of their own, so they come back on unpack.
TEST_F(ArchivePackTest, FolderTreeRoundTrip) {
  Write("src/RES3/Properties.xml", "<General/>");
  Write("src/RES3/Resource.sstr2", std::string("\x01\x00\xff", 3));
  Write("src/RES3/LocalTopics3/index.xml", "<Topics/>");
  Write("src/RES3/LocalTopics3/T1", std::string(5000, 'x'));
  fs::create_directories(Path("src/RES3/Empty"));
  Write("src/nodes.xml", "<Root><Item ID=\"RES3\"/></Root>");

  TArchivePack pack;
  ASSERT_TRUE(pack.AddFile(Path("src/nodes.xml")));
  ASSERT_TRUE(pack.AddFolder(Path("src/RES3/")));  // one trailing separator is dropped
  ASSERT_TRUE(pack.SaveToFile(Path("tree.qlm")));

  // The order is alphabetical ignoring case ("nodes" before "RES3", "Empty" before
  // "LocalTopics3"). RES3 itself has no entry, yet unpack still creates it as a parent folder.
  const std::vector<std::string> expected = {"nodes.xml",
                                             "RES3\\Empty",
                                             "RES3\\LocalTopics3",
                                             "RES3\\LocalTopics3\\index.xml",
                                             "RES3\\LocalTopics3\\T1",
                                             "RES3\\Properties.xml",
                                             "RES3\\Resource.sstr2"};
  EXPECT_EQ(EntryNames(qmtest::ReadFileBytes(Path("tree.qlm"))), expected);

  ASSERT_TRUE(UnpackArchive(Path("tree.qlm"), Path("out")));
  EXPECT_EQ(TreeOf(Path("out")),
            (std::set<std::string>{"nodes.xml", "RES3/", "RES3/Empty/", "RES3/LocalTopics3/",
                                   "RES3/LocalTopics3/index.xml", "RES3/LocalTopics3/T1",
                                   "RES3/Properties.xml", "RES3/Resource.sstr2"}));
  // A byte comparison covers a binary file with a NUL and a 0xFF byte, and a 5000-byte file.
  for (const char* f : {"nodes.xml", "RES3/Resource.sstr2", "RES3/LocalTopics3/T1"})
    EXPECT_EQ(qmtest::ReadFileBytes(Path(std::string("out/") + f)),
              qmtest::ReadFileBytes(Path(std::string("src/") + f)))
        << f;
}

// The names carry no "src\" prefix here. "A.txt" comes before "a_b.txt" because '.' sorts below
// '_' once case is ignored.
TEST_F(ArchivePackTest, EntriesSortIgnoringCase) {
  for (const char* n : {"b.txt", "A.txt", "C.txt", "a_b.txt"}) Write(std::string("src/") + n, n);
  TArchivePack pack;
  ASSERT_TRUE(pack.Add(Path("src"), "*", false));
  ASSERT_TRUE(pack.SaveToFile(Path("s.qlm")));
  EXPECT_EQ(EntryNames(qmtest::ReadFileBytes(Path("s.qlm"))),
            (std::vector<std::string>{"A.txt", "a_b.txt", "b.txt", "C.txt"}));
}

// Every refused add must leave the single earlier entry and its first content in place. Adding y
// fails as a whole because of A.txt, so y/b.txt is not taken either.
TEST_F(ArchivePackTest, FailedAddLeavesArchiveUnchanged) {
  Write("x/a.txt", "first");
  Write("y/A.txt", "second");
  Write("y/b.txt", "b");
  fs::create_directories(Path("emptyfolder"));
  fs::create_directories(Path("onlysub/inner"));

  TArchivePack pack;
  ASSERT_TRUE(pack.AddFile(Path("x/a.txt")));
  EXPECT_FALSE(pack.AddFile(Path("x/a.txt")));    // the same file again
  EXPECT_FALSE(pack.AddFile(Path("y/A.txt")));    // differs only in case
  EXPECT_FALSE(pack.Add(Path("y"), "*", false));  // one clash refuses the whole add
  EXPECT_FALSE(pack.AddFile(Path("x/missing.txt")));
  // A folder with nothing in it is refused, while a folder that holds only an empty subfolder is
  // accepted below.
  EXPECT_FALSE(pack.AddFolder(Path("emptyfolder")));
  EXPECT_FALSE(pack.AddFolder(Path("nowhere")));
  ASSERT_EQ(pack.Entries().size(), 1u);
  const TArchivePack::TDataHolder& kept = pack.Entries().at("a.txt");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.Data()), kept.Size()), "first");

  // Only the empty subfolder gets an entry, flagged 1. "onlysub" itself gets none.
  ASSERT_TRUE(pack.AddFolder(Path("onlysub")));
  EXPECT_EQ(pack.Entries().size(), 2u);  // "a.txt" and the folder entry "onlysub\inner"
  EXPECT_EQ(pack.Entries().at("onlysub\\inner").FolderFlag(), 1u);
}

// A folder packed under a name of its own gives the entries its copy in a
// folder of that name would.
TEST_F(ArchivePackTest, FolderAddedUnderAnotherNameHoldsTheSameEntries) {
  Write("store/index.xml", "<Topics/>");
  Write("store/1.xml", "one");
  fs::create_directories(Path("store/sub"));
  fs::create_directories(Path("empty"));
  Write("RES1/LocalTopics3/index.xml", "<Topics/>");
  Write("RES1/LocalTopics3/1.xml", "one");
  fs::create_directories(Path("RES1/LocalTopics3/sub"));

  TArchivePack named;
  // AddFolderAs puts the folder's contents under the given name, so "store/1.xml" becomes
  // "RES1\LocalTopics3\1.xml".
  ASSERT_TRUE(named.AddFolderAs(Path("store"), "RES1\\LocalTopics3"));
  // An empty source folder still gives one folder entry under the given name, unlike AddFolder,
  // which refuses an empty folder.
  ASSERT_TRUE(named.AddFolderAs(Path("empty"), "RES2\\LocalTopics3"));
  EXPECT_FALSE(named.AddFolderAs(Path("empty"), "RES2\\LocalTopics3"));  // taken
  EXPECT_FALSE(named.AddFolderAs(Path("nowhere"), "RES3"));
  // An empty target name is refused, like a name that is already taken or a source that does not
  // exist.
  EXPECT_FALSE(named.AddFolderAs(Path("store"), ""));
  ASSERT_TRUE(named.SaveToFile(Path("named.qlm")));

  TArchivePack copied;
  ASSERT_TRUE(copied.AddFolder(Path("RES1")));
  ASSERT_TRUE(copied.SaveToFile(Path("copied.qlm")));
  std::vector<std::string> expected = EntryNames(qmtest::ReadFileBytes(Path("copied.qlm")));
  // "RES2\LocalTopics3" goes last because every RES1 name sorts before it.
  expected.push_back("RES2\\LocalTopics3");
  EXPECT_EQ(EntryNames(qmtest::ReadFileBytes(Path("named.qlm"))), expected);
  EXPECT_EQ(named.Entries().at("RES2\\LocalTopics3").FolderFlag(), 1u);
  EXPECT_EQ(named.Entries().at("RES1\\LocalTopics3\\1.xml").CRC(), Crc("one"));
}

// A stop asked for before a file is read or an entry written ends the call
// there: an add changes nothing, a save leaves the old file and no part of
// the new one.
TEST_F(ArchivePackTest, AStopEndsAnAddOrASaveWhereItStands) {
  // Five 1000-byte files, each filled with a different letter, so every entry holds different
  // data.
  for (int i = 0; i < 5; ++i) Write("src/f" + std::to_string(i), std::string(1000, 'a' + i));
  Write("old.qlm", "the old archive");
  // Writing selects the phase the hook watches (false while Add reads files, true while SaveToFile
  // writes entries). At is the zero-based step at which a stop is asked for.
  struct Row {
    bool Writing;
    size_t At;
  };
  // The rows stop at the first or fourth file read and at the first or fifth of the six entries
  // written (old.qlm plus f0 to f4).
  for (const Row row : {Row{false, 0}, Row{false, 3}, Row{true, 0}, Row{true, 4}}) {
    SCOPED_TRACE(std::string(row.Writing ? "writing " : "reading ") + std::to_string(row.At));
    TArchivePack pack;
    ASSERT_TRUE(pack.AddFile(Path("old.qlm")));
    size_t taken = 0;
    bool stop = false;
    // The hook is given the phase and the step index. taken counts the watched steps that were
    // reached, and stop turns true at step At, so the stop check answers yes from then on.
    SetArchiveEntryHookForTesting([&](bool writing, size_t done) {
      if (writing != row.Writing) return;
      taken = done + 1;
      stop = done == row.At;
    });
    pack.SetStopCheck([&] { return stop; });
    const bool added = pack.Add(Path("src"), "*", false);
    // The save only runs if the add succeeded, so in the reading rows nothing is written.
    const bool saved = added && pack.SaveToFile(Path("old.qlm"));
    // The hook is cleared so that it does not stay set for the tests that follow.
    SetArchiveEntryHookForTesting(nullptr);

    // taken == At + 1 shows that no further step of the watched phase ran after the stop.
    EXPECT_EQ(taken, row.At + 1);
    EXPECT_EQ(added, row.Writing);
    EXPECT_EQ(pack.Entries().size(), row.Writing ? 6u : 1u);
    EXPECT_FALSE(saved);
    // The archive being saved over is also the pack's first entry, and after a stopped save it
    // must still hold its old bytes.
    EXPECT_EQ(qmtest::ReadFileBytes(Path("old.qlm")), "the old archive");
    std::set<std::string> expected = {"old.qlm", "src/"};
    for (int i = 0; i < 5; ++i) expected.insert("src/f" + std::to_string(i));
    // The folder tree must be unchanged, so no temporary or partial archive is left next to
    // old.qlm.
    EXPECT_EQ(TreeOf(dir_), expected);
  }
}

// The file link and the folder link that points back at src are both skipped, so the walk cannot
// loop. Only the regular file becomes an entry.
TEST_F(ArchivePackTest, SpecialFilesAndLinksAreNotPacked) {
  Write("src/real.txt", "r");
  fs::create_symlink(Path("src/real.txt"), Path("src/link.txt"));
  fs::create_directory_symlink(Path("src"), Path("src/loop"));
  TArchivePack pack;
  ASSERT_TRUE(pack.AddFolder(Path("src")));
  std::vector<std::string> names;
  for (const auto& [n, h] : pack.Entries()) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"src\\real.txt"}));
}

// Copying a holder shares its data block: the use count rises to 2 and both point at the same
// bytes, then falls back to 1 when the copy leaves scope.
TEST_F(ArchivePackTest, HolderCopiesShareOneBlock) {
  TArchivePack::TDataHolder a("abc", 3, Crc("abc"), 0);
  {
    TArchivePack::TDataHolder b = a;
    EXPECT_EQ(a.UseCount(), 2);
    EXPECT_EQ(b.Data(), a.Data());
  }
  EXPECT_EQ(a.UseCount(), 1);
  // A default holder has no block: its size, CRC and flag are 0 and its data is null.
  const TArchivePack::TDataHolder empty;
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(empty.CRC(), 0u);
  EXPECT_EQ(empty.FolderFlag(), 0u);
}

// The next offset is record + 20 + name + data, or nullopt when that does not fit 32 bits. For
// example, (0xFFFFFFFF - 30) + 20 + 5 + 5 is exactly 0xFFFFFFFF, one byte more overflows, and
// 0xFFFFFFF0 + 20 overflows even with no name and no data.
TEST(ArchiveOffsets, NeverWrapPastFourGiB) {
  struct Case {
    uint64_t record, name, data;
    std::optional<uint32_t> next;
  } cases[] = {
      {12, 9, 7, 48u},
      {0xFFFFFFFFull - 30, 5, 5, 0xFFFFFFFFu},
      {0xFFFFFFFFull - 30, 5, 6, std::nullopt},
      {12, 1, 0xFFFFFFFFull, std::nullopt},
      {0xFFFFFFF0ull, 0, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TArchivePack::NextRecordOffset(c.record, c.name, c.data), c.next)
        << c.record << " " << c.name << " " << c.data;
}

// The parent folder does not exist, so the save fails instead of creating it.
TEST_F(ArchivePackTest, SaveIntoMissingFolderFails) {
  TArchivePack pack;
  EXPECT_FALSE(pack.SaveToFile(Path("no/such/folder/a.qlm")));
}

// The archive holds a folder entry "d" (flags 1) and then "d\f", which unpack restores as d/f.
// Bytes after the end record are ignored.
TEST_F(ArchivePackTest, UnpackEndsOnlyAtTheEndRecord) {
  const std::string whole = BuildArchive({{"d", "", 1}, {"d\\f", "xy"}});
  qmtest::WriteFileBytes(Path("a.qlm"), whole + "trailing bytes after the end");
  ASSERT_TRUE(UnpackArchive(Path("a.qlm"), Path("whole")));
  EXPECT_EQ(TreeOf(Path("whole")), (std::set<std::string>{"d/", "d/f"}));
  EXPECT_EQ(qmtest::ReadFileBytes(Path("whole/d/f")), "xy");

  // A cut anywhere, at a record boundary or inside the end record included,
  // leaves a damaged archive.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string target = Path("cut" + std::to_string(cut));
    qmtest::WriteFileBytes(Path("cut.qlm"), whole.substr(0, cut));
    EXPECT_FALSE(UnpackArchive(Path("cut.qlm"), target)) << "cut after " << cut << " bytes";
  }
}

// Every case must fail fast, write nothing outside the target and, for a bad
// name, nothing at all.
TEST_F(ArchivePackTest, HostileArchivesAreRefused) {
  // This is one record without an end record, from offset 12 to 42 (20 + "good.txt" 8 + "ok" 2),
  // so more records can be placed from 42 on.
  const std::string good = BuildArchive({{"good.txt", "ok"}}, false);  // 12..42
  auto withName = [](const std::string& name) { return BuildArchive({{name, "data"}}); };
  std::string badCrc = BuildArchive({{"good.txt", "ok"}, {"bad.txt", "xx"}});
  // The second record starts at 42 and its CRC word at 42 + 12. It is replaced by the CRC of other
  // bytes.
  PatchU32(badCrc, 42 + 12, Crc("yy"));
  // The second record's offsets were computed for position 12, not 42, and its next word (42 + 8)
  // is then pointed back at the first record.
  std::string backwards = good + BuildArchive({{"b", "x"}}).substr(12);
  PatchU32(backwards, 42 + 8, 12);  // next offset back at the first record
  std::string selfLoop = BuildArchive({{"a", "x"}});
  PatchU32(selfLoop, 12 + 8, 12);
  // A record whose name, data and next offsets all point at the record itself.
  std::string allAtSelf = kHeader + U32(12) + U32(12) + U32(12) + U32(0) + U32(0) + kEndRecord;
  std::string pastEnd = BuildArchive({{"a", "x"}});
  PatchU32(pastEnd, 12 + 8, 0xFFFFFFF0u);
  std::string namePastEnd = BuildArchive({{"a", "x"}});
  PatchU32(namePastEnd, 12, 0x7FFFFFF0u);
  std::string dataBeforeName = BuildArchive({{"abc", "x"}});
  // The data offset 30 now lies before the name offset 32.
  PatchU32(dataBeforeName, 12 + 4, 30);
  std::string ninthByte = BuildArchive({});
  // Byte 8 is the first byte of the zero word after the magic.
  ninthByte[8] = 1;

  // leftInTarget is what may stay after a refusal: only entries that came before the bad one, and
  // nothing when the name itself is bad.
  struct Case {
    const char* what;
    std::string bytes;
    std::set<std::string> leftInTarget;
  } cases[] = {
      {"short header", "ArchPa", {}},
      {"not ArchPack", "ArchPark" + U32(0) + kEndRecord, {}},
      {"ninth byte", ninthByte, {}},
      {"crc mismatch after a good entry", badCrc, {"good.txt"}},
      {"empty name", withName(""), {}},
      {"backslash absolute", withName("\\x"), {}},
      {"slash absolute", withName("/x"), {}},
      {"drive letter", withName("a:b"), {}},
      {"dotdot backslash", withName("..\\x"), {}},
      {"dotdot slash deep", withName("a/../../x"), {}},
      {"dotdot last", withName("a\\.."), {}},
      {"nul in name", withName(std::string("a\0b", 3)), {}},
      {"offsets backwards", backwards, {"good.txt"}},
      {"record points at itself", selfLoop, {}},
      {"all offsets at the record", allAtSelf, {}},
      {"length past the end", pastEnd, {}},
      {"name past the end", namePastEnd, {}},
      {"data before name", dataBeforeName, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own sandbox with the archive next to the target, so anything written
    // outside the target shows up in the sandbox tree.
    const std::string sandbox = Path("sandbox" + std::to_string(++n));
    const std::string target = sandbox + "/target";
    fs::create_directories(target);
    qmtest::WriteFileBytes(sandbox + "/archive.qlm", c.bytes);
    EXPECT_FALSE(UnpackArchive(sandbox + "/archive.qlm", target)) << c.what;
    EXPECT_EQ(TreeOf(target), c.leftInTarget) << c.what;
    std::set<std::string> whole = {"archive.qlm", "target/"};
    for (const std::string& f : c.leftInTarget) whole.insert("target/" + f);
    EXPECT_EQ(TreeOf(sandbox), whole) << c.what;
  }
}

TEST_F(ArchivePackTest, UnpackNeverWritesThroughALink) {
  const std::string outside = Path("outside");
  fs::create_directories(outside);
  fs::create_directories(Path("target"));
  // target/RES1 is a link to a folder outside the target, so unpacking "RES1\Properties.xml" would
  // write through it.
  fs::create_directory_symlink(outside, Path("target/RES1"));
  qmtest::WriteFileBytes(Path("a.qlm"), BuildArchive({{"RES1\\Properties.xml", "x"}}));
  EXPECT_FALSE(UnpackArchive(Path("a.qlm"), Path("target")));
  EXPECT_TRUE(fs::is_empty(outside));

  // A file link to a path that does not yet exist. The unpack must fail without creating that
  // path.
  fs::create_symlink(outside + "/victim", Path("target/file"));
  qmtest::WriteFileBytes(Path("b.qlm"), BuildArchive({{"file", "x"}}));
  EXPECT_FALSE(UnpackArchive(Path("b.qlm"), Path("target")));
  EXPECT_FALSE(fs::exists(outside + "/victim"));
}

// Each call must return false: the archive is missing, a folder, or a named pipe.
TEST_F(ArchivePackTest, UnpackOfMissingArchiveFails) {
  EXPECT_FALSE(UnpackArchive(Path("missing.qlm"), Path("out")));
  EXPECT_FALSE(UnpackArchive(dir_, Path("out")));  // a folder is no archive
  // Opening a named pipe for reading waits for a writer: it must be refused
  // before it is opened, or the import hangs.
  ASSERT_EQ(mkfifo(Path("pipe.qlm").c_str(), 0600), 0);
  EXPECT_FALSE(UnpackArchive(Path("pipe.qlm"), Path("out")));
}

}  // namespace

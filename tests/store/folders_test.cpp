/*
 * Tests the folder helpers: special folder paths, the private temp directory, numbered temp
 * subfolders, unique file names, version-info lookup, and moving, copying and deleting folder
 * trees. The FolderOperationsTest fixture gives each of its tests a fresh tree under the temp
 * directory and removes that tree afterwards. Each test checks two things: the result a call
 * returns, and the state of the file system after the call. This shows that a refused operation
 * leaves every file and folder as it was.
 */
#include "store/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "common/test_support.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

TEST(Folders, SpecialFolders) {
  // The app-data path must be exactly the XDG_DATA_HOME of the test environment. The folder code 5
  // is expected to give an empty path.
  EXPECT_EQ(SpecialFolderPath(nullptr, kSpecialFolderAppData), std::getenv("XDG_DATA_HOME"));
  EXPECT_EQ(SpecialFolderPath(nullptr, kSpecialFolderDesktop), qm::DesktopLocation());
  EXPECT_EQ(SpecialFolderPath(nullptr, 5), "");
}

TEST(Folders, TempDirectoryIsPrivateAndEndsWithSlash) {
  const std::string temp = TempDirectoryPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  // rfind with a start position of 0 tests for a prefix, so the temp directory must lie inside
  // $TMPDIR.
  EXPECT_EQ(temp.rfind(std::string(std::getenv("TMPDIR")) + "/", 0), 0u) << temp;
  struct stat st = {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the owner may read, write or enter the directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call returns the same path and does not make a new directory.
  EXPECT_EQ(TempDirectoryPath(), temp);
}

TEST(Folders, MakeTempSubfolderTakesTheFirstFreeNumberForItsOwnerOnly) {
  const std::string temp = TempDirectoryPath();
  qmtest::WriteFileBytes(temp + "SUBT1", "");  // a file takes the name
  fs::create_symlink("nowhere", temp + "SUBT3");
  // SUBT1 is a plain file and SUBT3 a dangling link, and both count as taken. The first call skips
  // 1 and gets 2, and the next call skips 3 and gets 4.
  const std::string second = MakeTempSubfolder("SUBT");
  EXPECT_EQ(second, temp + "SUBT2/");
  EXPECT_EQ(MakeTempSubfolder("SUBT"), temp + "SUBT4/");
  struct stat st = {};
  ASSERT_EQ(::stat(second.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The temp directory is shared with other tests, so the names used here are removed again.
  for (const char* name : {"SUBT1", "SUBT2", "SUBT3", "SUBT4"}) fs::remove(temp + name);
}

TEST(Folders, MakeUniqueFileName) {
  const std::string dir = qmtest::MakeTempDir("unique");
  qmtest::WriteFileBytes(dir + "/convfile.htm", "");
  qmtest::WriteFileBytes(dir + "/convfile2.htm", "");
  fs::create_directory(dir + "/doresauth.tmp");
  fs::create_symlink("nowhere", dir + "/qlm.tmp");
  qmtest::WriteFileBytes(dir + "/x1.htm", "");

  struct Case {
    std::string folder, base, ext, expected;
  };
  // Existing convfile.htm and convfile2.htm lead to convfile3.htm, and a trailing slash on the
  // folder changes nothing. A free name comes back without a number, and numbering starts at 2. An
  // empty extension is expected to become ".tmp".
  const Case cases[] = {
      {dir, "convfile", ".htm", dir + "/convfile3.htm"},
      {dir + "/", "convfile", ".htm", dir + "/convfile3.htm"},
      {dir, "QLMResourceFileForProps", ".htm", dir + "/QLMResourceFileForProps.htm"},
      {dir, "doresauth", ".tmp", dir + "/doresauth2.tmp"},  // a folder takes the name
      {dir, "qlm", "", dir + "/qlm2.tmp"},                  // so does a dangling link
      {dir, "x", ".htm", dir + "/x.htm"},                   // there is no number 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.base + c.ext);
    EXPECT_EQ(MakeUniqueFileName(c.folder, c.base, c.ext), c.expected);
  }
  // The five entries made above are still the only ones, so the function only picks a name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 5) << "nothing is created";
}

// An empty path means the running program, whose version must be four dot-separated numbers.
TEST(Folders, ProductVersionOfTheOwnFile) {
  const std::string own = FileVersionInfoValue("", "ProductVersion");
  EXPECT_TRUE(std::regex_match(own, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << own;
  // Naming the same program by its canonical path must give the same value.
  EXPECT_EQ(FileVersionInfoValue(fs::canonical("/proc/self/exe").string(), "ProductVersion"), own);
  // A key the program lacks, a file without version info and a missing file all give an empty
  // string.
  EXPECT_EQ(FileVersionInfoValue("", "FileDescription"), "");
  EXPECT_EQ(FileVersionInfoValue("/bin/sh", "ProductVersion"), "");
  EXPECT_EQ(FileVersionInfoValue("/no/such/file", "ProductVersion"), "");
}

// Each test gets its own tree "fo<n>" under the temp directory. The tree holds src/sub/f.txt with
// the text "content" and an empty folder named existing.
class FolderOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = TempDirectoryPath() + "fo" + std::to_string(++counter_);
    fs::create_directories(base_ + "/src/sub");
    qmtest::WriteFileBytes(base_ + "/src/sub/f.txt", "content");
    fs::create_directories(base_ + "/existing");
  }
  void TearDown() override { fs::remove_all(base_); }
  bool SourceIntact() const {
    return fs::exists(base_ + "/src/sub/f.txt") &&
           qmtest::ReadFileBytes(base_ + "/src/sub/f.txt") == "content";
  }
  std::string base_;
  // The counter is static because gtest builds a new fixture object for every test, and the
  // counter keeps base_ distinct across tests in one run.
  static int counter_;
};
int FolderOperationsTest::counter_ = 0;

// Each call creates the target under the exact name it is given. A copy keeps the source, and a
// move removes it.
TEST_F(FolderOperationsTest, MoveAndCopyNameTheTarget) {
  ASSERT_TRUE(CopyDirectory(base_ + "/src/", base_ + "/copy/"));
  EXPECT_TRUE(SourceIntact());
  EXPECT_EQ(qmtest::ReadFileBytes(base_ + "/copy/sub/f.txt"), "content");
  ASSERT_TRUE(MoveDirectory(base_ + "/copy", base_ + "/moved"));
  EXPECT_FALSE(fs::exists(base_ + "/copy"));
  EXPECT_EQ(qmtest::ReadFileBytes(base_ + "/moved/sub/f.txt"), "content");
  EXPECT_TRUE(SilentShellFileOperation(base_ + "/moved", base_ + "/again", kFileOperationMove));
  EXPECT_TRUE(fs::exists(base_ + "/again/sub/f.txt"));
}

// Each refusal below must change nothing on disk. The target may already exist, spelled with or
// without slashes, or the source may be missing, or RunShellFileOperation may get an empty target
// list.
TEST_F(FolderOperationsTest, RefusedOperationsChangeNothing) {
  for (int op : {kFileOperationMove, kFileOperationCopy}) {
    SCOPED_TRACE(op);
    EXPECT_FALSE(MoveOrCopyDirectory(base_ + "/src", base_ + "/existing", op));
    EXPECT_FALSE(MoveOrCopyDirectory(base_ + "/src/", base_ + "/existing/", op));
    EXPECT_FALSE(MoveOrCopyDirectory(base_ + "/none", base_ + "/target", op));
    EXPECT_FALSE(RunShellFileOperation({base_ + "/src"}, {}, op, 20));
  }
  // MoveOrCopyDirectory refuses the delete code and the unknown code 4, and a delete with no
  // sources is refused too.
  EXPECT_FALSE(MoveOrCopyDirectory(base_ + "/src", base_ + "/target", kFileOperationDelete));
  EXPECT_FALSE(MoveOrCopyDirectory(base_ + "/src", base_ + "/target", 4));
  EXPECT_FALSE(RunShellFileOperation({}, {}, kFileOperationDelete, 20));
  EXPECT_TRUE(SourceIntact());
  // The existing folder is still empty, so no refused copy or move put anything into it.
  EXPECT_TRUE(fs::is_empty(base_ + "/existing"));
  EXPECT_FALSE(fs::exists(base_ + "/target"));
}

// A fake resource RES1 with a subfolder and a file is made under the shared resources folder, so
// this test can check that it survives the refused calls.
TEST_F(FolderOperationsTest, DeleteDirectoryTree) {
  const std::string resources = qm::ResourcesFolderPath();
  fs::create_directories(resources + "RES1/LocalTopics3");
  qmtest::WriteFileBytes(resources + "RES1/Properties.xml", "<x/>");
  const std::string outside = qmtest::MakeTempDir("outside");

  // Refused: the resource folder of an empty or ".." ID, and anything outside.
  for (const std::string& path :
       {resources, resources.substr(0, resources.size() - 1), resources + "..", resources + "../",
        qm::DataFolderPath(), TempDirectoryPath(), outside, base_ + "/src/sub/f.txt", base_ + "/none"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(DeleteDirectoryTree(path));
  }
  EXPECT_TRUE(fs::exists(resources + "RES1/Properties.xml"));
  EXPECT_TRUE(fs::is_directory(outside));
  EXPECT_TRUE(SourceIntact());

  // A resource folder given with a trailing slash is deleted, while the resources folder that
  // holds it stays.
  EXPECT_TRUE(DeleteDirectoryTree(resources + "RES1/"));
  EXPECT_FALSE(fs::exists(resources + "RES1"));
  EXPECT_TRUE(fs::is_directory(resources));
  // A folder inside the fixture's own tree under the temp directory is also deleted.
  EXPECT_TRUE(DeleteDirectoryTree(base_ + "/src"));
  EXPECT_FALSE(fs::exists(base_ + "/src"));
}

}  // namespace

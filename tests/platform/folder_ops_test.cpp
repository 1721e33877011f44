/*
 * Tests qm::MovePath, qm::CopyPath and qm::DeletePath on small trees built in temporary folders.
 * MakeTree builds a text file, a binary file in a subfolder and a relative link, and ExpectTree
 * checks all three, so a test can see that content and links survived. Moves and copies run both
 * as plain renames and, through SetCrossDeviceRenameForTesting, as if the rename crossed file
 * systems; TearDown turns that switch off again. Deletion is allowed only strictly inside the
 * data, resources and private temporary folders.
 */
#include "platform/folder_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// A small folder tree: a file, a subfolder with a binary file, a link.
void MakeTree(const std::string& dir) {
  fs::create_directories(dir + "/sub");
  qmtest::WriteFileBytes(dir + "/a.txt", "alpha");
  qmtest::WriteFileBytes(dir + "/sub/b.bin", std::string("\0b", 2));
  // The link's target is relative, so it still resolves after the tree is copied or moved
  // elsewhere.
  fs::create_symlink("a.txt", dir + "/link");
}

void ExpectTree(const std::string& dir) {
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "/a.txt"), "alpha");
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "/sub/b.bin"), std::string("\0b", 2));
  EXPECT_TRUE(fs::is_symlink(dir + "/link"));
  // The link must read back as the same relative text, which shows it was copied as a link and not
  // followed.
  EXPECT_EQ(fs::read_symlink(dir + "/link"), "a.txt");
}

class FolderOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qmtest::MakeTempDir("ops"); }
  // Resets the switch so that later tests use real renames.
  void TearDown() override { qm::SetCrossDeviceRenameForTesting(false); }
  std::string dir_;
};

TEST_F(FolderOpsTest, MoveAndCopyFoldersAndFiles) {
  // Each pass runs the same steps, so both routes of MovePath and CopyPath are checked.
  for (bool crossDevice : {false, true}) {
    SCOPED_TRACE(crossDevice ? "across file systems" : "same file system");
    qm::SetCrossDeviceRenameForTesting(crossDevice);
    const std::string base = qmtest::MakeTempDir("mc");
    MakeTree(base + "/src");

    // Trailing slashes on both sides still copy the folder itself to the name copy, not into a
    // folder inside it.
    ASSERT_TRUE(qm::CopyPath(base + "/src/", base + "/copy/"));
    ExpectTree(base + "/src");
    ExpectTree(base + "/copy");

    // The target's missing parents are made; the target names the folder.
    ASSERT_TRUE(qm::MovePath(base + "/src", base + "/new/parent/moved"));
    EXPECT_FALSE(fs::exists(base + "/src"));
    ExpectTree(base + "/new/parent/moved");

    // A single file is moved and copied the same way as a folder.
    ASSERT_TRUE(qm::MovePath(base + "/copy/a.txt", base + "/a-moved.txt"));
    EXPECT_EQ(qmtest::ReadFileBytes(base + "/a-moved.txt"), "alpha");
    EXPECT_FALSE(fs::exists(base + "/copy/a.txt"));
    ASSERT_TRUE(qm::CopyPath(base + "/a-moved.txt", base + "/a-copy.txt"));
    EXPECT_EQ(qmtest::ReadFileBytes(base + "/a-copy.txt"), "alpha");
  }
}

TEST_F(FolderOpsTest, RefusedMovesAndCopiesChangeNothing) {
  MakeTree(dir_ + "/src");
  fs::create_directories(dir_ + "/existing");
  qmtest::WriteFileBytes(dir_ + "/existing/keep.txt", "keep");
  qmtest::WriteFileBytes(dir_ + "/file.txt", "file");
  fs::create_symlink("nowhere", dir_ + "/dangling");

  struct Case {
    const char* what;
    std::string source, target;
  };
  // Both calls must refuse every case. The checks after each call show that nothing was touched:
  // no target, no inner folder, no entry added to existing and no file overwritten.
  const Case cases[] = {
      {"onto an existing folder", dir_ + "/src", dir_ + "/existing"},
      {"onto an existing folder, trailing slash", dir_ + "/src/", dir_ + "/existing/"},
      {"onto an existing file", dir_ + "/src", dir_ + "/file.txt"},
      {"onto a dangling link", dir_ + "/src", dir_ + "/dangling"},
      {"onto itself", dir_ + "/src", dir_ + "/src"},
      {"into itself", dir_ + "/src", dir_ + "/src/sub/inner"},
      {"missing source", dir_ + "/none", dir_ + "/target"},
      {"relative source", "src", dir_ + "/target"},
      {"empty target", dir_ + "/src", ""},
  };
  for (bool crossDevice : {false, true}) {
    qm::SetCrossDeviceRenameForTesting(crossDevice);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_FALSE(qm::MovePath(c.source, c.target));
      EXPECT_FALSE(qm::CopyPath(c.source, c.target));
      ExpectTree(dir_ + "/src");
      EXPECT_FALSE(fs::exists(dir_ + "/src/sub/inner"));
      EXPECT_FALSE(fs::exists(dir_ + "/target"));
      EXPECT_EQ(qmtest::ReadFileBytes(dir_ + "/existing/keep.txt"), "keep");
      // existing must still hold only keep.txt, so nothing was moved or copied into it.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/existing"), {}), 1);
      EXPECT_EQ(qmtest::ReadFileBytes(dir_ + "/file.txt"), "file");
    }
  }
}

TEST_F(FolderOpsTest, FailedCopyAcrossFileSystemsKeepsSourceAndLeavesNoTarget) {
  MakeTree(dir_ + "/src");
  // A named pipe cannot be copied, so the copy fails after its first files.
  ASSERT_EQ(::mkfifo((dir_ + "/src/sub/pipe").c_str(), 0600), 0);
  qm::SetCrossDeviceRenameForTesting(true);
  EXPECT_FALSE(qm::MovePath(dir_ + "/src", dir_ + "/dst"));
  EXPECT_FALSE(qm::CopyPath(dir_ + "/src", dir_ + "/dst"));
  ExpectTree(dir_ + "/src");
  EXPECT_TRUE(fs::is_fifo(dir_ + "/src/sub/pipe"));
  // Neither call leaves a partly copied dst behind.
  EXPECT_FALSE(fs::exists(dir_ + "/dst"));
}

TEST_F(FolderOpsTest, DeleteOnlyStrictlyInsideTheProgramsFolders) {
  const std::string data = qm::DataFolderPath();            // ends with "/"
  const std::string resources = qm::ResourcesFolderPath();  // ends with "/"
  const std::string temp = qm::PrivateTempFolderPath();     // ends with "/"
  ASSERT_FALSE(temp.empty());
  MakeTree(resources + "RES1");
  MakeTree(data + "Other");
  MakeTree(temp + "work");
  MakeTree(dir_ + "/outside");
  // This link inside resources points outside, so one case tests refusal through it and another
  // deletes the link alone.
  fs::create_directory_symlink(dir_ + "/outside", resources + "LINKED");

  struct Case {
    const char* what;
    std::string path;
  };
  // Refused paths are the roots themselves, paths that reach a root or go above it through . or
  // .., relative or empty paths, paths outside the roots, and a path that leaves the roots through
  // a link.
  const Case refused[] = {
      {"empty", ""},
      {"root", "/"},
      {"relative", "RES1"},
      {"data folder", data},
      {"data folder without slash", data.substr(0, data.size() - 1)},
      {"resources folder", resources},
      {"resources folder, empty ID", resources + ""},
      {"resources folder, dot", resources + "."},
      {"parent of resources", resources + ".."},
      {"parent through an ID", resources + "RES1/../.."},
      {"temporary folder", temp},
      {"outside", dir_ + "/outside"},
      {"outside through a link", resources + "LINKED/sub"},
      {"above the temporary folder", temp + "../x"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(qm::IsDeletablePath(c.path));
    EXPECT_FALSE(qm::DeletePath(c.path));
  }
  ExpectTree(resources + "RES1");
  ExpectTree(dir_ + "/outside");
  ExpectTree(temp + "work");

  // Each allowed path lies strictly inside a root. Deleting LINKED removes only the link, so the
  // outside tree stays intact, as checked below.
  const Case allowed[] = {
      {"resource folder", resources + "RES1/"},
      {"link in resources (the link only)", resources + "LINKED"},
      {"folder in data", data + "Other"},
      {"file in temporary folder", temp + "work/a.txt"},
      {"folder in temporary folder", temp + "work"},
  };
  for (const Case& c : allowed) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(qm::DeletePath(c.path));
    // symlink_status counts a link left dangling as still present, and lexically_normal drops the
    // trailing slash of RES1/.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(c.path).lexically_normal())));
    // A second delete fails once the path is gone.
    EXPECT_FALSE(qm::DeletePath(c.path)) << "already gone";
  }
  ExpectTree(dir_ + "/outside");
  // The roots themselves survive the deletes inside them.
  EXPECT_TRUE(fs::is_directory(resources));
  EXPECT_TRUE(fs::is_directory(temp));
}

}  // namespace

#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/test_support.h"

namespace {

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  const std::string dir = qmtest::MakeTempDir();
  const std::string path = dir + "/f.bin";
  qmtest::WriteFileBytes(path, "old");
  ASSERT_TRUE(qm::WriteFileAtomically(path, std::string("new\0x", 5)));
  EXPECT_EQ(qmtest::ReadFileBytes(path), std::string("new\0x", 5));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(AtomicFile, FailedRenameKeepsOldContent) {
  const std::string dir = qmtest::MakeTempDir();
  const std::string path = dir + "/f.bin";
  qmtest::WriteFileBytes(path, "old");
  qm::SetAtomicRenameFailureForTesting(true);
  EXPECT_FALSE(qm::WriteFileAtomically(path, "new"));
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_EQ(qmtest::ReadFileBytes(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A working copy is written over where it stands, ending where the new
// bytes end; what other names reach (a link, a second name) is not.
TEST(ScratchFile, IsWrittenInPlaceButNeverThroughAnotherName) {
  namespace fs = std::filesystem;
  const std::string dir = qmtest::MakeTempDir();
  const std::string path = dir + "/page.htm";
  const std::string other = dir + "/other.htm";
  enum { kPlain, kLink, kSecondName };
  for (const int kind : {kPlain, kLink, kSecondName}) {
    SCOPED_TRACE(kind);
    fs::remove(path);
    qmtest::WriteFileBytes(other, "someone else's file, longer than the page");
    if (kind == kPlain) qmtest::WriteFileBytes(path, "an older and longer page than the new one");
    if (kind == kLink) fs::create_symlink(other, path);
    if (kind == kSecondName) fs::create_hard_link(other, path);
    struct stat before {};
    ::lstat(path.c_str(), &before);
    ASSERT_TRUE(qm::WriteScratchFile(path, std::string("new\0page", 8)));
    EXPECT_EQ(qmtest::ReadFileBytes(path), std::string("new\0page", 8));
    EXPECT_FALSE(fs::is_symlink(path));
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, kind == kPlain);
    EXPECT_EQ(qmtest::ReadFileBytes(other), "someone else's file, longer than the page");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
  }
  EXPECT_FALSE(qm::WriteScratchFile(dir + "/no/such/page.htm", "x"));
}

TEST(AtomicFile, MissingFolderFails) {
  const std::string dir = qmtest::MakeTempDir();
  EXPECT_FALSE(qm::WriteFileAtomically(dir + "/no/such/f.bin", "x"));
}

TEST(AtomicFile, UserOnlyFileIsNeverOpenToOthers) {
  const std::string path = qmtest::MakeTempDir() + "/login.bin";
  qmtest::WriteFileBytes(path, "old");
  ::chmod(path.c_str(), 0644);
  qm::AtomicFileWriter writer(path);
  writer.SetUserOnly();
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(writer.Write("secret"));
  ASSERT_TRUE(writer.Commit());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(qmtest::ReadFileBytes(path), "secret");
}

// The process umask as the kernel reports it, without touching it.
int ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
  return -1;
}

// Writers run in many threads at once; none may open a moment in which
// another thread's new files or folders get no umask.
TEST(AtomicFile, WritingNeverChangesTheProcessUmask) {
  const int umaskBefore = ProcessUmask();
  if (umaskBefore < 0) GTEST_SKIP() << "/proc/self/status has no Umask line";
  const std::string dir = qmtest::MakeTempDir();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) qm::WriteFileAtomically(dir + "/f", "x");
    done = true;
  });
  int changed = 0;
  while (!done)
    if (ProcessUmask() != umaskBefore) ++changed;
  writer.join();
  EXPECT_EQ(changed, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~static_cast<unsigned>(umaskBefore));
}

// A file made private stays private, and one shared stays shared, whatever
// the process's umask would give a new file.
TEST(AtomicFile, ReplacedFileKeepsItsMode) {
  const std::string path = qmtest::MakeTempDir() + "/f.xml";
  for (const mode_t mode : {0600, 0640, 0644, 0666, 0400}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(path);
    qmtest::WriteFileBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(qm::WriteFileAtomically(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(qmtest::ReadFileBytes(path), "new");
  }
}

}  // namespace

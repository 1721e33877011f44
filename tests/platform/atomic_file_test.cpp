#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(AtomicFile, MissingFolderFails) {
  const std::string dir = qmtest::MakeTempDir();
  EXPECT_FALSE(qm::WriteFileAtomically(dir + "/no/such/f.bin", "x"));
}

}  // namespace

// One program per data folder, with real processes: a later start brings the
// folder's program to the front, a program that does not answer refuses it,
// and a killed one leaves the folder free.
#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QEventLoop>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/test_support.h"
#include "platform/paths.h"

namespace {

const char* kTest = "SingleInstance.ALaterStartHandsOverOrIsRefused";

// In a child: claims the shared data folder, then answers later starts
// ("answering"), never serves them ("mute") or is killed ("killed").
void ChildRun(const std::string& role) {
  setenv("XDG_DATA_HOME", std::getenv("QM_SHARED_DATA"), 1);
  setenv("TMPDIR", std::getenv("QM_SHARED_TMP"), 1);
  QEventLoop loop;
  const TDataFolderClaim claim = ClaimDataFolder([&] {
    std::cout << "brought to front" << std::endl;
    loop.quit();
  });
  std::cout << "claimed " << static_cast<int>(claim) << std::endl;
  if (role == "killed") raise(SIGKILL);
  if (role == "answering") loop.exec();
  std::string line;
  if (role == "mute" || role == "ending") std::getline(std::cin, line);
  // "ending": a run that exits without giving anything up itself (the test
  // program's own end skips the static objects' destruction).
  if (role == "ending") std::exit(0);
  ReleaseDataFolder();
}

TEST(SingleInstance, ALaterStartHandsOverOrIsRefused) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const auto child = [](const std::string& role) {
    return std::vector<std::string>{"QM_CLAIM_ROLE=" + role,
                                    std::string("QM_SHARED_DATA=") + std::getenv("XDG_DATA_HOME"),
                                    std::string("QM_SHARED_TMP=") + std::getenv("TMPDIR")};
  };
  const std::string taken = std::to_string(static_cast<int>(TDataFolderClaim::Taken));
  {
    SCOPED_TRACE("the folder's program answers");
    qmtest::TTestChild first(kTest, child("answering"));
    ASSERT_EQ(first.ReadLine("claimed "), taken);
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::HandedOver);
    EXPECT_EQ(first.ReadLine("brought "), "to front");
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Ended, it leaves the folder to the next start.
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
  }
  {
    SCOPED_TRACE("the folder's program is killed");
    qmtest::TTestChild first(kTest, child("killed"));
    ASSERT_EQ(first.ReadLine("claimed "), taken);
    const int status = first.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
  }
  {
    SCOPED_TRACE("the folder's program does not answer");
    qmtest::TTestChild first(kTest, child("mute"));
    ASSERT_EQ(first.ReadLine("claimed "), taken);
    EXPECT_EQ(ClaimDataFolder(nullptr, 500), TDataFolderClaim::Refused);
    first.CloseInput();
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
  }
}

// The claim holds whatever becomes of a file in the folder while the
// folder's program runs: a user deleting "a stale lock", or something else
// in its place.
TEST(SingleInstance, TheClaimHoldsWhateverIsPutInPlaceOfALockFile) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const std::string lockFile = qm::DataFolderPath() + "Quillmere.lock";
  enum { kDeleted, kFolder, kDanglingLink };
  for (const int change : {kDeleted, kFolder, kDanglingLink}) {
    SCOPED_TRACE(change);
    // A program that does not answer: whatever the claim gives, ending its
    // input ends it.
    qmtest::TTestChild first(
        "SingleInstance.TheClaimHoldsWhateverIsPutInPlaceOfALockFile",
        {"QM_CLAIM_ROLE=mute", std::string("QM_SHARED_DATA=") + std::getenv("XDG_DATA_HOME"),
         std::string("QM_SHARED_TMP=") + std::getenv("TMPDIR")});
    ASSERT_EQ(first.ReadLine("claimed "), std::to_string(static_cast<int>(TDataFolderClaim::Taken)));
    std::filesystem::remove_all(lockFile);
    if (change == kFolder) std::filesystem::create_directory(lockFile);
    if (change == kDanglingLink) std::filesystem::create_symlink(lockFile + ".gone", lockFile);
    EXPECT_EQ(ClaimDataFolder(nullptr, 300), TDataFolderClaim::Refused);
    ReleaseDataFolder();
    first.CloseInput();
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
    std::filesystem::remove_all(lockFile);
  }
}

// A data folder that cannot be locked ends the start with the system's
// reason, not with a second program on it.
TEST(SingleInstance, AFolderThatCannotBeLockedFailsTheClaimWithItsReason) {
  std::string folder = qm::DataFolderPath();
  if (folder.back() == '/') folder.pop_back();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  qmtest::WriteFileBytes(folder, "not a folder");
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Failed);
  EXPECT_EQ(DataFolderClaimError(), std::strerror(ENOTDIR));
  std::filesystem::remove(folder);
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
  ReleaseDataFolder();
}

// A run leaves no socket behind in the temporary folder, also when it ends
// without giving its claim up.
TEST(SingleInstance, TheSocketGoesWithTheRun) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const auto sockets = [] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("TMPDIR")))
      count += entry.path().filename().string().rfind("quillmere-", 0) == 0;
    return count;
  };
  ASSERT_EQ(sockets(), 0);
  qmtest::TTestChild run(
      "SingleInstance.TheSocketGoesWithTheRun",
      {"QM_CLAIM_ROLE=ending", std::string("QM_SHARED_DATA=") + std::getenv("XDG_DATA_HOME"),
       std::string("QM_SHARED_TMP=") + std::getenv("TMPDIR")});
  ASSERT_EQ(run.ReadLine("claimed "), std::to_string(static_cast<int>(TDataFolderClaim::Taken)));
  EXPECT_EQ(sockets(), 1);
  run.CloseInput();
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(sockets(), 0);
}

}  // namespace

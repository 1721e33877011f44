// What a run ended by SIGKILL leaves in the temporary folder and beside an
// archive it was writing is removed by the next run's sweep, while a run
// still at work keeps its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

#include "common/test_support.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

const char* kTest = "KilledRunLeftovers.AreSweptAndARunAtWorkKeepsItsOwn";

std::vector<std::string> ChildEnvironment(const std::string& role, const std::string& sharedTmp,
                                          const std::string& target) {
  return {"QM_LEFTOVER_ROLE=" + role, "QM_SHARED_TMP=" + sharedTmp, "QM_TARGET_FOLDER=" + target};
}

// In a child: a run that has its temporary folder with a recorded login in
// it and an archive half written beside its target; then it is killed, or
// it waits until its input ends.
void ChildRun(const std::string& role) {
  setenv("TMPDIR", std::getenv("QM_SHARED_TMP"), 1);
  const std::string folder = qm::PrivateTempFolderPath();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(qm::WriteFileAtomically(folder + "authorization.data", "secret", nullptr, 0600));
  qm::AtomicFileWriter archive(std::string(std::getenv("QM_TARGET_FOLDER")) + "/" + role + ".qlm");
  ASSERT_TRUE(archive.Open() && archive.Write(std::string(100000, 'a')));
  std::cout << "folder " << folder << std::endl;
  if (role == "killed") raise(SIGKILL);
  std::string line;
  std::getline(std::cin, line);  // until the parent closes the pipe
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

TEST(KilledRunLeftovers, AreSweptAndARunAtWorkKeepsItsOwn) {
  if (const char* role = std::getenv("QM_LEFTOVER_ROLE")) return ChildRun(role);

  const std::string shared = qmtest::MakeTempDir("shared_tmp");
  const std::string target = qmtest::MakeTempDir("target");
  fs::create_directories(shared + "/quillmere.Old123");  // an older version's: no lock
  fs::create_directories(shared + "/other.abcdef");
  qmtest::WriteFileBytes(target + "/notes.txt.tmp.abc123", "someone else's");

  qmtest::TTestChild live(kTest, ChildEnvironment("live", shared, target));
  ASSERT_TRUE(live.Started());
  const std::string liveFolder = live.ReadLine("folder ");
  qmtest::TTestChild killed(kTest, ChildEnvironment("killed", shared, target));
  ASSERT_TRUE(killed.Started());
  const std::string killedFolder = killed.ReadLine("folder ");
  const int status = killed.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_FALSE(liveFolder.empty());
  ASSERT_FALSE(killedFolder.empty());
  ASSERT_TRUE(fs::exists(killedFolder + "authorization.data"));
  EXPECT_EQ(Names(target).size(), 3u);  // both half archives and the stranger

  // The next run's start.
  const std::string ownTmp = std::getenv("TMPDIR");
  setenv("TMPDIR", shared.c_str(), 1);
  EXPECT_EQ(qm::RemoveStalePrivateTempFolders(), 1);
  setenv("TMPDIR", ownTmp.c_str(), 1);
  EXPECT_FALSE(fs::exists(killedFolder));
  EXPECT_TRUE(fs::exists(liveFolder + "authorization.data"));
  EXPECT_TRUE(fs::exists(shared + "/quillmere.Old123"));
  EXPECT_TRUE(fs::exists(shared + "/other.abcdef"));

  // The next export to that folder.
  const auto archives = [](std::string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".qlm";
  };
  EXPECT_EQ(qm::RemoveStaleTemporaryFiles(target, archives), 1);
  const std::set<std::string> left = Names(target);
  EXPECT_EQ(left.size(), 2u);
  EXPECT_TRUE(left.count("notes.txt.tmp.abc123"));
  for (const std::string& name : left) EXPECT_EQ(name.rfind("killed", 0), std::string::npos) << name;

  live.CloseInput();
  const int liveStatus = live.Wait();
  EXPECT_TRUE(WIFEXITED(liveStatus) && WEXITSTATUS(liveStatus) == 0);
  EXPECT_FALSE(fs::exists(liveFolder));  // removed at its end
}

// Another run's sweep at the very moment this run's folder gets its lock
// file finds the folder held and leaves it.
TEST(PrivateTempFolder, ASweepWhileTheFolderIsMadeLeavesIt) {
  qm::RemovePrivateTempFolder();
  int removed = -1;
  qm::SetTempFolderLockHookForTesting(
      [&](const std::string&) { removed = qm::RemoveStalePrivateTempFolders(); });
  const std::string folder = qm::PrivateTempFolderPath();
  qm::SetTempFolderLockHookForTesting(nullptr);
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(folder + ".owner-lock"));
  EXPECT_EQ(qm::RemoveStalePrivateTempFolders(), 0);
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace

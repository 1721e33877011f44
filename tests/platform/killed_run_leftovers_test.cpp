// What a run ended by SIGKILL leaves in the temporary folder and beside an
// archive it was writing is removed by the next run's sweep, while a run
// still at work keeps its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "common/test_support.h"
#include "platform/atomic_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"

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

// Entries of the folder whose names begin with the prefix.
std::vector<std::string> Starting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& name : Names(folder))
    if (name.rfind(prefix, 0) == 0) out.push_back(folder + "/" + name);
  return out;
}

size_t FileCount(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

// Polls the disk until the condition holds, a minute at most.
template <class Done>
bool Eventually(Done done) {
  for (int i = 0; i < 60000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// A killed run's folder of many files: its lock file free.
std::string PlantKilledRun(const std::string& tmp, const std::string& name, int files) {
  const std::string work = tmp + "/" + name + "/QLM1/RES1/LocalTopics3/";
  fs::create_directories(work);
  qmtest::WriteFileBytes(tmp + "/" + name + "/.owner-lock", "");
  for (int i = 0; i < files; ++i) qmtest::WriteFileBytes(work + std::to_string(i) + ".xml", "<Topic/>");
  return tmp + "/" + name;
}

int SweepIn(const std::string& tmp) {
  const std::string own = std::getenv("TMPDIR");
  setenv("TMPDIR", tmp.c_str(), 1);
  const int removed = qm::RemoveStalePrivateTempFolders();
  setenv("TMPDIR", own.c_str(), 1);
  return removed;
}

// The start's sweep takes a killed run's folder away under another name at
// once and deletes it in a worker, so the caller never waits for its files.
// The program's end stops that worker; the next sweep removes the rest.
TEST(KilledRunLeftovers, AreTakenAwayAtOnceAndDeletedByAWorker) {
  const std::string tmp = qmtest::MakeTempDir("sweep_tmp");
  const std::string killed = PlantKilledRun(tmp, "quillmere.Kil123", 300);
  // One that a run's end left half deleted.
  fs::create_directories(tmp + "/quillmere-stale.Hal456/QLM1");
  qmtest::WriteFileBytes(tmp + "/quillmere-stale.Hal456/QLM1/export.qlm", "half");

  // Holds the removal until released or told to stop; one run in the
  // caller's own thread is only noted, as it could never be released.
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  bool inCaller = false;
  bool release = false;
  qm::SetStaleFolderRemovalHookForTesting([&](const std::string&) {
    std::unique_lock<std::mutex> hold(lock);
    ++entered;
    changed.notify_all();
    if (std::this_thread::get_id() == caller) {
      inCaller = true;
      return;
    }
    for (int i = 0; i < 60000 && !release && !qm::CurrentThreadTerminated(); ++i)
      changed.wait_for(hold, std::chrono::milliseconds(1));
  });
  const auto enteredOnce = [&](int times) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::minutes(1), [&] { return entered >= times; });
  };
  const auto asideFiles = [&] {
    size_t n = 0;
    for (const std::string& folder : Starting(tmp, "quillmere-stale.")) n += FileCount(folder);
    return n;
  };

  EXPECT_EQ(SweepIn(tmp), 1);
  ASSERT_TRUE(enteredOnce(1));
  EXPECT_FALSE(inCaller);
  EXPECT_FALSE(fs::exists(killed));
  // Its files (and its lock file) are still there, under the name taken.
  EXPECT_EQ(Starting(tmp, "quillmere-stale.").size(), 2u);
  EXPECT_EQ(asideFiles(), 300u + 1 + 1);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  EXPECT_TRUE(Eventually([&] { return Starting(tmp, "quillmere").empty(); }));

  // The program's end stops the worker before its next entry; the rest
  // waits for the next start.
  int before = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    release = false;
    before = entered;
  }
  PlantKilledRun(tmp, "quillmere.Kil789", 300);
  EXPECT_EQ(SweepIn(tmp), 1);
  ASSERT_TRUE(enteredOnce(before + 1));
  qm::TerminateThreads();
  EXPECT_TRUE(Eventually([] { return qm::RunningThreadCount() == 0; }));
  qm::ReopenAfterShutdown();
  EXPECT_FALSE(inCaller);
  EXPECT_EQ(asideFiles(), 300u + 1);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  EXPECT_EQ(SweepIn(tmp), 0);
  EXPECT_TRUE(Eventually([&] { return Starting(tmp, "quillmere").empty(); }));
  qm::SetStaleFolderRemovalHookForTesting(nullptr);
}

}  // namespace

// Synchronisations of many resources killed (SIGKILL) at random instants in a
// child process: whatever instant it was, every store loads, every entry
// reads, every topic a finished event reported is stored, and the topics the
// user had read come back read, never new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/thread.h"
#include "store/topic_file_name.h"
#include "store/topics_input_output.h"
#include "sync/resource_synchronization.h"
#include "tests/common/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kResources = 15;
constexpr int kKnown = 60;
constexpr int kNewPerRound = 60;

std::string ResourceId(int r) { return "RES" + std::to_string(r); }

TDocumentItem Item(const std::string& name) {
  TDocumentItem item;
  item.URL = "viewtopic.php?t=" + name;
  item.InfoFieldStrings = {{name, "0A1B2C3D"}};
  return item;
}

// The key a ready-items run gives the item: no URL part is common to a page
// whose items all differ in their value, but the path before "?" is.
std::string KeyOf(const std::string& name) { return "_#_" + name + "_#_" + name + "_#_"; }

std::string KnownName(int r, int i) { return "known-" + std::to_string(r) + "-" + std::to_string(i); }
std::string NewName(int r, int round, int i) {
  return "new-" + std::to_string(r) + "-" + std::to_string(round) + "-" + std::to_string(i);
}

// A page of the round: new topics interleaved with the known ones in reverse
// store order, so met topics move and new ones go in between.
std::vector<TDocumentItem> RoundItems(int r, int round) {
  std::vector<TDocumentItem> items;
  for (int i = 0; i < std::max(kKnown, kNewPerRound); ++i) {
    if (i < kNewPerRound) items.push_back(Item(NewName(r, round, i)));
    if (i < kKnown) items.push_back(Item(KnownName(r, kKnown - 1 - i)));
  }
  return items;
}

struct TChildResult {
  int Status = -1;  // raw wait status
  bool Killed = false;
  int FlushSteps = 0;                  // steps of the saves' flushes that the child went through
  std::chrono::microseconds Round{0};  // from the runs' start to the last one's end
  std::set<int> Finished;              // resources whose finished event reported success
};

// Runs this program's child test for one round; kills it after `killAfter`
// once it reported that its runs started (never when negative). With a
// flush step, the child counts the steps of its saves' flushes and stops at
// that one (never at 0), where it is killed.
TChildResult RunChild(const std::string& resources, int round, std::chrono::microseconds killAfter,
                      int flushStep = -1) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=SynchronizationKill.DISABLED_ChildRuns"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("QM_KILL_CHILD_RESOURCES=" + resources);
  env.push_back("QM_KILL_CHILD_ROUND=" + std::to_string(round));
  if (flushStep >= 0) env.push_back("QM_KILL_CHILD_FLUSH_STEP=" + std::to_string(flushStep));
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  TChildResult result;
  std::string text;
  bool started = false;
  char buffer[4096];
  std::chrono::steady_clock::time_point startedAt, finishedAt;
  size_t finishedSeen = 0;
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (finishedSeen < static_cast<size_t>(kResources)) {
      finishedSeen = 0;
      for (size_t at = 0; (at = text.find("FINISHED ", at)) != std::string::npos; ++at) ++finishedSeen;
      if (finishedSeen >= static_cast<size_t>(kResources)) finishedAt = std::chrono::steady_clock::now();
    }
    if (flushStep > 0 && !result.Killed && text.find("FLUSHING\n") != std::string::npos)
      result.Killed = kill(pid, SIGKILL) == 0;
    if (!started && text.find("STARTED\n") != std::string::npos) {
      started = true;
      startedAt = std::chrono::steady_clock::now();
      if (killAfter.count() >= 0) {
        std::this_thread::sleep_for(killAfter);
        result.Killed = kill(pid, SIGKILL) == 0;
      }
    }
  }
  close(out[0]);
  waitpid(pid, &result.Status, 0);
  if (started && finishedSeen >= static_cast<size_t>(kResources))
    result.Round = std::chrono::duration_cast<std::chrono::microseconds>(finishedAt - startedAt);
  result.Killed = result.Killed && WIFSIGNALED(result.Status);
  const size_t steps = text.find("FLUSH STEPS ");
  if (steps != std::string::npos) result.FlushSteps = std::atoi(text.c_str() + steps + 12);
  size_t at = 0;
  int r = 0, status = 0;
  while ((at = text.find("FINISHED ", at)) != std::string::npos) {
    if (std::sscanf(text.c_str() + at, "FINISHED %d %d", &r, &status) == 2 && status == SyncStatusDone)
      result.Finished.insert(r);
    ++at;
  }
  return result;
}

void PrepareResource(const std::string& resources, int r) {
  const std::string folder = resources + ResourceId(r) + "/";
  fs::create_directories(folder);
  TTopicsInputOutput store(folder);
  for (int i = 0; i < kKnown; ++i) {
    TResourceTopic topic;
    topic.Key = KeyOf(KnownName(r, i));
    topic.DocumentItem = Item(KnownName(r, i));
    topic.FullTopicURL = "http://forum.example/" + topic.DocumentItem.URL;
    topic.TopicFlags = TopicFlagRead;
    topic.FavoriteTopic = i % 2 == 0;
    topic.LastVisitedURL = "http://forum.example/last/" + std::to_string(i);
    store.AddTopic(-1, topic);
  }
}

std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (qm::IsAtomicWriterTemporaryName(it->path().filename().string())) found.push_back(it->path().string());
  return found;
}

// What must hold after any instant of any round up to `round`.
void CheckStores(const std::string& resources, int round, const TChildResult& child) {
  for (int r = 0; r < kResources; ++r) {
    SCOPED_TRACE("resource " + std::to_string(r) + ", round " + std::to_string(round));
    const std::string folder = resources + ResourceId(r) + "/";
    std::map<std::string, TResourceTopic> stored;
    std::set<std::string> named;
    {
      TTopicsInputOutput store(folder);  // throws when the index does not load
      for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
        TResourceTopic topic;
        EXPECT_TRUE(store.ReadTopic(key, topic)) << "unreadable entry " << key;
        EXPECT_TRUE(stored.emplace(key, topic).second) << "key stored twice " << key;
        int position;
        std::string file;
        store.FileNameOfKey(key, position, file);
        named.insert(file);
      }
    }
    // The store's own sweep has run with the opening above: no temporary
    // file and no topic file that the index does not name is left.
    EXPECT_EQ(TemporaryFiles(folder + "LocalTopics3/"), std::vector<std::string>());
    for (const auto& entry : fs::directory_iterator(folder + "LocalTopics3/")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(!IsTopicFileName(name) || named.count(name)) << "file no entry names: " << name;
    }
    for (int i = 0; i < kKnown; ++i) {
      const auto it = stored.find(KeyOf(KnownName(r, i)));
      ASSERT_NE(it, stored.end()) << "known topic lost: " << KnownName(r, i);
      EXPECT_EQ(it->second.TopicFlags, TopicFlagRead) << KnownName(r, i);
      EXPECT_EQ(it->second.FavoriteTopic, i % 2 == 0) << KnownName(r, i);
      EXPECT_EQ(it->second.LastVisitedURL, "http://forum.example/last/" + std::to_string(i));
    }
    if (child.Finished.count(r)) {
      for (int i = 0; i < kNewPerRound; ++i)
        EXPECT_EQ(stored.count(KeyOf(NewName(r, round, i))), 1u) << "reported topic missing";
    }
  }
}

}  // namespace

TEST(SynchronizationKill, EveryStoreSurvivesAKillAtAnyInstant) {
  const std::string resources = qmtest::MakeTempDir("kill") + "/Resources/";
  for (int r = 0; r < kResources; ++r) PrepareResource(resources, r);

  // A round left to its end tells how long its runs take, from their start
  // to the last one's end; the kills fall within that time.
  const TChildResult whole = RunChild(resources, 0, std::chrono::microseconds(-1));
  const std::chrono::microseconds span = whole.Round;
  ASSERT_TRUE(WIFEXITED(whole.Status) && WEXITSTATUS(whole.Status) == 0);
  ASSERT_EQ(whole.Finished.size(), static_cast<size_t>(kResources));
  CheckStores(resources, 0, whole);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> instant(0, std::max<int64_t>(1, span.count()));
  int kills = 0;
  for (int round = 1; round <= 16 && !HasFatalFailure(); ++round) {
    const TChildResult child = RunChild(resources, round, std::chrono::microseconds(instant(random)));
    kills += child.Killed;
    CheckStores(resources, round, child);
  }
  // Instants past a round's end kill nothing; most fall within it.
  EXPECT_GT(kills, 0);
}

// Kills amid the saves' flushes, at a step chosen at random among all the
// steps of a round: between the flushes of a page's files, after their
// renames, after the folder's flush.
TEST(SynchronizationKill, EveryStoreSurvivesAKillAmidItsFlush) {
  const std::string resources = qmtest::MakeTempDir("kill-flush") + "/Resources/";
  for (int r = 0; r < kResources; ++r) PrepareResource(resources, r);
  // The first round also rewrites every prepared topic; the second counts
  // the steps each further round goes through.
  TChildResult whole;
  for (int round = 0; round < 2; ++round) {
    whole = RunChild(resources, round, std::chrono::microseconds(-1), 0);
    ASSERT_TRUE(WIFEXITED(whole.Status) && WEXITSTATUS(whole.Status) == 0);
    ASSERT_GT(whole.FlushSteps, 0);
    CheckStores(resources, round, whole);
  }

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> step(1, whole.FlushSteps);
  int kills = 0;
  for (int round = 2; round <= 13 && !HasFatalFailure(); ++round) {
    const TChildResult child = RunChild(resources, round, std::chrono::microseconds(-1), step(random));
    kills += child.Killed;
    CheckStores(resources, round, child);
  }
  // Every round after the first goes through about as many steps.
  EXPECT_GE(kills, 10);
}

namespace {

std::atomic<int> g_flushSteps{0};
int g_stopAtFlushStep = 0;

// Stops the flushing thread for good at the chosen step: the parent kills
// the child on reading that it got there.
void CountFlushStep() {
  if (++g_flushSteps != g_stopAtFlushStep) return;
  std::printf("FLUSHING\n");
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

// The child's part: a round of synchronisations of every resource at once,
// reporting its start and each finished event on standard output.
TEST(SynchronizationKill, DISABLED_ChildRuns) {
  const char* resources = std::getenv("QM_KILL_CHILD_RESOURCES");
  const char* round = std::getenv("QM_KILL_CHILD_ROUND");
  ASSERT_TRUE(resources && round);
  const char* flushStep = std::getenv("QM_KILL_CHILD_FLUSH_STEP");
  if (flushStep) {
    g_stopAtFlushStep = std::atoi(flushStep);
    qm::SetBatchCommitStepHookForTesting(&CountFlushStep);
  }
  int finished = 0;
  for (int r = 0; r < kResources; ++r) {
    auto* run = new TResourceSynchronization(
        ResourceId(r), resources, RoundItems(r, std::atoi(round)),
        [r, &finished](TSynchronizationInfo info) {
          std::printf("FINISHED %d %d\n", r, info.Status);
          std::fflush(stdout);
          ++finished;
        },
        nullptr, nullptr);
    run->Resume();
  }
  std::printf("STARTED\n");
  std::fflush(stdout);
  while (finished < kResources) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (flushStep) {
    std::printf("FLUSH STEPS %d\n", g_flushSteps.load());
    std::fflush(stdout);
  }
}

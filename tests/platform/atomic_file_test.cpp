#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
    struct stat before = {};
    ::lstat(path.c_str(), &before);
    ASSERT_TRUE(qm::WriteScratchFile(path, std::string("new\0page", 8)));
    EXPECT_EQ(qmtest::ReadFileBytes(path), std::string("new\0page", 8));
    EXPECT_FALSE(fs::is_symlink(path));
    struct stat after = {};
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
  struct stat st = {};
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
  struct stat st = {};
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
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(qmtest::ReadFileBytes(path), "new");
  }
}

}  // namespace

namespace {

// What the batch's steps saw of the last file while it should be old.
std::string g_lastPath;
std::atomic<int> g_steps{0};
std::atomic<int> g_lastSeenNew{0};

void CheckLastStillOld() {
  ++g_steps;
  if (qmtest::ReadFileBytes(g_lastPath) != "old") ++g_lastSeenNew;
}

std::vector<std::string> TemporaryFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (qm::IsAtomicWriterTemporaryName(entry.path().filename().string()))
      found.push_back(entry.path().filename().string());
  return found;
}

}  // namespace

// The file that names the others is renamed only after every step that
// makes them durable, though their flushes run on other threads.
TEST(AtomicFileBatch, TheLastFileIsRenamedOnlyAfterEveryOtherFileIsFlushed) {
  struct Case {
    int created, replaced;
  };
  for (const Case c : {Case{60, 0}, Case{0, 40}, Case{30, 30}, Case{1, 0}}) {
    SCOPED_TRACE(std::to_string(c.created) + " new, " + std::to_string(c.replaced) + " replaced");
    const std::string dir = qmtest::MakeTempDir("batch");
    g_lastPath = dir + "/index";
    qmtest::WriteFileBytes(g_lastPath, "old");
    for (int i = 0; i < c.replaced; ++i) qmtest::WriteFileBytes(dir + "/r" + std::to_string(i), "old");
    qm::AtomicFileBatch batch(dir);
    for (int i = 0; i < c.created; ++i) ASSERT_TRUE(batch.AddNew("n" + std::to_string(i), "new"));
    for (int i = 0; i < c.replaced; ++i) ASSERT_TRUE(batch.Add("r" + std::to_string(i), "new"));
    ASSERT_TRUE(batch.AddLast("index", "new"));
    g_steps = 0;
    g_lastSeenNew = 0;
    qm::SetBatchCommitStepHookForTesting(&CheckLastStillOld);
    const bool committed = batch.Commit();
    qm::SetBatchCommitStepHookForTesting(nullptr);
    ASSERT_TRUE(committed) << batch.ErrorText();
    EXPECT_EQ(g_lastSeenNew, 0);
    // A flush of each file and of the folder, the renames.
    EXPECT_EQ(g_steps, c.created + c.replaced + 3);
    EXPECT_EQ(qmtest::ReadFileBytes(g_lastPath), "new");
    for (int i = 0; i < c.created; ++i)
      EXPECT_EQ(qmtest::ReadFileBytes(dir + "/n" + std::to_string(i)), "new");
    for (int i = 0; i < c.replaced; ++i)
      EXPECT_EQ(qmtest::ReadFileBytes(dir + "/r" + std::to_string(i)), "new");
    EXPECT_EQ(TemporaryFilesIn(dir), std::vector<std::string>());
  }
}

// A file of the batch that cannot be flushed fails the whole batch: its
// error names the file, the last file keeps its old content and nothing the
// batch wrote is left.
TEST(AtomicFileBatch, AFileThatCannotBeFlushedFailsTheBatch) {
  const std::string dir = qmtest::MakeTempDir("batch");
  qmtest::WriteFileBytes(dir + "/index", "old");
  qm::AtomicFileBatch batch(dir);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(batch.AddNew("n" + std::to_string(i), "new"));
  ASSERT_TRUE(batch.AddLast("index", "new"));
  std::filesystem::remove(dir + "/n17");
  EXPECT_FALSE(batch.Commit());
  EXPECT_NE(batch.ErrorText().find("n17"), std::string::npos) << batch.ErrorText();
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "/index"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

namespace {

std::atomic<int> g_cutAfterSteps{0};
std::atomic<bool> g_cut{false};

void CutAfterSteps() {
  if (++g_steps >= g_cutAfterSteps) g_cut = true;
}

}  // namespace

// A cut commit stops flushing where it stands: no file is renamed, the old
// ones keep their content, nothing it wrote is left, and the cut counts as
// no failure of the disk's.
TEST(AtomicFileBatch, ACutCommitLeavesTheFolderAsItWas) {
  for (const int cutAfter : {0, 1, 30}) {
    SCOPED_TRACE("cut after " + std::to_string(cutAfter) + " flushes");
    const std::string dir = qmtest::MakeTempDir("cut");
    qmtest::WriteFileBytes(dir + "/index", "old");
    for (int i = 0; i < 20; ++i) qmtest::WriteFileBytes(dir + "/r" + std::to_string(i), "old");
    qm::AtomicFileBatch batch(dir);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(batch.AddNew("n" + std::to_string(i), "new"));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(batch.Add("r" + std::to_string(i), "new"));
    ASSERT_TRUE(batch.AddLast("index", "new"));
    g_steps = 0;
    g_cutAfterSteps = cutAfter;
    g_cut = cutAfter == 0;
    batch.CutWhen([] { return g_cut.load(); });
    const unsigned long failedBefore = qm::FailedWritesOnThisThread();
    qm::SetBatchCommitStepHookForTesting(&CutAfterSteps);
    const bool committed = batch.Commit();
    qm::SetBatchCommitStepHookForTesting(nullptr);
    EXPECT_FALSE(committed);
    EXPECT_EQ(qm::FailedWritesOnThisThread(), failedBefore);
    // Each flushing thread finishes the flush it has begun, no more.
    EXPECT_LT(g_steps.load(), cutAfter + 40);
    EXPECT_EQ(qmtest::ReadFileBytes(dir + "/index"), "old");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(qmtest::ReadFileBytes(dir + "/r" + std::to_string(i)), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 21);
  }
}

// The batches of runs at once share the threads that flush: each commits
// all of its own files.
TEST(AtomicFileBatch, BatchesAtOnceEachCommitAllTheirFiles) {
  constexpr int kBatches = 15, kFiles = 50;
  const std::string dir = qmtest::MakeTempDir("batches");
  std::vector<std::thread> runs;
  std::atomic<int> committed{0};
  for (int b = 0; b < kBatches; ++b) {
    const std::string folder = dir + "/" + std::to_string(b);
    std::filesystem::create_directory(folder);
    runs.emplace_back([folder, b, &committed] {
      qm::AtomicFileBatch batch(folder);
      bool added = true;
      for (int i = 0; i < kFiles; ++i)
        added = added && batch.AddNew("n" + std::to_string(i), std::to_string(b) + "/" + std::to_string(i));
      added = added && batch.AddLast("index", "index " + std::to_string(b));
      committed += added && batch.Commit();
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(committed, kBatches);
  for (int b = 0; b < kBatches; ++b) {
    const std::string folder = dir + "/" + std::to_string(b);
    EXPECT_EQ(qmtest::ReadFileBytes(folder + "/index"), "index " + std::to_string(b));
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(qmtest::ReadFileBytes(folder + "/n" + std::to_string(i)),
                std::to_string(b) + "/" + std::to_string(i));
    EXPECT_EQ(TemporaryFilesIn(folder), std::vector<std::string>());
  }
}

#pragma once
// Helpers shared by the test programs: private folders, files, real pages.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

// A fresh empty folder below the test process's private root (no trailing "/").
std::string MakeTempDir(const std::string& hint = "t");

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Puts an empty file in the folder's place (no trailing "/"), the folder
// kept aside; PutFolderBack undoes it.
void PutFileInPlaceOfFolder(const std::string& folder);
void PutFolderBack(const std::string& folder);

// Runs op on a thread of its own and tells whether it returned within a few
// seconds. A fifo that op is stuck opening is opened for writing afterwards,
// so op ends and the test fails instead of hanging.
bool ReturnsWithoutBlocking(const std::function<void()>& op, const std::string& fifo);

// For a fifo that the main thread might open: once `seconds` have passed, a
// reader stuck opening it gets a writer that comes and goes, so the reader
// ends with an end of file and the test fails instead of hanging.
class TFifoRescue {
 public:
  TFifoRescue(std::string fifo, int seconds);
  ~TFifoRescue();
  TFifoRescue(const TFifoRescue&) = delete;
  TFifoRescue& operator=(const TFifoRescue&) = delete;
  // Ends the watch; true when a reader had to be rescued.
  bool Stop();

 private:
  std::string fifo_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> rescued_{false};
  std::thread watch_;
};

// While it lives, no file of this process can grow: every write fails as on
// a full disk (root included).
class TNoRoomForFiles {
 public:
  TNoRoomForFiles();
  ~TNoRoomForFiles();
  TNoRoomForFiles(const TNoRoomForFiles&) = delete;
  TNoRoomForFiles& operator=(const TNoRoomForFiles&) = delete;
  bool Full() const { return full_; }

 private:
  unsigned long long oldLimit_ = 0;
  void (*oldSignal_)(int) = nullptr;
  bool full_ = false;
};

// This test program started again as a child running one test, with the
// given "NAME=value" entries in its environment, each in place of an
// inherited one of the same name; its input and output
// are pipes to this process. With `wrapper`, that command (found on the
// PATH) runs first with the child's command line as its last arguments.
class TTestChild {
 public:
  TTestChild(const std::string& test, const std::vector<std::string>& environment,
             const std::vector<std::string>& wrapper = {});
  ~TTestChild();
  TTestChild(const TTestChild&) = delete;
  TTestChild& operator=(const TTestChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // The rest of the first line of the child's output that starts with
  // prefix; "" when the output ends first.
  std::string ReadLine(const std::string& prefix);
  // The child's output from here to its end.
  std::string ReadRest();
  // Ends the child's input.
  void CloseInput();
  // Waits for the child's end; its status as waitpid gives it.
  int Wait();
  // Sends the signal to the child (not to what it started).
  void Kill(int signal);

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
  int in_ = -1;
};

// How many topic files the saved index of a resource's store names: how much
// of a page a run has put on the disk so far. 0 without an index.
size_t TopicsNamedByStoredIndex(const std::string& resourceFolder);

// Folder of the saved real forum pages, or "" when it is not beside the clone.
std::string SharedPagesDir();

// Folder of this tree's tests/ sources (for fixtures kept beside the tests).
std::string TestSourceDir();

}  // namespace qmtest

// Skips the current test when the real pages are not available.
#define QM_REQUIRE_SHARED_PAGES()                                                                       \
  do {                                                                                                  \
    if (qmtest::SharedPagesDir().empty()) GTEST_SKIP() << "../shared/pages not found beside the clone"; \
  } while (0)

/*
 * Gives the test programs private folders, whole-file reads and writes, a folder swapped for a
 * file, watchers that free a thread stuck opening a fifo, a zero file-size limit, and a copy of
 * the running test program started as a child process. TFifoRescue's watch thread and Stop share
 * stopping_ under lock_, and the condition variable wakes the thread when Stop sets it. TTestChild
 * talks to its child through two pipes. A test reads the child's output, then closes its input,
 * then waits; the destructor does the last two steps when the test does not.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace qmtest {

// The counter is shared by all hints and names that already exist are skipped, so the first call
// with "t" gives base/t_1 and a later call with "x" gives at least base/x_2.
std::string MakeTempDir(const std::string& hint) {
  static int counter = 0;
  const char* root = std::getenv("QM_TEST_ROOT");
  // Without QM_TEST_ROOT the folder lands in the system's temporary folder.
  fs::path base = root ? fs::path(root) : fs::temp_directory_path();
  fs::path dir;
  do {
    dir = base / (hint + "_" + std::to_string(++counter));
  } while (fs::exists(dir));
  fs::create_directories(dir);
  return dir.string();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// resourceFolder must end with "/" because the name is appended directly. A missing index leaves
// the stream empty, so nothing is found and the count is 0.
size_t TopicsNamedByStoredIndex(const std::string& resourceFolder) {
  std::ifstream in(resourceFolder + "LocalTopics3/index.xml", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string index = ss.str();
  size_t count = 0;
  // Each search resumes one byte past the last match, so every "FileName=" is counted once.
  for (size_t at = index.find("FileName="); at != std::string::npos; at = index.find("FileName=", at + 1))
    ++count;
  return count;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked only after writing, so both a failed open and a failed write
  // throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void PutFileInPlaceOfFolder(const std::string& folder) {
  // PutFolderBack relies on this ".aside" name, so the two calls must be paired on the same path.
  fs::rename(folder, folder + ".aside");
  WriteFileBytes(folder, "");
}

void PutFolderBack(const std::string& folder) {
  fs::remove(folder);
  fs::rename(folder + ".aside", folder);
}

bool ReturnsWithoutBlocking(const std::function<void()>& op, const std::string& fifo) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // The lambda captures op and done by reference, so the worker must be joined before this
  // function returns.
  std::thread worker([&] {
    op();
    done.set_value();
  });
  // The wait lasts 30 seconds.
  const bool returned = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) {
    // The reader waits for a writer; one that comes and goes gives it an end of file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // When op is stuck on something other than the fifo, this join keeps waiting.
  worker.join();
  return returned;
}

TFifoRescue::TFifoRescue(std::string fifo, int seconds) : fifo_(std::move(fifo)) {
  watch_ = std::thread([this, seconds] {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate form returns true when Stop came before the deadline, so no rescue is tried.
    if (wake_.wait_for(hold, std::chrono::seconds(seconds), [this] { return stopping_; })) return;
    // Opening for writing without waiting succeeds only while a reader holds the fifo open.
    while (!wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        // Set on any successful open, so it also reports a reader that would have found its writer
        // anyway.
        rescued_ = true;
        ::close(fd);
      }
    }
  });
}

TFifoRescue::~TFifoRescue() { Stop(); }

bool TFifoRescue::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // stopping_ is set under the lock so the waiting predicate cannot miss it between its check
    // and its sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  // A second Stop, including the destructor's, finds the thread joined and only returns rescued_.
  if (watch_.joinable()) watch_.join();
  return rescued_;
}

TNoRoomForFiles::TNoRoomForFiles() {
  rlimit limit{};
  // When the limit cannot be read, nothing changes and Full() stays false.
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  oldLimit_ = limit.rlim_cur;
  // A write beyond the limit would otherwise end the process.
  oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops to 0. The hard limit stays, so the destructor can raise the soft
  // limit back.
  limit.rlim_cur = 0;
  full_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TNoRoomForFiles::~TNoRoomForFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    limit.rlim_cur = static_cast<rlim_t>(oldLimit_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (oldSignal_) std::signal(SIGXFSZ, oldSignal_);
}

TTestChild::TTestChild(const std::string& test, const std::vector<std::string>& environment,
                       const std::vector<std::string>& wrapper) {
  int toChild[2], fromChild[2];
  // When either pipe fails the object stays unstarted, with pid_ at -1 and no streams.
  if (::pipe(toChild) != 0) return;
  if (::pipe(fromChild) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin and stdout become the pipe ends, and the parent's own ends are closed in the
  // child.
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  // An entry given replaces the inherited one of its name.
  const auto given = [&environment](const std::string& entry) {
    // The name keeps its "=", so "PATH=/bin" gives "PATH=" and matches a given "PATH=…" but not
    // "PATHX=…".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(environment.begin(), environment.end(),
                       [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!given(*e)) env.emplace_back(*e);
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The child is this same executable, limited by the gtest filter to the one test.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  std::vector<std::string> command = wrapper;
  command.push_back(self);
  command.push_back(filter);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  // posix_spawnp searches PATH for argv[0], which is the wrapper's first word or else this
  // executable's path.
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // out_ takes over the read end, and in_ keeps the write end until CloseInput.
  out_ = ::fdopen(fromChild[0], "r");
  in_ = toChild[1];
}

TTestChild::~TTestChild() {
  // The input is closed before waiting, so a child reading stdin sees an end of file and can
  // finish.
  CloseInput();
  if (pid_ > 0) Wait();
  if (out_) std::fclose(out_);
}

std::string TTestChild::ReadLine(const std::string& prefix) {
  char line[4096];
  // A line longer than 4095 bytes comes back in pieces, and each piece is matched on its own.
  // Lines that do not match are dropped.
  while (out_ && std::fgets(line, sizeof line, out_)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s.rfind(prefix, 0) == 0) return s.substr(prefix.size());
  }
  return {};
}

std::string TTestChild::ReadRest() {
  std::string rest;
  char block[4096];
  while (out_) {
    const size_t n = std::fread(block, 1, sizeof block, out_);
    // fread returns 0 only at end of file or on error, which normally means the child closed its
    // output.
    if (n == 0) break;
    rest.append(block, n);
  }
  return rest;
}

void TTestChild::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

int TTestChild::Wait() {
  int status = -1;
  // pid_ is cleared once the child is reaped, so a later Wait or Kill does nothing, and Wait then
  // returns -1.
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
  return status;
}

void TTestChild::Kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::string SharedPagesDir() {
  fs::path dir(QM_SHARED_PAGES_DIR);
  std::error_code ec;
  // canonical resolves links. Any filesystem error gives "".
  if (fs::is_directory(dir, ec)) return fs::canonical(dir, ec).string();
  return {};
}

// The path is fixed when the tests are built.
std::string TestSourceDir() { return QM_TEST_SOURCE_DIR; }

}  // namespace qmtest

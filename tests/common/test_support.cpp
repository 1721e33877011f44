#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

std::string MakeTempDir(const std::string& hint) {
  static int counter = 0;
  const char* root = std::getenv("QM_TEST_ROOT");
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

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool ReturnsWithoutBlocking(const std::function<void()>& op, const std::string& fifo) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    op();
    done.set_value();
  });
  const bool returned = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) {
    // The reader waits for a writer; one that comes and goes gives it an end of file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  worker.join();
  return returned;
}

TFifoRescue::TFifoRescue(std::string fifo, int seconds) : fifo_(std::move(fifo)) {
  watch_ = std::thread([this, seconds] {
    std::unique_lock<std::mutex> hold(lock_);
    if (wake_.wait_for(hold, std::chrono::seconds(seconds), [this] { return stopping_; })) return;
    // Opening for writing without waiting succeeds only while a reader holds the fifo open.
    while (!wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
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
    stopping_ = true;
  }
  wake_.notify_all();
  if (watch_.joinable()) watch_.join();
  return rescued_;
}

TNoRoomForFiles::TNoRoomForFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  oldLimit_ = limit.rlim_cur;
  // A write beyond the limit would otherwise end the process.
  oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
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

std::string SharedPagesDir() {
  fs::path dir(QM_SHARED_PAGES_DIR);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return fs::canonical(dir, ec).string();
  return {};
}

std::string TestSourceDir() { return QM_TEST_SOURCE_DIR; }

}  // namespace qmtest

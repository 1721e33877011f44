#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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

std::string SharedPagesDir() {
  fs::path dir(QM_SHARED_PAGES_DIR);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return fs::canonical(dir, ec).string();
  return {};
}

std::string TestSourceDir() { return QM_TEST_SOURCE_DIR; }

}  // namespace qmtest

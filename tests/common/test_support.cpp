#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

std::string SharedPagesDir() {
  fs::path dir(QM_SHARED_PAGES_DIR);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return fs::canonical(dir, ec).string();
  return {};
}

std::string TestSourceDir() { return QM_TEST_SOURCE_DIR; }

}  // namespace qmtest

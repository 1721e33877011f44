#include "test_process.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace qmtest {

std::string PrepareTestProcess() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qmtest.XXXXXX").string();
  char* root = mkdtemp(tmpl.data());
  if (!root) return {};
  const std::string r(root);
  // A test's own child processes keep its runtime folder, as two starts in
  // one session share theirs; a test program started from outside gets one
  // of its own, closed to others as a session's is.
  if (!std::getenv("QM_TEST_ROOT") || !std::getenv("XDG_RUNTIME_DIR")) {
    const std::string run = r + "/run";
    if (::mkdir(run.c_str(), 0700) != 0) return {};
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  for (const char* sub : {"config", "data", "tmp", "work"})
    std::filesystem::create_directories(r + "/" + sub);
  setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
  setenv("TMPDIR", (r + "/tmp").c_str(), 1);
  setenv("QM_TEST_ROOT", (r + "/work").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return r;
}

void FinishTestProcess(const std::string& root) {
  std::error_code ec;
  if (!std::getenv("QM_KEEP_TEST_ROOT")) std::filesystem::remove_all(root, ec);
}

}  // namespace qmtest

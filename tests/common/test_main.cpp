// Every test process gets its own configuration, data and temporary folders,
// so no test reads or writes the real user's profile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qmtest.XXXXXX").string();
  char* root = mkdtemp(tmpl.data());
  if (!root) return 2;
  const std::string r(root);
  for (const char* sub : {"config", "data", "tmp", "work"})
    std::filesystem::create_directories(r + "/" + sub);
  setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
  setenv("TMPDIR", (r + "/tmp").c_str(), 1);
  setenv("QM_TEST_ROOT", (r + "/work").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    QCoreApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  std::error_code ec;
  if (!std::getenv("QM_KEEP_TEST_ROOT")) std::filesystem::remove_all(r, ec);
  return rc;
}

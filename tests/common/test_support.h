#pragma once
// Helpers shared by the test programs: private folders, files, real pages.
#include <functional>
#include <string>

namespace qmtest {

// A fresh empty folder below the test process's private root (no trailing "/").
std::string MakeTempDir(const std::string& hint = "t");

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Runs op on a thread of its own and tells whether it returned within a few
// seconds. A fifo that op is stuck opening is opened for writing afterwards,
// so op ends and the test fails instead of hanging.
bool ReturnsWithoutBlocking(const std::function<void()>& op, const std::string& fifo);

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

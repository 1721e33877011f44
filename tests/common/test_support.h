#pragma once
// Helpers shared by the test programs: private folders, files, real pages.
#include <string>

namespace qmtest {

// A fresh empty folder below the test process's private root (no trailing "/").
std::string MakeTempDir(const std::string& hint = "t");

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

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

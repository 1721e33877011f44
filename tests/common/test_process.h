#pragma once
// Set-up shared by the test programs' mains: every test process gets its own
// configuration, data and temporary folders, so no test reads or writes the
// real user's profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qmtest {

// Makes the private root and points XDG_CONFIG_HOME, XDG_DATA_HOME, TMPDIR,
// XDG_RUNTIME_DIR (a child of a test keeps its parent's) and QM_TEST_ROOT
// below it; "" when it cannot be made.
std::string PrepareTestProcess();

// Removes the private root unless QM_KEEP_TEST_ROOT is set.
void FinishTestProcess(const std::string& root);

// Runs all tests inside an application object of the given Qt class. With
// `endAsTheProgram`, the process ends as the program's does once the tests
// (and the environments' tear-downs) are over: without the application
// object's destruction, which would shut the browser engine's threads down.
template <class Application>
int RunTestProgram(int argc, char** argv, bool endAsTheProgram = false) {
  const std::string root = PrepareTestProcess();
  if (root.empty()) return 2;
  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    Application app(argc, argv);
    rc = RUN_ALL_TESTS();
    if (endAsTheProgram) {
      FinishTestProcess(root);
      std::fflush(nullptr);
      ::_exit(rc);
    }
  }
  FinishTestProcess(root);
  return rc;
}

}  // namespace qmtest

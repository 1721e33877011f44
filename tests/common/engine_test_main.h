#pragma once
// The main of test programs that run the real browser engine on the offscreen
// platform, inside an application object of the given class.
#include <QCoreApplication>
#include <cstdlib>

#include "browser/browser_engine.h"
#include "common/test_process.h"

namespace qmtest {

// Closes the engine while the application still exists, as the program does.
class CloseEngineAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { qm::CloseBrowserEngine(); }
};

template <class Application>
int RunEngineTestProgram(int argc, char** argv) {
  // The engine's sandbox cannot start as root, which CI is.
  if (!std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // The engine's OpenGL contexts are shared; asked for before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ::testing::AddGlobalTestEnvironment(new CloseEngineAtEnd);
  return RunTestProgram<Application>(argc, argv, true);
}

}  // namespace qmtest

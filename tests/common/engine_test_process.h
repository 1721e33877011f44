#pragma once
// The mains of test programs that run the real browser engine: its shared
// OpenGL contexts asked for before the application exists, no sandbox
// (it cannot start as root, which CI is), and the engine closed before the
// application goes.
#include <QCoreApplication>
#include <cstdlib>

#include "browser/browser_engine.h"
#include "test_process.h"

namespace qmtest {

class CloseEngineAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { qm::CloseBrowserEngine(); }
};

template <class Application>
int RunEngineTestProgram(int argc, char** argv) {
  if (!std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ::testing::AddGlobalTestEnvironment(new CloseEngineAtEnd);
  return RunTestProgram<Application>(argc, argv);
}

}  // namespace qmtest

// The main of the browser's tests: the engine on the offscreen platform.
#include <QApplication>
#include <cstdlib>

#include "browser/browser_engine.h"
#include "common/test_process.h"

namespace {

// Closes the engine while the application still exists, as the program does.
class CloseEngineAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { qm::CloseBrowserEngine(); }
};

}  // namespace

int main(int argc, char** argv) {
  // The engine's sandbox cannot start as root, which CI is.
  if (!std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ::testing::AddGlobalTestEnvironment(new CloseEngineAtEnd);
  return qmtest::RunTestProgram<QApplication>(argc, argv);
}

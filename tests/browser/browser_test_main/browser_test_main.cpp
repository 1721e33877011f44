// The main of the browser's tests: the engine on the offscreen platform.
#include <QApplication>

#include "common/engine_test_process.h"

int main(int argc, char** argv) { return qmtest::RunEngineTestProgram<QApplication>(argc, argv); }

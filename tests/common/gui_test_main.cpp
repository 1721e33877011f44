// The main of test programs that need widgets: a QApplication on the
// offscreen platform.
#include <QApplication>

#include "test_process.h"

int main(int argc, char** argv) { return qmtest::RunTestProgram<QApplication>(argc, argv); }

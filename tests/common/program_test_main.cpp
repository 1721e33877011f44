// The main of test programs that run the program's windows: the program's own
// application object (which shows escaping exceptions) on the offscreen
// platform.
#include "test_process.h"
#include "ui/start_up.h"

int main(int argc, char** argv) { return qmtest::RunTestProgram<TApplication>(argc, argv); }

// The main of test programs that run the program's windows: the program's own
// application object (which shows escaping exceptions) on the offscreen
// platform, with the browser engine set up and closed as the program does.
#include "common/engine_test_main.h"
#include "ui/start_up.h"

int main(int argc, char** argv) { return qmtest::RunEngineTestProgram<TApplication>(argc, argv); }

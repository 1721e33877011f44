// The main of the resource pages' tests: the program's own application
// object with the browser engine on the offscreen platform.
#include "common/engine_test_main.h"
#include "ui/start_up.h"

int main(int argc, char** argv) { return qmtest::RunEngineTestProgram<TApplication>(argc, argv); }

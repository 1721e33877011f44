// The main of test programs that run the program's windows with the real
// browser engine, inside the program's own application object.
#include "engine_test_process.h"
#include "ui/start_up.h"

int main(int argc, char** argv) { return qmtest::RunEngineTestProgram<TApplication>(argc, argv); }

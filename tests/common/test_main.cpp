/*
 * Runs every test inside a QCoreApplication, with private per-process folders.
 */
#include <QCoreApplication>

#include "test_process.h"

int main(int argc, char** argv) { return qmtest::RunTestProgram<QCoreApplication>(argc, argv); }

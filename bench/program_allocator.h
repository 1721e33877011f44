#pragma once
// Every contender of a benchmark program, the references (gumbo, memchr) as
// much as the project's code, runs with the allocator set as the program's
// main() sets it; "--allocator=glibc" keeps glibc's own settings instead,
// to measure what the program's give. Takes the option out of argv and says
// which settings run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "recognition/html/thread_kept.h"

namespace benchallocator {

// True when the program's settings were made.
inline bool SetAllocatorAsTheProgram(int& argc, char** argv) {
  bool program = true;
  int kept = 0;
  for (int i = 0; i < argc; ++i)
    if (i > 0 && std::strcmp(argv[i], "--allocator=glibc") == 0)
      program = false;
    else
      argv[kept++] = argv[i];
  argc = kept;
  argv[argc] = nullptr;
  if (program) qm::SetProgramAllocator();
  std::printf("allocator: %s, for every contender of this program\n",
              program ? "the program's settings" : "glibc's defaults (--allocator=glibc)");
  std::fflush(stdout);
  return program;
}

// The main of a benchmark program that needs nothing more.
inline int Main(int argc, char** argv) {
  SetAllocatorAsTheProgram(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchallocator

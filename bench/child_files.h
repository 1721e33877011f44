// Small helpers shared by the benchmarks that run the whole program as a child:
// a monotonic clock and whole-file reads and writes of their reports.
#pragma once

#include <time.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace qm_bench {

inline int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qm_bench

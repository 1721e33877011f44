#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each one; extra arguments go to
# every benchmark program (for example --benchmark_filter=Tokenizer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_CORE_ONLY=ON -DQM_TESTS=OFF -DQM_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done

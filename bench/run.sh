#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each one; extra arguments go to
# every benchmark program (for example --benchmark_filter=Tokenizer).
# Without the core-only switch: the whole synchronisation's benchmark needs
# the synchronisation layer. Only the benchmarks are built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_CORE_ONLY=OFF -DQM_TESTS=OFF -DQM_BENCH=ON >/dev/null
targets=()
for src in bench/*.cpp; do targets+=("bench_$(basename "$src" .cpp)"); done
cmake --build build-bench -j "$(nproc)" --target "${targets[@]}"
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done

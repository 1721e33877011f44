#!/usr/bin/env bash
# The program's end, from the request to the process's exit, idle, with 15
# runs storing, with the first window filling 100,000 topics, with 5 pages
# of 100,000 rows parsed or recognised and with 15 downloads held by a
# silent server (and the CPU they cost), on the quiet disk and with each flush
# delayed (strace), this tree against an older commit in the same run:
#   bench/program-end.sh [REV] [--runs=N] [--only=TEXT]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-old/; without it only this tree runs. JOBS,
# BUILD_TYPE and BUILD_ARGS as bench/old-tree.sh says.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/old-tree.sh
. bench/old-tree.sh
bench_split_args "$@"
scripts/install-deps.sh
command -v strace >/dev/null || { echo "program-end: needs strace (Debian package strace)" >&2; exit 1; }
TARGET=bench_program_end_bench
bench_build . build-bench $TARGET
if [ -n "$REV" ]; then
  OLD="build-bench-old"
  bench_old_tree "$REV" $OLD program_end_bench.cpp
  # The old child starts and ends as the old tree's own main does: without
  # the program's allocator or EndProcess where that main had none.
  FLAGS=""
  grep -q SetProgramAllocator "$OLD/src/app/main.cpp" || FLAGS+=" -DQM_BENCH_NO_PROGRAM_ALLOCATOR"
  grep -q 'EndProcess(' "$OLD/src/app/main.cpp" || FLAGS+=" -DQM_BENCH_OLD_END"
  bench_build $OLD/src $OLD/build $TARGET "-DCMAKE_CXX_FLAGS=$FLAGS"
  ARGS+=("--old=$OLD/build/bench/$TARGET")
fi
build-bench/bench/$TARGET "${ARGS[@]}"

#!/usr/bin/env bash
# The program's end, from the request to the process's exit, idle, with 15
# runs storing, with the first window filling 100,000 topics, with 5 pages
# of 100,000 rows parsed or recognised and with 15 downloads held by a
# silent server (and the CPU they cost), on the quiet disk and with each flush
# delayed (strace), this tree against an older commit in the same run:
#   bench/program-end.sh [REV] [--runs=N] [--only=TEXT]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-old/; without it only this tree runs. JOBS caps
# the build's jobs (all cores without it); BUILD_TYPE names another build
# type than Release (both trees alike).
set -euo pipefail
cd "$(dirname "$0")/.."
REV=""
ARGS=()
for a in "$@"; do
  case "$a" in
    --*) ARGS+=("$a") ;;
    *) REV=$a ;;
  esac
done
scripts/install-deps.sh
command -v strace >/dev/null || { echo "program-end: needs strace (Debian package strace)" >&2; exit 1; }
build() {  # build SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DQM_TESTS=OFF -DQM_BENCH=ON "${@:3}" >/dev/null
  cmake --build "$2" -j "${JOBS:-$(nproc)}" --target bench_program_end_bench >/dev/null
}
build . build-bench
if [ -n "$REV" ]; then
  OLD=build-bench-old
  git worktree remove --force "$OLD/src" 2>/dev/null || true
  mkdir -p "$OLD"
  git worktree add --detach "$OLD/src" "$REV" >/dev/null
  trap 'git worktree remove --force "$OLD/src"' EXIT
  cp bench/program_end_bench.cpp bench/CMakeLists.txt "$OLD/src/bench/"
  # The old child starts and ends as the old tree's own main does: without
  # the program's allocator or EndProcess where that main had none.
  FLAGS=""
  grep -q SetProgramAllocator "$OLD/src/app/main.cpp" || FLAGS+=" -DQM_BENCH_NO_PROGRAM_ALLOCATOR"
  grep -q 'EndProcess(' "$OLD/src/app/main.cpp" || FLAGS+=" -DQM_BENCH_OLD_END"
  build "$OLD/src" "$OLD/build" "-DCMAKE_CXX_FLAGS=$FLAGS"
  ARGS+=("--old=$OLD/build/bench/bench_program_end_bench")
fi
build-bench/bench/bench_program_end_bench "${ARGS[@]}"

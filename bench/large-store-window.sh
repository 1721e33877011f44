#!/usr/bin/env bash
# The main window beside large topic stores: the main thread's longest gap
# while a 20,000-topic resource is removed, and the first event after the
# start with one and two 100,000-topic resources against a 400-topic one,
# this tree against an older commit in the same run, under Xvfb with openbox:
#   bench/large-store-window.sh [REV] [--runs=N] [--only=TEXT]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-old-window/. DISPLAY_NUMBER picks the X display
# (51 without it); JOBS caps the build's jobs (all cores without it);
# BUILD_ARGS are added to both configurations (with the arguments of an
# earlier build of the tree, the compiler cache serves the old build).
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
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "large-store-window: needs $tool (Debian packages xvfb, openbox)" >&2; exit 1; }
done
build() {  # build SOURCE_DIR BUILD_DIR
  # shellcheck disable=SC2086
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON ${BUILD_ARGS:-} >/dev/null
  cmake --build "$2" -j "${JOBS:-$(nproc)}" --target bench_large_store_window_bench >/dev/null
}
build . build-bench
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$REV" ]; then git worktree remove --force "$OLD/src" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -n "$REV" ]; then
  OLD=build-bench-old-window
  git worktree remove --force "$OLD/src" 2>/dev/null || true
  mkdir -p "$OLD"
  git worktree add --detach "$OLD/src" "$REV" >/dev/null
  cp bench/large_store_window_bench.cpp bench/CMakeLists.txt "$OLD/src/bench/"
  build "$OLD/src" "$OLD/src/build-bench"
  ARGS+=("--old=$OLD/src/build-bench/bench/bench_large_store_window_bench")
fi
export DISPLAY=":${DISPLAY_NUMBER:-51}"
Xvfb "$DISPLAY" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
openbox >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
QT_QPA_PLATFORM=xcb build-bench/bench/bench_large_store_window_bench "${ARGS[@]}"

#!/usr/bin/env bash
# The Latest Topics page filling 300, 2,000 and 20,000 topics of the past
# hour under a real X display (Xvfb with openbox): the time from the page's
# showing to the filled list and the main thread's longest gap, this tree
# against an older commit in the same run:
#   bench/latest-topics-gap.sh [REV] [--runs=N] [--rows=300,2000] [--end]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-gap-old/. XDISPLAY names the display to start
# (:50 without it); JOBS caps the build's jobs (all cores without it).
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
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "latest-topics-gap: needs $tool (Debian packages xvfb, openbox)" >&2; exit 1; }
done
build() {  # build SOURCE_DIR BUILD_DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON >/dev/null
  cmake --build "$2" -j "${JOBS:-$(nproc)}" --target bench_latest_topics_gap_bench >/dev/null
}
build . build-bench
OLD=build-bench-gap-old
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$REV" ]; then git worktree remove --force "$OLD/src" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -n "$REV" ]; then
  git worktree remove --force "$OLD/src" 2>/dev/null || true
  mkdir -p "$OLD"
  git worktree add --detach "$OLD/src" "$REV" >/dev/null
  cp bench/latest_topics_gap_bench.cpp bench/CMakeLists.txt "$OLD/src/bench/"
  build "$OLD/src" "$OLD/build"
  ARGS+=("--old=$OLD/build/bench/bench_latest_topics_gap_bench")
fi
export DISPLAY=${XDISPLAY:-:50}
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
unset QT_QPA_PLATFORM
build-bench/bench/bench_latest_topics_gap_bench "${ARGS[@]}"

#!/usr/bin/env bash
# The Search window over 20,000 topics that all match, under Xvfb with
# openbox: the time from "Search" to every hit shown and from "Stop" to the
# search's end, this tree against an older commit in the same run, and the
# store's own search bench (bench_search_bench) for its figure:
#   bench/search-window.sh [REV] [--runs=N] [--only=TEXT] [--topics=N]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-old-search/. DISPLAY_NUMBER picks the X display
# (53 without it); STORE_BENCH=0 leaves out bench_search_bench (it writes
# 100,000 topics first); JOBS, BUILD_TYPE and BUILD_ARGS as bench/old-tree.sh
# says.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/old-tree.sh
. bench/old-tree.sh
bench_split_args "$@"
TARGET=bench_search_window_bench
bench_both $TARGET build-bench-old-search search_window_bench.cpp
if [ "${STORE_BENCH:-1}" != 0 ]; then
  bench_build . build-bench bench_search_bench
  build-bench/bench/bench_search_bench --benchmark_filter=WholeSearch
fi
bench_start_x ":${DISPLAY_NUMBER:-53}" 1280x800x24
QT_QPA_PLATFORM=xcb build-bench/bench/$TARGET "${ARGS[@]}"

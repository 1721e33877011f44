#!/usr/bin/env bash
# The main window beside large topic stores: the main thread's longest gap
# while a 20,000-topic resource is removed, and the first event after the
# start with one and two 100,000-topic resources against a 400-topic one,
# this tree against an older commit in the same run, under Xvfb with openbox:
#   bench/large-store-window.sh [REV] [--runs=N] [--only=TEXT]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-old-window/. DISPLAY_NUMBER picks the X display
# (51 without it); JOBS, BUILD_TYPE and BUILD_ARGS as bench/old-tree.sh says
# (with the arguments of an earlier build of the tree, the compiler cache
# serves the old build).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/old-tree.sh
. bench/old-tree.sh
bench_split_args "$@"
scripts/install-deps.sh
TARGET=bench_large_store_window_bench
bench_both $TARGET build-bench-old-window large_store_window_bench.cpp
bench_start_x ":${DISPLAY_NUMBER:-51}" 1600x1200x24
QT_QPA_PLATFORM=xcb build-bench/bench/$TARGET "${ARGS[@]}"

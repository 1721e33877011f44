#!/usr/bin/env bash
# A resource's topic list filling 2,000, 20,000 and 100,000 topics under a
# real X display (Xvfb with openbox, the window maximized on 1920x1080),
# asked once the browser's view has painted a topic: the time from the
# request to the filled list and the main thread's longest gap, opened,
# switched to all topics and refreshed, this tree against an older commit in
# the same run:
#   bench/topic-list-gap.sh [REV] [--runs=N] [--rows=2000,20000] [--only=refreshed]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-list-old/. XDISPLAY names the display to start
# (:52 without it); JOBS, BUILD_TYPE and BUILD_ARGS as bench/old-tree.sh says.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/old-tree.sh
. bench/old-tree.sh
bench_split_args "$@"
TARGET=bench_topic_list_gap_bench
bench_both $TARGET build-bench-list-old topic_list_gap_bench.cpp
bench_start_x "${XDISPLAY:-:52}" 1920x1080x24
unset QT_QPA_PLATFORM
build-bench/bench/$TARGET "${ARGS[@]}"

#!/usr/bin/env bash
# The Latest Topics page filling 300, 2,000 and 20,000 topics of the past
# hour under a real X display (Xvfb with openbox, 1920x1080, the window
# maximized): the time from the page's showing to the filled list and the
# main thread's longest gap, this tree against an older commit in the same
# run:
#   bench/latest-topics-gap.sh [REV] [--runs=N] [--rows=300,2000] [--end]
# and instead, with --removal and --cancel, the removal of a 20,000-topic
# resource whose rows fill the list (the longest gap) and "Cancel" inside
# its read (the press to the fill's end):
#   bench/latest-topics-gap.sh [REV] [--runs=N] --removal --cancel
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-gap-old/. XDISPLAY names the display to start
# (:50 without it); JOBS, BUILD_TYPE and BUILD_ARGS as bench/old-tree.sh says.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/old-tree.sh
. bench/old-tree.sh
bench_split_args "$@"
TARGET=bench_latest_topics_gap_bench
bench_both $TARGET build-bench-gap-old latest_topics_gap_bench.cpp
bench_start_x "${XDISPLAY:-:50}" 1920x1080x24
unset QT_QPA_PLATFORM
build-bench/bench/$TARGET "${ARGS[@]}"

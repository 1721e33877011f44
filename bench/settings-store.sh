#!/usr/bin/env bash
# The settings file holding a 64 MiB value: a run's write of one value and
# the end's save, this tree against an older commit, each build's program
# run in turn, once for each kind of value (text, german, binary, or those
# --values=KIND,... names):
#   bench/settings-store.sh [REV] [--runs=N] [--values=KIND,...] [benchmark options]
# REV (a commit) is built with this tree's benchmark source in a worktree of
# its own under build-bench-old-settings/; without it only this tree runs. JOBS,
# BUILD_TYPE and BUILD_ARGS as bench/old-tree.sh says.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/old-tree.sh
. bench/old-tree.sh
bench_split_args "$@"
RUNS=1
VALUES=text,german,binary
OPTIONS=()
for a in "${ARGS[@]}"; do
  case "$a" in
    --runs=*) RUNS=${a#--runs=} ;;
    --values=*) VALUES=${a#--values=} ;;
    *) OPTIONS+=("$a") ;;
  esac
done
TARGET=bench_settings_store_bench
OLD="build-bench-old-settings"
bench_build . build-bench $TARGET
if [ -n "$REV" ]; then
  bench_old_tree "$REV" $OLD settings_store_bench.cpp
  bench_build $OLD/src $OLD/build $TARGET
fi
for run in $(seq "$RUNS"); do
  for value in ${VALUES//,/ }; do
    echo "== this tree, $value, run $run"
    build-bench/bench/$TARGET "--value=$value" "${OPTIONS[@]}"
    if [ -n "$REV" ]; then
      echo "== $REV, $value, run $run"
      $OLD/build/bench/$TARGET "--value=$value" "${OPTIONS[@]}"
    fi
  done
done

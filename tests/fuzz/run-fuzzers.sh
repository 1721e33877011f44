#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time (about 90 s in all)
# from its seed corpus in corpus/<name>/, with <name>.dict when present.
# Exits non-zero when a target crashes; the crashing input is kept in
# <build-dir>/fuzz-artifacts/.
set -uo pipefail
build=${1:?usage: run-fuzzers.sh <build-dir>}
here=$(cd "$(dirname "$0")" && pwd)
total_seconds=90

targets=()
for t in "$build"/tests/fuzz/fuzz_*; do
  [ -f "$t" ] && [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets in $build (they need clang and -DQM_FUZZ=ON)"
  exit 0
fi

per_target=$((total_seconds / ${#targets[@]}))
[ "$per_target" -ge 1 ] || per_target=1
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  name=${name#fuzz_}
  mkdir -p "$work/$name"
  args=(-max_total_time="$per_target" -timeout=10 -rss_limit_mb=2048 -max_len=4096
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  [ -f "$here/$name.dict" ] && args+=(-dict="$here/$name.dict")
  # The recognition is held to its memory bound on pages larger than the
  # other targets read.
  seeds=("$here/corpus/$name")
  if [ "$name" = recognition ]; then
    args+=(-rss_limit_mb=1024 -malloc_limit_mb=1024 -max_len=262144)
    seeds+=("$here/corpus/html")
  fi
  echo "== fuzz_$name for ${per_target}s"
  # New inputs go to the scratch folder first, so the seed corpus stays as written.
  if ! "$t" "${args[@]}" "$work/$name" "${seeds[@]}" 2>"$work/$name.log"; then
    tail -n 60 "$work/$name.log"
    echo "run-fuzzers: fuzz_$name failed; inputs in $artifacts"
    failed=1
  else
    grep -E "^stat::(number_of_executed_units|new_units_added)" "$work/$name.log" || true
  fi
done
exit $failed

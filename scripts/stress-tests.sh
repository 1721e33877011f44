#!/usr/bin/env bash
# Runs the tests on a machine made busy on purpose, to find tests that race the clock.
# Usage: scripts/stress-tests.sh [-r ROUNDS] [-b BUILD_DIR] [-R CTEST_REGEX]
#   -r  rounds of the whole selection (default 3)
#   -b  a configured and built test build (default build)
#   -R  a CTest name regex (default: every test)
# Starts 2 x nproc busy loops, runs `ctest -j nproc` with no retry for each round,
# stops the loops and prints each failing test with the number of rounds it failed.
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=3
BUILD=build
REGEX=""
while [ $# -gt 0 ]; do
  case "$1" in
    -r) ROUNDS=$2; shift 2 ;;
    -b) BUILD=$2; shift 2 ;;
    -R) REGEX=$2; shift 2 ;;
    *) echo "usage: $0 [-r ROUNDS] [-b BUILD_DIR] [-R CTEST_REGEX]" >&2; exit 2 ;;
  esac
done

JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1

# Each round's CTest output stays here for the failures' details.
LOGS=$BUILD/stress-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"
loops=()
stop_loops() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${loops[@]}" 2>/dev/null || true
  loops=()
}
trap stop_loops EXIT

for _ in $(seq $((2 * JOBS))); do
  (while :; do :; done) &
  loops+=($!)
done
echo "stress: ${#loops[@]} busy loops on $JOBS cores, $ROUNDS round(s)"

select=()
[ -n "$REGEX" ] && select=(-R "$REGEX")
for round in $(seq "$ROUNDS"); do
  start=$(date +%s)
  if ctest --test-dir "$BUILD" -j "$JOBS" --timeout 600 --output-on-failure "${select[@]}" >"$LOGS/round$round.log" 2>&1; then
    result=passed
  else
    result=failed
  fi
  summary=$(grep -E 'tests passed, [0-9]+ tests failed' "$LOGS/round$round.log" || echo "no summary")
  echo "round $round: $result in $(($(date +%s) - start)) s, load $(cut -d' ' -f1-3 /proc/loadavg): $summary"
  # CTest lists failures as "  12 - Suite.Name (Failed)" after its summary.
  sed -n '/The following tests FAILED:/,$p' "$LOGS/round$round.log" |
    sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p' >>"$LOGS/failures"
done

stop_loops

if [ -s "$LOGS/failures" ]; then
  echo "failing tests (rounds failed of $ROUNDS):"
  sort "$LOGS/failures" | uniq -c | sort -rn
  echo "details: $LOGS/round*.log"
  exit 1
fi
echo "stress: no test failed in $ROUNDS round(s)"

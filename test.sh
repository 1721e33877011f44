#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests:
#  1. the whole program and its tests (GUI tests on the offscreen platform);
#     then the formatting and clang-tidy checks (scripts/check-style.sh);
#  2. platform, store and recognition again with AddressSanitizer and
#     UndefinedBehaviorSanitizer (clang), plus a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_TESTS=ON -DQM_WERROR=ON >/dev/null
cmake --build build -j "$JOBS"
# A test of the real browser engine can lose a race on a loaded machine; one
# more try tells that from a fault (a test that fails twice fails the run).
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 600 --repeat until-pass:2
scripts/check-style.sh build

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQM_CORE_ONLY=ON -DQM_SANITIZE=ON -DQM_FUZZ=ON -DQM_TESTS=ON -DQM_WERROR=ON >/dev/null
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 900

if [ -x tests/fuzz/run-fuzzers.sh ]; then
  tests/fuzz/run-fuzzers.sh build-asan
fi

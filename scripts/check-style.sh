#!/usr/bin/env bash
# Formatting and static checks over the tracked sources. Usage: scripts/check-style.sh BUILD_DIR
# (a build folder with compile_commands.json, built so that generated headers exist).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# clang-tidy over the layer libraries' sources (tests and benchmarks are left to the compiler).
git ls-files 'platform/*.cpp' 'store/*.cpp' 'recognition/*.cpp' 'import/*.cpp' 'sync/*.cpp' \
  'browser/*.cpp' 'ui/*.cpp' 'wizards/*.cpp' 'app/*.cpp' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$BUILD" --quiet 2>/dev/null

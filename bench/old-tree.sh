# shellcheck shell=bash
# Sourced by the benchmark scripts that measure this tree against an older
# commit in one run (program-end.sh, large-store-window.sh,
# latest-topics-gap.sh, search-window.sh, settings-store.sh,
# topic-list-gap.sh); never run by itself. Each script names its benchmark
# target; JOBS caps the builds' jobs (all cores without it),
# BUILD_TYPE names another build type than Release and BUILD_ARGS adds
# arguments to both trees' configurations.

BENCH_PIDS=()
BENCH_WORKTREES=()
bench_cleanup() {
  local p w
  for p in "${BENCH_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for w in "${BENCH_WORKTREES[@]}"; do git worktree remove --force "$w" 2>/dev/null || true; done
}
trap bench_cleanup EXIT

# bench_split_args ARG...: REV is the argument that is no option (a commit),
# ARGS the options, handed to the benchmark program.
# shellcheck disable=SC2034  # both are the caller's
bench_split_args() {
  REV=""
  ARGS=()
  local a
  for a in "$@"; do
    case "$a" in
      --*) ARGS+=("$a") ;;
      *) REV=$a ;;
    esac
  done
}

# bench_build SOURCE_DIR BUILD_DIR TARGET [CMAKE_ARGS...]: the target alone.
bench_build() {
  local source=$1 build=$2 target=$3
  shift 3
  # shellcheck disable=SC2086
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DQM_TESTS=OFF \
    -DQM_BENCH=ON ${BUILD_ARGS:-} "$@" >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "$target" >/dev/null
}

# bench_old_tree REV FOLDER SOURCE: REV checked out in FOLDER/src (removed
# again at exit) with this tree's benchmark SOURCE, the child's helpers and
# the benchmarks' CMakeLists; the benchmark's other helpers stay the old
# tree's, as its source fits them.
bench_old_tree() {
  local rev=$1 folder=$2 source=$3
  git worktree remove --force "$folder/src" 2>/dev/null || true
  mkdir -p "$folder"
  git worktree add --detach "$folder/src" "$rev" >/dev/null
  BENCH_WORKTREES+=("$folder/src")
  cp "bench/$source" bench/program_child.h bench/CMakeLists.txt "$folder/src/bench/"
}

# bench_both TARGET OLD_FOLDER SOURCE [CMAKE_ARGS...]: this tree's TARGET in
# build-bench and, given REV, the older tree's in OLD_FOLDER/build (the CMake
# arguments for it alone), named to the benchmark with --old.
bench_both() {
  local target=$1 old=$2 source=$3
  shift 3
  bench_build . build-bench "$target"
  [ -n "$REV" ] || return 0
  bench_old_tree "$REV" "$old" "$source"
  bench_build "$old/src" "$old/build" "$target" "$@"
  ARGS+=("--old=$old/build/bench/$target")
}

# bench_start_x DISPLAY SIZE: Xvfb on DISPLAY (":50") with openbox in it,
# both ended at exit; DISPLAY is exported for the benchmark.
bench_start_x() {
  local tool
  for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "$0: needs $tool (Debian packages xvfb, openbox)" >&2; exit 1; }
  done
  export DISPLAY=$1
  Xvfb "$DISPLAY" -screen 0 "$2" -nolisten tcp >/dev/null 2>&1 &
  BENCH_PIDS+=($!)
  local _
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  BENCH_PIDS+=($!)
  sleep 1
}

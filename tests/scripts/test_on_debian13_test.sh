#!/usr/bin/env bash
# scripts/test-on-debian13.sh with a stand-in debootstrap that fails at once:
# which folders it refuses, which it leaves and which it removes, and what
# reaches debootstrap. Needs neither root, mounts nor the network; all it
# writes stays below its own temporary folder.
set -uo pipefail
BASE=$(mktemp -d "${TMPDIR:-/tmp}/debian13-script-test.XXXXXX")
trap 'rm -rf "$BASE"' EXIT
# A copy in a clone of its own: a script that took a folder from the clone's
# root would do its harm in here.
mkdir -p "$BASE/clone/scripts"
cp "$(dirname "$0")/../../scripts/test-on-debian13.sh" "$BASE/clone/scripts/"
SCRIPT=$BASE/clone/scripts/test-on-debian13.sh
export TMPDIR=$BASE/tmp
mkdir -p "$TMPDIR" "$BASE/bin"
CALLS=$BASE/debootstrap-calls
# debootstrap is a stand-in that notes its arguments; sudo, should the test
# not run as root, runs the command as the test's own user.
cat >"$BASE/bin/debootstrap" <<STANDIN
#!/bin/sh
echo "\$*" >>"$CALLS"
echo "stand-in debootstrap fails" >&2
exit 1
STANDIN
printf '#!/bin/sh\nexec "$@"\n' >"$BASE/bin/sudo"
chmod +x "$BASE/bin/debootstrap" "$BASE/bin/sudo"
export PATH=$BASE/bin:$PATH

failures=0
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}

# run FOLDER ARGS...: runs the script from FOLDER; its output is in $out, its
# status in $rc.
run() {
  local from=$1
  shift
  : >"$CALLS"
  out=$(cd "$from" && bash "$SCRIPT" "$@" 2>&1 </dev/null)
  rc=$?
}

expect_refused() {  # expect_refused TEXT
  [ "$rc" -ne 0 ] || fail "exit status 0"
  grep -q "$1" <<<"$out" || fail "no message \"$1\" in: $out"
  [ ! -s "$CALLS" ] || fail "debootstrap ran: $(cat "$CALLS")"
}

expect_debootstrap_failed() {  # expect_debootstrap_failed TARGET
  [ "$rc" -ne 0 ] || fail "exit status 0"
  grep -q "debootstrap failed" <<<"$out" || fail "no failure message in: $out"
  grep -q " trixie $1 " "$CALLS" || fail "debootstrap not asked for $1: $(cat "$CALLS")"
}

case_name="an existing folder with files is refused and left as it was"
mkdir -p "$BASE/own/sub"
echo keep >"$BASE/own/file"
echo keep >"$BASE/own/sub/file"
run "$BASE" -d "$BASE/own"
expect_refused "is not empty"
[ "$(cat "$BASE/own/file" "$BASE/own/sub/file" 2>/dev/null)" = "keep
keep" ] || fail "files changed: $(ls -AR "$BASE/own")"

case_name="-d . is the caller's folder, refused when it holds files"
mkdir -p "$BASE/caller"
echo keep >"$BASE/caller/file"
run "$BASE/caller" -d .
expect_refused "$BASE/caller exists and is not empty"
[ -f "$BASE/caller/file" ] || fail "the caller's file is gone"

case_name="a file is refused"
echo keep >"$BASE/plain"
run "$BASE" -d "$BASE/plain"
expect_refused "is not a folder"
[ "$(cat "$BASE/plain")" = keep ] || fail "the file changed"

case_name="a new folder, relative to the caller, is made and removed again"
mkdir -p "$BASE/caller2"
run "$BASE/caller2" -d new/root
expect_debootstrap_failed "$BASE/caller2/new/root"
[ ! -e "$BASE/caller2/new/root" ] || fail "the root is still there"

case_name="an empty folder is used and left, empty"
mkdir -p "$BASE/empty"
run "$BASE" -d "$BASE/empty"
expect_debootstrap_failed "$BASE/empty"
[ -d "$BASE/empty" ] || fail "the folder was removed"
[ -z "$(ls -A "$BASE/empty")" ] || fail "left in the folder: $(ls -A "$BASE/empty")"

case_name="a root of an earlier run is made anew, and kept with -k"
mkdir -p "$BASE/earlier/etc"
touch "$BASE/earlier/.made-by-test-on-debian13" "$BASE/earlier/etc/old"
run "$BASE" -k -d "$BASE/earlier"
expect_debootstrap_failed "$BASE/earlier"
[ -e "$BASE/earlier/.made-by-test-on-debian13" ] || fail "the kept root has no marker"
[ ! -e "$BASE/earlier/etc/old" ] || fail "the earlier root's files are still there"
run "$BASE" -d "$BASE/earlier"
expect_debootstrap_failed "$BASE/earlier"
[ ! -e "$BASE/earlier" ] || fail "the root made by the script is still there"

case_name="-m names the mirror"
run "$BASE" -m http://mirror.invalid/debian -d "$BASE/mirrored"
expect_debootstrap_failed "$BASE/mirrored"
grep -q "trixie $BASE/mirrored http://mirror.invalid/debian\$" "$CALLS" || fail "mirror: $(cat "$CALLS")"

case_name="without -m the machine's Debian mirror is taken"
run "$BASE" -d "$BASE/machine"
expect_debootstrap_failed "$BASE/machine"
grep -qE "trixie $BASE/machine [a-z]+://[^ ]+\$" "$CALLS" || fail "mirror: $(cat "$CALLS")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"

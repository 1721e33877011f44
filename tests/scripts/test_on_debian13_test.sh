#!/usr/bin/env bash
# scripts/test-on-debian13.sh with a stand-in debootstrap that fails at once:
# which folders it refuses, which it leaves and which it removes, which
# mirror of a fixture apt folder reaches debootstrap; and, with stand-ins
# that succeed and mounts that only note themselves, what the cleanup
# unmounts and what a signal to the script alone leaves running. Needs
# neither root, mounts nor the network (as root it also starts a real
# chroot of a copied sleep); all it writes stays below its own temporary
# folder.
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
# debootstrap is a stand-in that notes its arguments and fails, or with
# DEBOOTSTRAP_MAKES set makes the root's /etc; sudo, should the test not run
# as root, runs the command as the test's own user.
cat >"$BASE/bin/debootstrap" <<STANDIN
#!/bin/bash
echo "\$*" >>"$CALLS"
if [ -n "\${DEBOOTSTRAP_MAKES:-}" ]; then
  mkdir -p "\${@: -2:1}/etc" && echo 13.0 >"\${@: -2:1}/etc/debian_version"
  exit
fi
echo "stand-in debootstrap fails" >&2
exit 1
STANDIN
printf '#!/bin/sh\nexec "$@"\n' >"$BASE/bin/sudo"
chmod +x "$BASE/bin/debootstrap" "$BASE/bin/sudo"
export PATH=$BASE/bin:$PATH

# Stand-ins of mount, umount, mountpoint and findmnt (put first in PATH by
# the cases that mount) keep their table in $TABLE and note each call in
# $MOUNTS. A recursive bind of /sys fails in its second step after binding,
# as mount does when the change to a slave is refused, unless SYS_BINDS is
# set; with SLAVE_REFUSED set a later change to a slave is refused too.
TABLE=$BASE/mount-table
MOUNTS=$BASE/mount-calls
mkdir -p "$BASE/mountbin"
cat >"$BASE/mountbin/mount" <<STANDIN
#!/bin/bash
echo "mount \$*" >>"$MOUNTS"
target=\${@: -1}
case " \$* " in
  *" --rbind "*) echo "\$target" >>"$TABLE"
                 [[ \$target != */sys || -n "\${SYS_BINDS:-}" ]] || { echo "mount: \$target: make-rslave refused" >&2; exit 32; } ;;
  *" --make-rslave "*) [ -z "\${SLAVE_REFUSED:-}" ] || exit 32 ;;
  *) echo "\$target" >>"$TABLE" ;;
esac
STANDIN
cat >"$BASE/mountbin/umount" <<STANDIN
#!/bin/bash
echo "umount \$*" >>"$MOUNTS"
target=\${@: -1}
grep -vxF -e "\$target" "$TABLE" | grep -v "^\$target/" >"$TABLE.new"
mv "$TABLE.new" "$TABLE"
STANDIN
cat >"$BASE/mountbin/mountpoint" <<STANDIN
#!/bin/sh
grep -qxF -e "\$3" "$TABLE"
STANDIN
cat >"$BASE/mountbin/findmnt" <<STANDIN
#!/bin/sh
cat "$TABLE"
STANDIN
chmod +x "$BASE/mountbin/"*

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

case_name="without -m the machine's Debian mirror is taken, or the script asks for one"
run "$BASE" -d "$BASE/machine"
if grep -q "name no Debian mirror (.*); give one with -m" <<<"$out"; then
  expect_refused "name no Debian mirror"
else
  expect_debootstrap_failed "$BASE/machine"
  mirror=$(sed -nE "s|.* trixie $BASE/machine ([^ ]+)\$|\1|p" "$CALLS")
  grep -qE '^(https?|ftp)://[^ ]+$|^file:/' <<<"$mirror" || fail "mirror: $(cat "$CALLS")"
  grep -qF "== mirror $mirror " <<<"$out" || fail "the mirror is not named in: $out"
fi

# Fixture apt folders: FILE<TAB>LINE rows, "\n" in a line for a line break,
# and the mirror each must give ("" where the script must stop and ask for -m).
# The Debian mirrors' names are made up, so that none can come from the
# machine's own apt sources or from a default of the script.
apt_cases=(
  "a third party's .list beside debian.sources|http://mirror-a.invalid/debian|\
sources.list.d/debian.sources	Types: deb\nURIs: http://mirror-a.invalid/debian\nSuites: trixie trixie-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://mirror-a.invalid/debian-security\nSuites: trixie-security\nComponents: main
sources.list.d/docker.list	deb [arch=amd64 signed-by=/etc/apt/keyrings/docker.asc] https://download.docker.invalid/linux/debian trixie stable
sources.list.d/0-vendor.list	deb [signed-by=/usr/share/keyrings/vendor.gpg] https://apt.vendor.invalid/debian trixie main"
  "a cdrom: line first|http://mirror-b.invalid/debian/|\
sources.list	deb cdrom:[Debian GNU/Linux 13.1.0 _Trixie_ - Official amd64 DVD Binary-1 20250906-10:24]/ trixie contrib main\n# deb http://commented.invalid/debian trixie main\ndeb-src http://mirror-src.invalid/debian trixie main\ndeb http://security.invalid/debian-security trixie-security main\ndeb http://mirror-b.invalid/debian/ trixie main non-free-firmware
lists/mirror-b.invalid_debian_dists_trixie_Release	Origin: Debian\nLabel: Debian\nCodename: trixie"
  "only a .list|http://mirror-c.invalid/debian|\
sources.list.d/debian.list	deb [arch=amd64] https://repo.vendor.invalid/apt bookworm main\ndeb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://mirror-c.invalid/debian bookworm main contrib
lists/repo.vendor.invalid_apt_dists_bookworm_InRelease	-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nOrigin: Vendor\nLabel: Vendor\nCodename: bookworm
lists/mirror-c.invalid_debian_dists_bookworm_InRelease	-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nOrigin: Debian\nLabel: Debian\nCodename: bookworm"
  "deb822 entries switched off, of sources only, or of a third party|http://mirror-d.invalid/debian|\
sources.list.d/a-nodesource.sources	Types: deb\nURIs: https://deb.nodesource.invalid/node_20.x\nSuites: nodistro\nComponents: main
sources.list.d/debian.sources	# the first one\nTypes: deb\nURIs: http://off.invalid/debian\nSuites: trixie\nComponents: main\nEnabled: no\n\ntypes: deb-src\nuris: http://src.invalid/debian\nsuites: trixie\ncomponents: main\n\nTypes: deb\nURIs:\n http://mirror-d.invalid/debian\n http://mirror-e.invalid/debian\nSuites: trixie\nComponents:\n contrib\n main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.pgp"
  "an unsigned third party's .../debian before debian.sources|http://mirror-f.invalid/debian|\
sources.list.d/0-packages.list	deb https://packages.example.invalid/debian trixie main
sources.list.d/debian.sources	Types: deb\nURIs: http://mirror-f.invalid/debian\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  "a .../debian told Debian's by neither its key nor a Release apt fetched||\
sources.list	deb http://mirror-g.invalid/debian trixie main\ndeb [signed-by=/etc/apt/keyrings/vendor.gpg] http://mirror-h.invalid/debian trixie main"
  "none at all||"
  "only third parties and cdrom:||\
sources.list	deb cdrom:[Debian GNU/Linux 13.1.0 _Trixie_ - Official amd64 DVD Binary-1 20250906-10:24]/ trixie main
sources.list.d/docker.list	deb https://download.docker.invalid/linux/debian trixie stable
sources.list.d/google-chrome.list	deb [arch=amd64] https://dl.google.invalid/linux/chrome/deb/ stable main"
)
for row in "${apt_cases[@]}"; do
  case_name="apt folder: ${row%%|*}"
  rest=${row#*|}
  want=${rest%%|*}
  files=${rest#*|}
  apt=$(mktemp -d "$BASE/apt.XXXXXX")
  mkdir -p "$apt/etc/sources.list.d" "$apt/lists"
  while IFS=$'\t' read -r file text; do
    [ -n "$file" ] || continue
    case $file in
      lists/*) place=$apt/$file ;;
      *) place=$apt/etc/$file ;;
    esac
    printf '%b\n' "$text" >"$place"
  done <<<"$files"
  TEST_ON_DEBIAN13_APT_DIR=$apt/etc TEST_ON_DEBIAN13_APT_LISTS=$apt/lists run "$BASE" -d "$apt/root"
  if [ -n "$want" ]; then
    expect_debootstrap_failed "$apt/root"
    grep -qxF -- "--variant=minbase --include=ca-certificates,sudo trixie $apt/root $want" "$CALLS" ||
      fail "not $want: $(cat "$CALLS")"
    grep -qF "== mirror $want " <<<"$out" || fail "the mirror is not named in: $out"
  else
    expect_refused "the apt sources in $apt/etc name no Debian mirror (.*); give one with -m"
    [ ! -e "$apt/root" ] || fail "the root was made"
    # What the message asks for is enough.
    TEST_ON_DEBIAN13_APT_DIR=$apt/etc TEST_ON_DEBIAN13_APT_LISTS=$apt/lists \
      run "$BASE" -m http://given.invalid/debian -d "$apt/root"
    grep -q " trixie $apt/root http://given.invalid/debian\$" "$CALLS" || fail "-m not taken: $(cat "$CALLS")"
  fi
done

case_name="-k on an empty folder that debootstrap did not fill leaves it the user's"
mkdir -p "$BASE/kept"
run "$BASE" -k -d "$BASE/kept"
expect_debootstrap_failed "$BASE/kept"
[ -z "$(ls -A "$BASE/kept")" ] || fail "left in the folder: $(ls -A "$BASE/kept")"
echo mine >"$BASE/kept/file"
run "$BASE" -d "$BASE/kept"
expect_refused "is not empty"
[ "$(cat "$BASE/kept/file" 2>/dev/null)" = mine ] || fail "the user's later file is gone"

case_name="a bind whose change to a slave failed is unmounted, and the root removed"
: >"$TABLE"
: >"$MOUNTS"
PATH=$BASE/mountbin:$PATH DEBOOTSTRAP_MAKES=1 run "$BASE" -d "$BASE/bound"
[ "$rc" -ne 0 ] || fail "exit status 0"
grep -qxF "mount --make-rslave $BASE/bound/sys" "$MOUNTS" || fail "not made a slave first: $(cat "$MOUNTS")"
grep -qE "^umount -R( -l)? $BASE/bound/sys\$" "$MOUNTS" || fail "/sys not unmounted: $(cat "$MOUNTS")"
grep -qE "^umount -R( -l)? $BASE/bound/proc\$" "$MOUNTS" || fail "/proc not unmounted: $(cat "$MOUNTS")"
[ ! -s "$TABLE" ] || fail "still mounted: $(cat "$TABLE")"
[ ! -e "$BASE/bound" ] || fail "the root is still there"

case_name="a bind that cannot be made a slave is left mounted and named, never unmounted"
: >"$TABLE"
: >"$MOUNTS"
mkdir -p "$BASE/shared"
PATH=$BASE/mountbin:$PATH DEBOOTSTRAP_MAKES=1 SLAVE_REFUSED=1 run "$BASE" -d "$BASE/shared"
[ "$rc" -ne 0 ] || fail "exit status 0"
! grep -q "^umount .*$BASE/shared/sys" "$MOUNTS" || fail "a shared bind was unmounted: $(cat "$MOUNTS")"
grep -qE "^umount -R( -l)? $BASE/shared/proc\$" "$MOUNTS" || fail "/proc not unmounted: $(cat "$MOUNTS")"
if ! grep -q "still mounted below $BASE/shared" <<<"$out" || ! grep -q "^$BASE/shared/sys\$" <<<"$out"; then
  fail "the bind left is not named: $out"
fi
[ -e "$BASE/shared/etc/debian_version" ] || fail "the root with a mount left in it was removed"
[ -e "$BASE/shared/.made-by-test-on-debian13" ] || fail "the root debootstrap made has no marker"

# Stand-ins for a run that reaches the root: git clones into a new folder,
# and chroot starts what a test run would and waits for it: a child, a child
# that takes a moment to end on a TERM and then notes its end beside the
# mounts, and, where the test runs as root, a process with the root as its
# root in a session of its own.
mkdir -p "$BASE/runbin"
cat >"$BASE/runbin/git" <<'STANDIN'
#!/bin/bash
case $1 in
  rev-parse) echo 0000000 ;;
  clone) mkdir -p "${@: -1}" ;;
esac
STANDIN
cat >"$BASE/runbin/chroot" <<'STANDIN'
#!/bin/bash
root=$1
if [ -n "$REAL_CHROOT" ]; then
  for file in /bin/sleep $(ldd /bin/sleep | grep -o '/[^ ]*'); do cp --parents -L "$file" "$root"; done
  setsid "$REAL_CHROOT" "$root" /bin/sleep 1000 &
  for ((i = 0; i < 600; i++)); do
    [ "$(readlink "/proc/$!/root")" != "$root" ] || break
    sleep 0.05
  done
fi
sleep 1000 &
bash -c 'trap "sleep 0.3; echo ended >>\"\$STANDIN_NOTES\"; exit" TERM; sleep 1000 & : >"$STANDIN_READY"; wait' &
wait
STANDIN
chmod +x "$BASE/runbin/"*
REAL_CHROOT=""
if [ "$(id -u)" -eq 0 ]; then REAL_CHROOT=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v chroot); fi

# The processes of a run: all that carry the mark it was started with.
marked() {
  grep -lzsx -e "DEBIAN13_SCRIPT_RUN=$BASE" /proc/[0-9]*/environ | sed 's|^/proc/||; s|/environ$||'
}

# A signal to the script alone, its status, and the status its cleanup ends with.
signal_cases=("TERM 143" "INT 130" "HUP 129")
for row in "${signal_cases[@]}"; do
  read -r signal want <<<"$row"
  case_name="a $signal to the script alone ends what it started, then unmounts and removes the root"
  : >"$TABLE"
  : >"$MOUNTS"
  rm -f "$BASE/ready"
  # In a process group of its own, as a shell with job control starts it: a
  # background job of this shell would ignore INT.
  set -m
  env PATH="$BASE/runbin:$BASE/mountbin:$PATH" DEBOOTSTRAP_MAKES=1 SYS_BINDS=1 REAL_CHROOT="$REAL_CHROOT" \
    STANDIN_READY="$BASE/ready" STANDIN_NOTES="$MOUNTS" DEBIAN13_SCRIPT_RUN="$BASE" \
    bash "$SCRIPT" -d "$BASE/signalled" >"$BASE/signalled.out" 2>&1 </dev/null &
  script=$!
  set +m
  for ((i = 0; i < 600; i++)); do
    [ ! -e "$BASE/ready" ] || break
    sleep 0.05
  done
  [ -e "$BASE/ready" ] || fail "the stand-in run did not start: $(cat "$BASE/signalled.out")"
  kill -s "$signal" "$script"
  for ((i = 0; i < 1200; i++)); do
    state=$(cut -d ' ' -f 3 "/proc/$script/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] || break
    sleep 0.05
  done
  [ -z "$state" ] || [ "$state" = Z ] || { fail "the script did not end within 60 s"; kill -KILL "$script"; }
  wait "$script"
  rc=$?
  [ "$rc" -eq "$want" ] || fail "exit status $rc: $(cat "$BASE/signalled.out")"
  left=$(marked)
  if [ -n "$left" ]; then
    fail "left running: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"
    kill -KILL $left 2>/dev/null
  fi
  grep -qxF ended "$MOUNTS" || fail "the child that ends slowly was not ended: $(cat "$MOUNTS")"
  first=$(grep -m 1 -E '^(umount |ended$)' "$MOUNTS")
  [ "$first" = ended ] || fail "unmounted before the run had ended: $(cat "$MOUNTS")"
  [ ! -s "$TABLE" ] || fail "still mounted: $(cat "$TABLE")"
  [ ! -e "$BASE/signalled" ] || fail "the root is still there"
done
[ -n "$REAL_CHROOT" ] || echo "not root: no process runs with the root as its root in a session of its own"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"

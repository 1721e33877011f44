#!/usr/bin/env bash
# Runs the README's test command on a fresh Debian 13 ("trixie"): makes a
# Debian 13 root with debootstrap from Debian's packages, clones the
# committed tree (HEAD) into it, and runs ./test.sh there as a new user of
# that release would; the real forum pages beside this clone, when there,
# are lent to it read-only. Ends with ctest's summary lines and the time.
# Needs root (sudo is used otherwise) and about 12 GB in the root's folder.
# Usage: scripts/test-on-debian13.sh [-d DIR] [-m MIRROR] [-k]
#   -d  the folder the root is made in (default build-debian13, inside this clone);
#       a folder that exists must be empty or a root this script made
#   -m  the Debian mirror (default: the first Debian mirror the machine's apt
#       sources name; without one, -m is needed)
#   -k  keep the root afterwards (it is removed otherwise); nothing stays mounted either way
# A TERM, INT or HUP to this script alone ends what it started (debootstrap,
# the run in the root) and waits for it before anything is unmounted or removed.
# TEST_ON_DEBIAN13_APT_DIR and TEST_ON_DEBIAN13_APT_LISTS name another apt
# folder (/etc/apt) and lists folder (/var/lib/apt/lists) to look the mirror up in.
set -euo pipefail

ROOT=""
MIRROR=""
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    # Made absolute here, before the change of folder below: a relative DIR
    # names a folder beside the caller, not inside the clone.
    -d) [ $# -ge 2 ] || { echo "usage: $0 [-d DIR] [-m MIRROR] [-k]" >&2; exit 2; }
        ROOT=$(realpath -m -- "$2"); shift 2 ;;
    -m) [ $# -ge 2 ] || { echo "usage: $0 [-d DIR] [-m MIRROR] [-k]" >&2; exit 2; }
        MIRROR=$2; shift 2 ;;
    -k) KEEP=1; shift ;;
    *) echo "usage: $0 [-d DIR] [-m MIRROR] [-k]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
# The physical path: the processes found by their root (/proc/*/root) and the
# mounts are named by it.
SOURCE=$(pwd -P)
ROOT=${ROOT:-$SOURCE/build-debian13}
# Written into every root this script makes: a later run may remove such a
# folder, and no other.
MARKER=.made-by-test-on-debian13

APT_DIR=${TEST_ON_DEBIAN13_APT_DIR:-/etc/apt}
APT_LISTS=${TEST_ON_DEBIAN13_APT_LISTS:-/var/lib/apt/lists}

# The first mirror of Debian's own suites in the apt sources, read in apt's
# order (one-line and deb822 files alike), so the root comes from where this
# machine's packages come from. Security archives, third parties' archives,
# mirrors that cannot be told Debian's and what debootstrap cannot fetch
# from (cdrom:, mirror lists) are passed over. One awk reads every file and
# stops at the first: no pipe to die on.
debian_mirror() {
  local files=() file
  if [ -f "$APT_DIR/sources.list" ] && [ -r "$APT_DIR/sources.list" ]; then
    files+=("$APT_DIR/sources.list")
  fi
  for file in "$APT_DIR"/sources.list.d/*; do
    case ${file##*/} in
      *[!A-Za-z0-9_.-]*) ;;  # names apt ignores
      *.list | *.sources) if [ -f "$file" ] && [ -r "$file" ]; then files+=("$file"); fi ;;
    esac
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v lists="$APT_LISTS" '
    function trimmed(text) {
      gsub(/^[ \t\n]+|[ \t\n]+$/, "", text)
      return text
    }
    function words(text, into) {
      text = trimmed(text)
      if (text == "") return 0
      return split(text, into, /[ \t\n]+/)
    }
    # The origin the suite Release apt fetched from this URI names ("-" for
    # none), or "" where apt has fetched none.
    function release_origin(uri, suite,   base, name, line, origin, kinds, k) {
      base = uri
      sub(/^[a-z]+:\/*/, "", base)
      sub(/^[^\/@]*@/, "", base)
      sub(/\/+$/, "", base)
      gsub(/\//, "_", base)
      split("InRelease Release", kinds, " ")
      for (k = 1; k <= 2; k++) {
        name = lists "/" base "_dists_" suite "_" kinds[k]
        origin = ""
        while ((getline line < name) > 0) {
          origin = "-"
          if (line ~ /^Origin:/) { origin = line; sub(/^Origin:[ \t]*/, "", origin); break }
        }
        close(name)
        if (origin != "") return origin
      }
      return ""
    }
    # Third parties name Debian suites too ("stable main", "trixie main"),
    # under any path ("/debian" included): the Release apt fetched decides,
    # else the Debian archive keyring named as the key of the entry; an
    # entry told by neither is passed over.
    function consider(uri, suite, components, key,   origin) {
      if (found != "") return
      if (uri !~ /^((https?|ftp):\/\/|file:\/)/) return
      if (suite !~ /^(oldoldstable|oldstable|stable|testing|unstable|sid|buster|bullseye|bookworm|trixie|forky|duke)(-updates)?$/) return
      if (components !~ /(^|[ \t\n])main([ \t\n]|$)/) return
      origin = release_origin(uri, suite)
      if (origin != "") {
        if (origin != "Debian") return
      } else if (key !~ /^([^ \t\n]*\/)?debian-archive-[^\/ \t\n]*\.(gpg|asc|pgp)$/) {
        return
      }
      found = uri
    }
    function paragraph(   uris, suites, nu, ns, i, j) {
      if (field["types"] ~ /(^|[ \t\n])deb([ \t\n]|$)/ && tolower(trimmed(field["enabled"])) != "no") {
        nu = words(field["uris"], uris)
        ns = words(field["suites"], suites)
        for (i = 1; i <= nu; i++)
          for (j = 1; j <= ns; j++) consider(uris[i], suites[j], field["components"], trimmed(field["signed-by"]))
      }
      split("", field)
      name = ""
    }
    FNR == 1 { paragraph(); if (found != "") exit }
    FILENAME ~ /\.list$/ {
      line = $0
      sub(/#.*/, "", line)
      if (line !~ /^[ \t]*deb[ \t]/) next
      sub(/^[ \t]*deb[ \t]+/, "", line)
      key = ""
      if (line ~ /^\[/) {
        n = words(substr(line, 2, index(line, "]") - 2), options)
        for (i = 1; i <= n; i++) if (options[i] ~ /^signed-by=/) { key = options[i]; sub(/^signed-by=/, "", key) }
        sub(/^\[[^]]*\][ \t]*/, "", line)
      }
      n = words(line, parts)
      components = ""
      for (i = 3; i <= n; i++) components = components " " parts[i]
      consider(parts[1], parts[2], components, key)
      if (found != "") exit
      next
    }
    /^#/ { next }
    /^[ \t]*$/ { paragraph(); if (found != "") exit; next }
    /^[ \t]/ { if (name != "") field[name] = field[name] "\n" $0; next }
    match($0, /^[^: \t]+:/) {
      name = tolower(substr($0, 1, RLENGTH - 1))
      field[name] = substr($0, RLENGTH + 1)
    }
    END {
      if (found == "") paragraph()
      if (found != "") print found
    }' "${files[@]}"
}

if [ -n "$MIRROR" ]; then
  echo "== mirror $MIRROR (given with -m)"
else
  MIRROR=$(debian_mirror) || {
    echo "test-on-debian13: could not read the apt sources in $APT_DIR; give a Debian mirror with -m URL." >&2
    exit 1
  }
  if [ -z "$MIRROR" ]; then
    echo "test-on-debian13: the apt sources in $APT_DIR name no Debian mirror (one signed by Debian's keyring" \
      "or whose Release apt fetched comes from Debian); give one with -m URL." >&2
    exit 1
  fi
  echo "== mirror $MIRROR (the first Debian mirror the apt sources in $APT_DIR name)"
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
START=$(date +%s)

# What the cleanup may remove: "folder" when this script made the root,
# "contents" when the root is a folder that was empty, nothing before the
# root is taken.
made=""
# Each mount is recorded before it is made, so that one whose second step
# fails is still unmounted; "rslave" marks the recursive binds of the
# machine's own trees.
mounted=()
rslave=()
# The process group of the command running in the background (debootstrap,
# the run in the root), while it may hold processes: what the cleanup ends.
group=""

# The processes this run started that are still there: the members of its
# group (zombies aside) and whatever runs with the root as its root, in
# whatever group or session it made for itself (sudo gives its command a
# terminal and a session of its own).
started_left() {
  {
    if [ -n "$group" ]; then
      $SUDO find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/stat' -exec cat -- {} + 2>/dev/null
    fi
    if [ -n "$made" ]; then
      $SUDO find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/root' -printf '%h %l\n' 2>/dev/null
    fi
  } | awk -v group="$group" -v root="$ROOT" '
    $1 ~ /^\/proc\// { if (substr($0, length($1) + 2) == root) print substr($1, 7); next }
    {
      # pid (name) state parent group ...: the name may hold anything.
      rest = $0
      sub(/^.*\) /, "", rest)
      split(rest, f, " ")
      if (f[3] == group && f[1] != "Z") print $1
    }'
}

# Ends them: a TERM, a KILL for what is still there 10 s later; fails
# naming what even that did not end.
end_started() {
  local left round
  left=$(started_left) || true
  [ -n "$left" ] || return 0
  # $left unquoted: a word for each process.
  $SUDO kill -TERM -- ${group:+-$group} $left 2>/dev/null || true
  for ((round = 1; round <= 150; round++)); do
    sleep 0.1
    left=$(started_left) || true
    [ -n "$left" ] || return 0
    if [ "$round" -eq 100 ]; then $SUDO kill -KILL -- ${group:+-$group} $left 2>/dev/null || true; fi
  done
  echo "test-on-debian13: still running in spite of a KILL:" $left >&2
  return 1
}

# in_group COMMAND...: runs it in a process group of its own, in the
# background, so that a TERM, INT or HUP reaches this script's trap at once
# (a foreground command would hold it back until its end) and the cleanup
# can end the command and all it started.
in_group() {
  local status=0
  set -m
  "$@" </dev/null &
  group=$!
  set +m
  wait "$group" || status=$?
  # Whatever it left is ended while its group is still known to be ours.
  end_started || true
  group=""
  return "$status"
}

cleanup() {
  local i target
  # A second signal must not cut the cleanup short and leave mounts behind.
  trap '' TERM INT HUP
  if ! end_started; then
    echo "test-on-debian13: $ROOT is left as it is, mounts and all." >&2
    return 0
  fi
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    target=${mounted[$i]}
    mountpoint -q -- "$target" || continue
    # Unmounting a bind that still shares its mounts with the machine's own
    # would unmount the machine's too: it is left and named below.
    if [ "${rslave[$i]}" = 1 ] && ! $SUDO mount --make-rslave "$target"; then
      echo "test-on-debian13: $target could not be made a slave of the machine's own and is left mounted." >&2
      continue
    fi
    $SUDO umount -R "$target" 2>/dev/null || $SUDO umount -R -l "$target" || true
  done
  [ -n "$made" ] || return 0
  if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
    echo "test-on-debian13: still mounted below $ROOT:" >&2
    findmnt -rn -o TARGET | grep "^$ROOT/" >&2
  elif [ "$KEEP" -eq 0 ] && [ "$made" = folder ]; then
    $SUDO rm -rf --one-file-system "$ROOT"
  elif [ "$KEEP" -eq 0 ]; then
    $SUDO find "$ROOT" -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system {} +
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in() {  # mount_in ARGS... TARGET
  local target=${*: -1} arg recursive=0
  for arg in "$@"; do [ "$arg" != --rbind ] || recursive=1; done
  $SUDO mkdir -p "$target"
  mounted+=("$target")
  rslave+=("$recursive")
  $SUDO mount "$@"
}

# The root is taken before anything is installed or written.
if [ -e "$ROOT" ] || [ -L "$ROOT" ]; then
  if [ ! -d "$ROOT" ] || [ -L "$ROOT" ]; then
    echo "test-on-debian13: $ROOT exists and is not a folder; give another with -d." >&2
    exit 1
  fi
  if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
    echo "test-on-debian13: $ROOT has mounts of another run; unmount them first." >&2
    exit 1
  fi
  if $SUDO test -e "$ROOT/$MARKER"; then
    # A root of an earlier run: made anew.
    $SUDO rm -rf --one-file-system "$ROOT"
    $SUDO mkdir "$ROOT"
    made=folder
  else
    entries=$($SUDO ls -A -- "$ROOT")
    if [ -n "$entries" ]; then
      echo "test-on-debian13: $ROOT exists and is not empty, and this script did not make it;" \
        "give a new or empty folder with -d." >&2
      exit 1
    fi
    made=contents
  fi
else
  $SUDO mkdir -p "$ROOT"
  made=folder
fi
# The marker goes only where all the folder holds is this script's: a folder
# it made at once, a folder the user gave once the root is in it (a kept
# folder that debootstrap never filled is the user's again).
if [ "$made" = folder ]; then $SUDO touch "$ROOT/$MARKER"; fi

LOG=$(mktemp "${TMPDIR:-/tmp}/debian13-test.XXXXXX")

if ! command -v debootstrap >/dev/null; then
  echo "Installing: debootstrap"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

echo "== debootstrap trixie into $ROOT from $MIRROR"
in_group $SUDO debootstrap --variant=minbase --include=ca-certificates,sudo trixie "$ROOT" "$MIRROR" >"$LOG" 2>&1 ||
  { tail -20 "$LOG" >&2; echo "test-on-debian13: debootstrap failed (log: $LOG)" >&2; exit 1; }
$SUDO touch "$ROOT/$MARKER"
$SUDO cp /etc/resolv.conf "$ROOT/etc/resolv.conf"

# Slaves from the start, in the same call: the cleanup's recursive unmount
# must never reach the machine's own /sys and /dev through a shared mount.
mount_in -t proc proc "$ROOT/proc"
mount_in --rbind --make-rslave /sys "$ROOT/sys"
# The engine's renderers need /dev/shm, which comes with /dev.
mount_in --rbind --make-rslave /dev "$ROOT/dev"

echo "== clone of $(git rev-parse --short HEAD)"
$SUDO mkdir -p "$ROOT/src"
$SUDO git clone -q --no-hardlinks "$SOURCE" "$ROOT/src/quillmere"
if [ -d "$SOURCE/../shared/pages" ]; then
  mount_in --bind "$SOURCE/../shared/pages" "$ROOT/src/shared/pages"
  $SUDO mount -o remount,bind,ro "$ROOT/src/shared/pages"
fi

echo "== ./test.sh inside Debian $($SUDO cat "$ROOT/etc/debian_version")"
test_in_root() {
  $SUDO chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /src/quillmere && ./test.sh' 2>&1 | tee -a "$LOG"
}
rc=0
in_group test_in_root || rc=$?

echo "== summary (log: $LOG)"
grep -E "tests passed|Total Test time|Errors while running CTest|^== fuzz_|^run-fuzzers:" "$LOG" || true
echo "test.sh exit status $rc, $(( $(date +%s) - START )) s in all"
exit "$rc"

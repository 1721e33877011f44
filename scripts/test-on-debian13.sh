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
#   -m  the Debian mirror (default: the one the machine's apt sources name,
#       else http://deb.debian.org/debian)
#   -k  keep the root afterwards (it is removed otherwise); nothing stays mounted either way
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
SOURCE=$(pwd)
ROOT=${ROOT:-$SOURCE/build-debian13}
# Written into every root this script makes: a later run may remove such a
# folder, and no other.
MARKER=.made-by-test-on-debian13

# The mirror of Debian's own suites in the machine's apt sources (one-line
# and deb822 files alike), so the root comes from where this machine's
# packages come from; security and other archives are passed over.
debian_mirror() {
  local suite='^(oldstable|stable|testing|unstable|sid|buster|bullseye|bookworm|trixie|forky)(-updates)?$'
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$file" ] || continue
    # deb [options] URI SUITE COMPONENTS...
    sed -E 's/#.*//; s/\[[^]]*\]//' "$file" |
      awk -v suite="$suite" '$1 == "deb" && $3 ~ suite { print $2; exit }'
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -r "$file" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (enabled && debs && uris != "")
          for (i = 1; i <= n; i++) if (suites[i] ~ suite) { print uris; found = 1; exit }
        uris = ""; n = 0; debs = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") debs = 1 }
      tolower($1) == "uris:" { uris = $2 }
      tolower($1) == "suites:" { n = NF - 1; for (i = 2; i <= NF; i++) suites[i - 1] = $i }
      tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
      END { if (!found) flush() }' "$file"
  done
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
START=$(date +%s)

# What the cleanup may remove: "folder" when this script made the root,
# "contents" when the root is a folder that was empty, nothing before the
# root is taken.
made=""
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    $SUDO umount -R "${mounted[$i]}" 2>/dev/null || $SUDO umount -R -l "${mounted[$i]}" || true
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

mount_in() {  # mount_in ARGS... TARGET
  local target=${*: -1}
  $SUDO mkdir -p "$target"
  $SUDO mount "$@"
  mounted+=("$target")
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
$SUDO touch "$ROOT/$MARKER"

if [ -z "$MIRROR" ]; then
  MIRROR=$(debian_mirror | head -1)
  MIRROR=${MIRROR:-http://deb.debian.org/debian}
fi
LOG=$(mktemp "${TMPDIR:-/tmp}/debian13-test.XXXXXX")

if ! command -v debootstrap >/dev/null; then
  echo "Installing: debootstrap"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

echo "== debootstrap trixie into $ROOT from $MIRROR"
$SUDO debootstrap --variant=minbase --include=ca-certificates,sudo trixie "$ROOT" "$MIRROR" >"$LOG" 2>&1 ||
  { tail -20 "$LOG" >&2; echo "test-on-debian13: debootstrap failed (log: $LOG)" >&2; exit 1; }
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
rc=0
$SUDO chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /src/quillmere && ./test.sh' 2>&1 | tee -a "$LOG" || rc=$?

echo "== summary (log: $LOG)"
grep -E "tests passed|Total Test time|Errors while running CTest|^== fuzz_|^run-fuzzers:" "$LOG" || true
echo "test.sh exit status $rc, $(( $(date +%s) - START )) s in all"
exit "$rc"

#!/usr/bin/env bash
# Runs the README's test command on a fresh Debian 13 ("trixie"): makes a
# Debian 13 root with debootstrap from Debian's packages, clones the
# committed tree (HEAD) into it, and runs ./test.sh there as a new user of
# that release would; the real forum pages beside this clone, when there,
# are lent to it read-only. Ends with ctest's summary lines and the time.
# Needs root (sudo is used otherwise) and about 12 GB in the root's folder.
# Usage: scripts/test-on-debian13.sh [-d DIR] [-k]
#   -d  the folder the root is made in (default build-debian13, inside this clone)
#   -k  keep the root afterwards (it is removed otherwise); nothing stays mounted either way
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$(pwd)

ROOT=$SOURCE/build-debian13
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    -d) ROOT=$(realpath -m "$2"); shift 2 ;;
    -k) KEEP=1; shift ;;
    *) echo "usage: $0 [-d DIR] [-k]" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
MIRROR=http://deb.debian.org/debian
START=$(date +%s)
LOG=$(mktemp "${TMPDIR:-/tmp}/debian13-test.XXXXXX")

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    $SUDO umount -R "${mounted[$i]}" 2>/dev/null || $SUDO umount -R -l "${mounted[$i]}" || true
  done
  if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
    echo "test-on-debian13: still mounted below $ROOT:" >&2
    findmnt -rn -o TARGET | grep "^$ROOT/" >&2
  elif [ "$KEEP" -eq 0 ] && [ -d "$ROOT" ]; then
    $SUDO rm -rf --one-file-system "$ROOT"
  fi
}
trap cleanup EXIT

mount_in() {  # mount_in ARGS... TARGET
  local target=${*: -1}
  $SUDO mkdir -p "$target"
  $SUDO mount "$@"
  mounted+=("$target")
}

if ! command -v debootstrap >/dev/null; then
  echo "Installing: debootstrap"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi
if [ -e "$ROOT" ]; then
  if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
    echo "test-on-debian13: $ROOT has mounts of another run; unmount them first." >&2
    exit 1
  fi
  $SUDO rm -rf --one-file-system "$ROOT"
fi

echo "== debootstrap trixie into $ROOT"
$SUDO debootstrap --variant=minbase --include=ca-certificates,sudo trixie "$ROOT" "$MIRROR" >"$LOG" 2>&1 ||
  { tail -20 "$LOG" >&2; echo "test-on-debian13: debootstrap failed (log: $LOG)" >&2; exit 1; }
$SUDO cp /etc/resolv.conf "$ROOT/etc/resolv.conf"

mount_in -t proc proc "$ROOT/proc"
mount_in --rbind /sys "$ROOT/sys"
$SUDO mount --make-rslave "$ROOT/sys"
# The engine's renderers need /dev/shm, which comes with /dev.
mount_in --rbind /dev "$ROOT/dev"
$SUDO mount --make-rslave "$ROOT/dev"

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

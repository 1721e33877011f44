#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Quiet and quick when everything is already there. The names are the
# release's own unversioned ones (libclang-rt-dev goes with the clang the
# release installs), so Debian 12 and 13 take the same list.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-webengine-dev qt6-webengine-dev-tools
  qt6-tools-dev-tools qt6-translations-l10n clang-format clang-tidy
  libsodium-dev libpugixml-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgumbo-dev
  libcpp-httplib-dev tinyproxy libxml2-utils
  clang libclang-rt-dev
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq; then
  echo "install-deps: apt-get update failed; the packages above could not be installed." >&2
  exit 1
fi

# A name this release's package lists do not offer would stop apt-get with
# one line about the first of them; name them all instead.
unavailable=()
for p in "${missing[@]}"; do
  if ! apt-cache show --no-all-versions "$p" >/dev/null 2>&1; then unavailable+=("$p"); fi
done
if [ ${#unavailable[@]} -gt 0 ]; then
  echo "install-deps: not available from this machine's package sources: ${unavailable[*]}" >&2
  echo "install-deps: nothing was installed; Debian 12 and 13 (with their main component) offer them all." >&2
  exit 1
fi

if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "install-deps: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi

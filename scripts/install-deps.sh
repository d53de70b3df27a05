#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/install-deps.sh linux|windows|fuzz ...
set -euo pipefail

packages=()
for what in "$@"; do
  case "$what" in
    # widl (mingw-w64-tools) and the system IDL it imports (libwine-dev) make
    # the OPC interface declarations on both builds.
    linux) packages+=(cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest libbenchmark-dev tzdata
                      pkgconf mingw-w64-tools libwine-dev) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev wine64 wine googletest) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    *) echo "install-deps: unknown set '$what'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

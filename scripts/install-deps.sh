#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
# Usage: scripts/install-deps.sh linux|windows|windows-x86|fuzz ...
set -euo pipefail

packages=()
need_i386=0
for what in "$@"; do
  case "$what" in
    # widl (mingw-w64-tools) and the system IDL it imports (libwine-dev) make
    # the OPC interface declarations on both builds.
    linux) packages+=(cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest libbenchmark-dev tzdata
                      pkgconf mingw-w64-tools libwine-dev) ;;
    # clang, lld and llvm make orvane.lib and build the MSVC-mode host check.
    windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev wine64 wine googletest
                        clang lld llvm) ;;
    # The 32-bit build and its tests: mingw-w64 for i686 and Wine's 32-bit
    # loader, which runs 32-bit programs in the same (WoW64) prefixes.
    windows-x86) packages+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools libwine-dev
                            wine64 wine wine32:i386 googletest clang lld llvm)
                 need_i386=1 ;;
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
# wine32 is an i386 package: dpkg must know the architecture before
# apt-get update fetches its package lists.
if [ "$need_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for wine32)"
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

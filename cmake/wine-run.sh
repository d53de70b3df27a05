#!/usr/bin/env bash
# Runs one Windows program under Wine: wine-run.sh <prefix-dir> <program.exe> [args...]
#
# The prefix belongs to the build tree, never to the user: it is created on first
# use (quietly, with the null graphics driver so hidden windows work without a
# display and no crash dialog pops up) and reused afterwards. With
# ORVANE_WINE_GRAPHICS=default the prefix keeps Wine's default graphics driver
# instead, which without a display can make no top-level window: give such a
# run a prefix of its own. Several programs
# may start at once under ctest -j; a lock makes exactly one of them create it.
set -euo pipefail

prefix=$(realpath -m "$1")  # Wine takes absolute prefixes only
shift
[ $# -ge 1 ] || { echo "usage: wine-run.sh <prefix-dir> <program> [args...]" >&2; exit 2; }

export WINEPREFIX=$prefix
# Wine's own messages off, but for the loader's errors: a program that cannot
# load a DLL otherwise exits 53 without a word ("err:module:import_dll Library
# libstdc++-6.dll (which is needed by ...) not found"). A WINEDEBUG of the
# caller's own is kept.
export WINEDEBUG=${WINEDEBUG:--all,err+module}
export WINEARCH=win64
# No Mono or Gecko installers: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine takes the user's locale from the Unix one; the tests expect an en-US
# system (numbers and dates in VARIANT conversions), which C.UTF-8 gives.
export LC_ALL=C.UTF-8

wine=$(command -v wine64 || command -v wine) || {
  echo "wine-run.sh: Wine is not installed (scripts/install-deps.sh windows installs it)" >&2
  exit 127
}

# (Called where set -e does not apply: every step is chained.)
create_prefix() {
  rm -rf "$prefix" &&
    mkdir -p "$prefix" &&
    "$wine" wineboot -i &&
    if [ "${ORVANE_WINE_GRAPHICS:-null}" = null ]; then
      "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    fi &&
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
    # A debugger that cannot start: Wine's own would report a crashed
    # program and let it exit 0; without one the program ends with a failure
    # code, so a crash fails the test.
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'no-debugger.exe' /f &&
    # The registry reaches the disk when the prefix's wineserver exits; the
    # programs that follow then start with the null driver in force.
    wineserver -w
}

# A prefix fits the Wine it was made with: one made before the 32-bit loader
# (wine32) was installed cannot load kernel32.dll afterwards. The marker
# names the Wine version and the loaders installed; any change makes it anew.
setup=$({ "$wine" --version; ls /usr/lib/wine; } 2>/dev/null | tr '\n' ' ' || true)
prefix_ready() { [ -f "$prefix/.orvane-ready" ] && [ "$(cat "$prefix/.orvane-ready")" = "$setup" ]; }

if ! prefix_ready; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if ! prefix_ready; then
    # Quiet unless it fails; then the log says why. Someone at a terminal is
    # told what the pause is.
    [ -t 2 ] && echo "wine-run.sh: creating the Wine prefix $prefix (about 10 s)..." >&2
    if ! (create_prefix) >"$prefix.log" 2>&1; then
      echo "wine-run.sh: creating the Wine prefix $prefix failed:" >&2
      cat "$prefix.log" >&2
      exit 1
    fi
    printf '%s' "$setup" >"$prefix/.orvane-ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec "$wine" "$@"

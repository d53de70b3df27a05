#!/usr/bin/env bash
# Runs the cross-process tests in their own Wine prefix:
#   run-crossprocess.sh <wine-run.sh> <prefix-dir> <crossprocess_tests.exe>
#
# Two runs of the program: every test but the one that kills a server, then
# that one alone. Wine's rpcss keeps a killed server's class registration
# for as long as it runs, so that test comes last, and the prefix's Wine
# (wineserver, rpcss) is stopped before and after, leaving no stale
# registration for the next run.
set -uo pipefail
wine_run=$1
prefix=$(realpath -m "$2")
tests=$3

stop_wine() {
  [ -d "$prefix" ] || return 0
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1
  return 0
}

stop_wine
"$wine_run" "$prefix" "$tests" --gtest_filter=-*KilledServer*
status=$?
stop_wine
"$wine_run" "$prefix" "$tests" --gtest_filter=*KilledServer*
status_killed=$?
stop_wine
[ $status -eq 0 ] && [ $status_killed -eq 0 ]

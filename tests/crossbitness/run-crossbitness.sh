#!/usr/bin/env bash
# Runs the cross-bitness tests in one WoW64 Wine prefix of their own:
#   run-crossbitness.sh <wine-run.sh> <prefix-dir> <bin-dir> <peer-bin-dir>
#
# Each build's crossbitness_tests.exe runs as the client against the other
# build's demo plant server: first this build's program, then the peer's. The prefix's Wine (wineserver, rpcss) is stopped before, between
# and after, so that no class registration of one run outlives it.
# Exit code 77 (skipped): the peer build has not been built.
set -uo pipefail
wine_run=$1
prefix=$(realpath -m "$2")
own=$(realpath -m "$3")
peer=$(realpath -m "$4")

program=crossbitness_tests.exe
for dir in "$own" "$peer"; do
  for file in "$program" demo_plant_server.exe opc_client.exe orvane_ps.dll orvane.dll; do
    if [ ! -f "$dir/$file" ]; then
      echo "run-crossbitness.sh: $dir/$file is missing: build both Windows presets (windows, windows-x86)" >&2
      exit 77
    fi
  done
done

stop_wine() {
  [ -d "$prefix" ] || return 0
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1
  return 0
}

# Wine reaches the Unix file system as drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }

status=0
for pair in "$own:$peer" "$peer:$own"; do
  client=${pair%%:*}
  server=${pair#*:}
  # The client missing its proxy/stub runs alone, last: the server's
  # references for the interfaces that client could not unmarshal are never
  # released under Wine, so that server does not end by itself.
  for filter in '-MissingProxy.*' 'MissingProxy.*'; do
    stop_wine
    echo "=== clients of $client against the server of $server ($filter)"
    ORVANE_PEER_BUILD=$(windows_path "$server") "$wine_run" "$prefix" "$client/$program" \
      --gtest_filter="$filter" || status=1
  done
done
stop_wine
exit $status

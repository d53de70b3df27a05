#!/usr/bin/env bash
# Measures the OPC interfaces for a client in another process under Wine,
# beside the same measurement in one process (bench/crossprocess/): item
# values per second through OnDataChange (10 groups x 1,000 items changing
# every 10 ms tick, for 1 client and for 10 clients at once, summed), each
# beside its goal and the peer toolkit's figure for the same plant, the
# server's working set while it serves one such client, and round trips
# per second of a one-item SyncIO Read; then
# what client sessions and 100,000-ID AddItems calls leave in the server
# process (heap busy bytes and blocks, working set); and the time an alarms
# and events Refresh of 100,000 active conditions takes to reach its last
# OnEvent call. Builds what it needs (the windows preset) and uses a Wine
# prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${ORVANE_JOBS:-8}" --target orvane_ps crossprocess_throughput crossprocess_memory crossprocess_events
bin=build/windows/bin
prefix=build/windows/wine-prefix-bench
wine() { cmake/wine-run.sh "$prefix" "$@"; }
wine regsvr32 /s "$bin/orvane_ps.dll"
wine "$bin/crossprocess_throughput.exe" -RegServer
wine "$bin/crossprocess_throughput.exe"
wine "$bin/crossprocess_memory.exe" -RegServer
wine "$bin/crossprocess_memory.exe"
wine "$bin/crossprocess_events.exe" -RegServer
wine "$bin/crossprocess_events.exe"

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
# The throughput run, whose server also reports its working set, uses the
# DLLs as they ship: without their debug information, which the build
# tree's files carry inside (about 34 MB for orvane.dll) and which Wine
# reads into the memory of every process that loads them.
shipped=build/windows/bench-shipped
mkdir -p "$shipped"
for file in orvane.dll orvane_ps.dll crossprocess_throughput.exe; do
  x86_64-w64-mingw32-objcopy --strip-debug "$bin/$file" "$shipped/$file"
done
wine regsvr32 /s "$shipped/orvane_ps.dll"
wine "$shipped/crossprocess_throughput.exe" -RegServer
wine "$shipped/crossprocess_throughput.exe"
wine regsvr32 /s "$bin/orvane_ps.dll"
wine "$bin/crossprocess_memory.exe" -RegServer
wine "$bin/crossprocess_memory.exe"
wine "$bin/crossprocess_events.exe" -RegServer
wine "$bin/crossprocess_events.exe"

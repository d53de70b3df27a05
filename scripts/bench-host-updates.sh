#!/usr/bin/env bash
# Builds the linux preset and runs the host update benchmark, which ends with
# the table of every figure beside its baseline, then UpdateTag through the
# built liborvane.so (host_update_dll; the same program runs on the Windows
# build under Wine). Extra arguments go to the benchmark (for example
# --benchmark_filter=UpdateTag). ORVANE_BENCH_10M=1 adds random order over
# 10,000,000 tags (a few GB).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${ORVANE_JOBS:-8}" --target host_update_bench host_update_dll
build/linux/bench/host_update_bench --benchmark_min_time=0.3 --benchmark_color=false "$@"
echo
exec build/linux/bench/dll/host_update_dll

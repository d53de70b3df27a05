#!/usr/bin/env bash
# Builds the linux preset and runs the host update benchmark, which ends with
# the table of every figure beside its baseline. Extra arguments go to the
# benchmark (for example --benchmark_filter=UpdateTag).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${ORVANE_JOBS:-8}" --target host_update_bench
exec build/linux/bench/host_update_bench --benchmark_min_time=0.3 --benchmark_color=false "$@"

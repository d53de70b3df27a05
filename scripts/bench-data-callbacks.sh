#!/usr/bin/env bash
# Builds the linux preset and runs the data-callback benchmark: item values
# per second through OnDataChange to in-process clients (10 clients x 10
# groups x 1,000 items, every item changing every tick) beside the host's
# own updates of the same ticks, and the latency from UpdateTag to
# OnDataChange at 10 ms beside a plain 10 ms poll. It ends with the table of
# every figure beside its baseline. Extra arguments go to the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${ORVANE_JOBS:-8}" --target data_callbacks_bench
exec build/linux/bench/data_callbacks_bench --benchmark_min_time=0.5 --benchmark_color=false "$@"

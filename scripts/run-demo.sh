#!/usr/bin/env bash
# Builds the Linux library and runs the demo plant host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target demo_plant
exec build/linux/examples/demo_plant "$@"

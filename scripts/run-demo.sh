#!/usr/bin/env bash
# The demo, in two parts:
#   1. the demo plant host on Linux, with its clients in its own process;
#   2. the demo plant as a Windows OPC server program under Wine, and the
#      console OPC client in another process: the proxy/stub DLL and the
#      server are registered in a private Wine prefix, the client lists the
#      OPC servers, connects (COM starts the server for it), browses, writes,
#      shows live values and then alarms for a few seconds each; then both
#      end.
# Installs what it needs and builds what it needs. Exits 0 when every step
# did what it should.
#
#   run-demo.sh [--verbose]
#
# The installation and build output goes to build/demo.log (its last lines
# are shown when a step fails); --verbose shows it as it comes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

verbose=false
case "${1:-}" in
  --verbose) verbose=true ;;
  "") ;;
  *)
    echo "usage: scripts/run-demo.sh [--verbose]" >&2
    exit 2
    ;;
esac
mkdir -p build
log=$(realpath build/demo.log)
: >"$log"

step() { echo; echo "=== $1"; }
# Runs a preparation step (installing, configuring, building) with its output
# in the log, unless --verbose; a failure shows the log's end.
quietly() {
  if $verbose; then
    "$@" 2>&1 | tee -a "$log"
    return "${PIPESTATUS[0]}"
  fi
  if ! "$@" >>"$log" 2>&1; then
    echo "failed: $*; the last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

$verbose || echo "Installation and build output: $log (scripts/run-demo.sh --verbose shows it here)"

step "Linux: the demo plant host"
echo "installing packages and building the demo plant (the first time: a few minutes)..."
quietly scripts/install-deps.sh linux
quietly cmake --preset linux
quietly cmake --build --preset linux -j "$jobs" --target demo_plant
build/linux/examples/demo_plant

step "Windows: building orvane.dll, orvane_ps.dll, the demo plant server and the console client"
echo "installing packages and building (the first time: a few minutes)..."
quietly scripts/install-deps.sh windows
quietly cmake --preset windows
quietly cmake --build --preset windows -j "$jobs" --target orvane_ps demo_plant_server opc_client
bin=build/windows/bin
prefix=build/windows/wine-prefix-demo
wine() { cmake/wine-run.sh "$prefix" "$@"; }
client() { echo; echo "> opc_client $*"; wine "$bin/opc_client.exe" "$@"; }

step "Registering the proxy/stub DLL and the server in the Wine prefix $prefix"
[ -f "$prefix/.orvane-ready" ] || echo "creating the Wine prefix (about 10 s)..."
wine regsvr32 /s "$bin/orvane_ps.dll"
wine "$bin/demo_plant_server.exe" -RegServer

step "The console client, a process of its own; COM starts the server for it"
client list
client Orvane.DemoPlant.1 status
client Orvane.DemoPlant.1 browse Boiler1.Pump1
client Orvane.DemoPlant.1 properties Cooling.Tank1.Level
client Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint 1750
echo
echo "Live values for 6 seconds (each change as the server sends it). Plant.Heartbeat carries"
echo "the plant's simulated clock as its timestamp (from 2024-01-01 06:00, one second a step):"
echo "the server passes on the time a host gives, as a device's own time would be."
client Orvane.DemoPlant.1 watch Boiler1.Pump1.Speed Cooling.Tank1.Level Turbine.Pump2.Vibration Plant.Heartbeat \
  --interval 500 --seconds 6

echo
echo "Alarms for 5 seconds (the plant's limit alarms come and go):"
client Orvane.DemoPlant.1 events --seconds 5

step "Stopping"
# The server ends by itself a few seconds after its last client; this waits
# for it and the rest of the prefix's Wine.
echo "stopping the server (it ends a few seconds after its last client) and the prefix's Wine..."
WINEPREFIX=$(realpath "$prefix") wineserver -w
echo "The server and proxy/stub stay registered in $prefix; try, for example:"
echo "  cmake/wine-run.sh $prefix $bin/opc_client.exe Orvane.DemoPlant.1 read Plant.Status"
echo
echo "Demo finished."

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
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { echo; echo "=== $1"; }

step "Linux: the demo plant host"
scripts/install-deps.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs" --target demo_plant
build/linux/examples/demo_plant

step "Windows: building orvane.dll, orvane_ps.dll, the demo plant server and the console client"
scripts/install-deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target orvane_ps demo_plant_server opc_client
bin=build/windows/bin
prefix=build/windows/wine-prefix-demo
wine() { cmake/wine-run.sh "$prefix" "$@"; }
client() { echo; echo "> opc_client $*"; wine "$bin/opc_client.exe" "$@"; }

step "Registering the proxy/stub DLL and the server in the Wine prefix $prefix"
wine regsvr32 /s "$bin/orvane_ps.dll"
wine "$bin/demo_plant_server.exe" -RegServer

step "The console client, a process of its own; COM starts the server for it"
client list
client Orvane.DemoPlant.1 status
client Orvane.DemoPlant.1 browse Boiler1.Pump1
client Orvane.DemoPlant.1 properties Cooling.Tank1.Level
client Orvane.DemoPlant.1 write Boiler1.Pump1.SpeedSetpoint 1750
echo
echo "Live values for 6 seconds (each change as the server sends it):"
client Orvane.DemoPlant.1 watch Boiler1.Pump1.Speed Cooling.Tank1.Level Turbine.Pump2.Vibration Plant.Heartbeat \
  --interval 500 --seconds 6

echo
echo "Alarms for 5 seconds (the plant's limit alarms come and go):"
client Orvane.DemoPlant.1 events --seconds 5

step "Stopping"
# The server ends by itself a few seconds after its last client; this waits
# for it and the rest of the prefix's Wine.
WINEPREFIX=$(realpath "$prefix") wineserver -w
echo "The server and proxy/stub stay registered in $prefix; try, for example:"
echo "  cmake/wine-run.sh $prefix $bin/opc_client.exe Orvane.DemoPlant.1 read Plant.Status"
echo
echo "Demo finished."

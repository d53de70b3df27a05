#!/usr/bin/env bash
# Follows docs/getting-started.md as a new user would, in a work directory of
# its own:
#   getting_started_test.sh <build-dir> <guide.md> <work-dir> <cmake-generator>
#
# Installs the build tree (section 1), writes the files the guide marks with
# "<!-- guide-file: NAME -->" exactly as it gives them, builds the host with
# the installed package's toolchain file (section 2), registers the
# proxy/stub DLL and the host in a Wine prefix of the test's own through the
# installed wine-run.sh (section 3), runs a client session with the console
# client, which COM starts the host for (section 4), checks that the host
# then ends by itself, and unregisters it.
set -uo pipefail
build=$(realpath "$1")
guide=$(realpath "$2")
work=$(realpath -m "$3")
generator=$4

dir=$work/orvane
host=$work/my_host
prefix=$work/prefix
progid=MyCompany.MyHost.1

fail() {
  echo "getting_started_test: $*" >&2
  exit 1
}
stop_wine() {
  [ -d "$prefix" ] || return 0
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1
  return 0
}
trap stop_wine EXIT

stop_wine
rm -rf "$work"
mkdir -p "$host"

# Section 1.
cmake --install "$build" --prefix "$dir" >"$work/install.log" || fail "installing failed: $(cat "$work/install.log")"

# The marked files, each the fenced block right after its marker.
awk -v out="$host" '
  /^<!-- guide-file: .* -->$/ { name = $3; next }
  name != "" && /^```/ { if (writing) { close(out "/" name); writing = 0; name = "" } else writing = 1; next }
  writing { print > (out "/" name) }
' "$guide"
for file in my_host.cpp CMakeLists.txt; do
  [ -s "$host/$file" ] || fail "$guide marks no block as $file"
done

# Section 2: configured and built as the guide says.
cmake -S "$host" -B "$host/build" -G "$generator" \
  -DCMAKE_TOOLCHAIN_FILE="$dir/lib/cmake/Orvane/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$dir" \
  >"$work/configure.log" 2>&1 || fail "configuring the guide's host failed: $(cat "$work/configure.log")"
cmake --build "$host/build" >"$work/build.log" 2>&1 || fail "building the guide's host failed: $(cat "$work/build.log")"
[ -f "$host/build/orvane.dll" ] || fail "the guide's CMakeLists.txt put no orvane.dll beside my_host.exe"

# Section 3.
run() { "$dir/lib/cmake/Orvane/wine-run.sh" "$prefix" "$@"; }
client() { run "$dir/bin/opc_client.exe" "$@"; }
expect_output() {  # <pattern> <what> <output>
  grep -q -- "$1" <<<"$3" || fail "$2 does not say '$1':"$'\n'"$3"
}
run regsvr32 /s "$dir/bin/orvane_ps.dll" || fail "regsvr32 orvane_ps.dll failed"
out=$(run "$host/build/my_host.exe" -RegServer 2>&1) || fail "-RegServer failed: $out"
expect_output "registered $progid, class {1C3E4A2B-5D6F-4A70-8192-A3B4C5D6E7F8}, program .*my_host.exe" \
  "-RegServer" "$out"

# A second copy of the host registered under the same class identifier
# takes it over with a warning; the first takes it back, warned again.
cp "$host/build/my_host.exe" "$host/build/my_host_copy.exe"
for program in my_host_copy.exe my_host.exe; do
  out=$(run "$host/build/$program" -RegServer 2>&1) || fail "-RegServer of $program failed: $out"
  expect_output "warning: .* was registered to another ProgID or program" "-RegServer over another program" "$out"
done

# Section 4: each client command starts the host (or finds it running). The
# first one starts it, with the trace going to a file (section 5).
trace=$work/trace.log
out=$(ORVANE_TRACE=$trace client $progid status 2>&1) || fail "client status failed: $out"
grep -q "call IOPCServer::GetStatus 0x00000000 S_OK" "$trace" 2>/dev/null ||
  fail "the trace of the host COM started is not in $trace"
out=$(client $progid read Line1.Motor.Speed Line1.Motor.Running 2>&1) || fail "client read failed: $out"
expect_output "Line1.Motor.Running" "client read" "$out"
# The write reads the value back in the same session.
out=$(client $progid write Line1.Motor.Setpoint 1200 2>&1) || fail "client write failed: $out"
expect_output "Line1.Motor.Setpoint  *1200 " "client write" "$out"

# The host COM started ends by itself after its last client: the prefix's
# Wine then ends too (wineserver -w returns).
if ! WINEPREFIX=$prefix timeout 60 wineserver -w; then
  fail "the host COM started was still running 60 s after its last client"
fi

out=$(run "$host/build/my_host.exe" -UnregServer 2>&1) || fail "-UnregServer failed: $out"
expect_output "unregistered $progid" "-UnregServer" "$out"
client $progid status >/dev/null 2>&1
status=$?
[ $status -eq 3 ] || fail "client status after -UnregServer exits $status, not 3 (not registered)"
echo "getting_started_test: the guide's host built, registered, served a client session, ended and unregistered"

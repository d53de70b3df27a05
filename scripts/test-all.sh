#!/usr/bin/env bash
# Builds and runs every test: the plain Linux build, the Linux build under
# AddressSanitizer and UndefinedBehaviorSanitizer, every suite under
# ThreadSanitizer, the 64- and 32-bit Windows builds under Wine, clients and
# servers of different bitnesses, and a short run of every fuzz target. Installs what it needs. ORVANE_JOBS caps the parallel jobs
# (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ORVANE_JOBS:-$(nproc)}
export ORVANE_JOBS=$jobs
stage_start=0
stage() { stage_start=$(date +%s); echo; echo "=== $1"; }
stage_end() { echo "=== $1 took $(( $(date +%s) - stage_start )) s"; }

run_preset() {
  local preset=$1
  stage "$preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  stage_end "$preset"
}

stage "dependencies"
scripts/install-deps.sh linux windows windows-x86 fuzz
stage_end "dependencies"

run_preset linux
run_preset linux-asan
run_preset linux-tsan
# clang's thread-safety analysis proves the locking the annotations state;
# any finding fails the build.
stage "linux-clang: thread-safety analysis"
cmake --preset linux-clang >/dev/null
cmake --build --preset linux-clang -j "$jobs"
stage_end "linux-clang"
# Cross-built with mingw-w64; each test program runs once under Wine, in a
# private prefix inside build/windows that the first run creates.
run_preset windows
# The same for 32-bit Windows (mingw-w64 i686, 32-bit Wine), without the
# cross-bitness suite, which has a stage of its own.
stage "windows-x86: configure, build, test"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs"
ctest --preset windows-x86 -j "$jobs" -E '^crossbitness_tests$'
stage_end "windows-x86"
# A 32-bit client against the 64-bit server and a 64-bit client against the
# 32-bit one, in one WoW64 prefix holding both builds.
stage "cross-bitness: 32-bit clients, 64-bit server and the reverse"
ctest --preset windows-x86 -R '^crossbitness_tests$'
stage_end "cross-bitness"
# The libFuzzer targets (clang), each for 20 s at once; scripts/fuzz.sh
# without an argument runs them for 10 minutes.
stage "linux-fuzz: build, 20 s of every fuzz target"
scripts/fuzz.sh 20
stage_end "linux-fuzz"

echo
echo "All test suites passed."

#!/usr/bin/env bash
# Builds the libFuzzer targets (preset linux-fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every target at once, one job each,
# for the given number of seconds (default 600).
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and grows
# a working corpus in build/linux-fuzz/runs/<target>/corpus, which later runs
# continue from; a finding is written next to it (crash-*, leak-*,
# timeout-*, oom-*) with the target's log. Prints the executions per second
# of each target and fails when any target found something.
#
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
jobs=${ORVANE_JOBS:-$(nproc)}
scripts/install-deps.sh linux fuzz
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$jobs"

runs=build/linux-fuzz/runs
pids=()
names=()
for target in build/linux-fuzz/fuzz/*_fuzzer; do
  name=$(basename "$target")
  mkdir -p "$runs/$name/corpus"
  # New inputs go to the working corpus; the seeds are only read. A single
  # input that runs for 10 s counts as a finding (a hang).
  "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$runs/$name/" "$runs/$name/corpus" "fuzz/corpus/$name" \
    >"$runs/$name/log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then result="no finding"; else result="FINDING (see $runs/$name/)"; failed=1; fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$runs/$name/log" | tail -1)
  runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name/log" | tail -1)
  printf '%-28s %8s exec/s %12s runs in %s s: %s\n' "$name" "${rate:-?}" "${runs_done:-?}" "$seconds" "$result"
done
exit $failed

#!/usr/bin/env bash
# A program whose DLL is missing fails under wine-run.sh with the loader's
# message naming the DLL (not only with exit code 53):
#   loader_error_test.sh <wine-run.sh> <prefix-dir> <program.exe> <missing.dll>
set -uo pipefail
output=$("$1" "$2" "$3" 2>&1)
status=$?
if [ $status -eq 0 ]; then
  echo "loader_error_test: $3 started although $4 is missing" >&2
  exit 1
fi
if ! grep -q "$4.*not found" <<<"$output"; then
  echo "loader_error_test: $3 exited $status without naming the missing $4; its output:" >&2
  echo "$output" >&2
  exit 1
fi
echo "loader_error_test: exit $status, and the loader says: $(grep "$4" <<<"$output" | head -1)"

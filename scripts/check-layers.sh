#!/usr/bin/env bash
# Checks that the library's folders depend on each other in one direction
# only: a file in src/<layer>/ may include headers of its own layer and of
# the layers its README's "May call" line names, and nothing above.
# Usage: scripts/check-layers.sh [source root]   (exit 1 on any violation)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}

# Bottom first (the proxy/stub DLL and the server list program, beside the
# library, last); a layer's allowed set is read from its README.
layers=(platform tagdb core com groups events server host proxystub serverlist)
status=0
for layer in "${layers[@]}"; do
  readme="$src/$layer/README.md"
  if [ ! -f "$readme" ]; then
    echo "check-layers: $readme is missing" >&2
    status=1
    continue
  fi
  # "May call: `src/a/`, `src/b/` ..." (may wrap onto the next lines up to a blank line).
  allowed=$(awk '/^May call:/{on=1} on&&/^$/{exit} on' "$readme" | { grep -o 'src/[a-z]*/' || true; } | sed 's#src/##; s#/##' | sort -u)
  allowed="$layer $allowed"
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"${line#*:}")
    [ "$target" = orvane ] && continue   # the public headers
    if ! grep -qw "$target" <<<"$allowed"; then
      echo "check-layers: ${file#$src/} includes $target/, which src/$layer/README.md does not allow" >&2
      status=1
    fi
  done < <(grep -rEo '^#include "[a-z_]+/[^"]*"' "$src/$layer" --include='*.h' --include='*.c' --include='*.cpp' || true)
done
[ $status -eq 0 ] && echo "check-layers: every include runs down the layers"
exit $status

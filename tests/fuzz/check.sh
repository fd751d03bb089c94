#!/usr/bin/env bash
# One fuzz target for BRELMOX_FUZZ_MINUTES minutes (default 5) on two
# processes, as a ctest test (label `long`): fails when the run keeps a
# finding, which stays in OUT-DIR/findings-TARGET/.
#
#   tests/fuzz/check.sh TARGET OUT-DIR
set -euo pipefail
[[ $# -eq 2 ]] || { sed -n '2,6p' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
target=$1
out=$2
rm -rf "$out/findings-$target"
"$here/run.sh" -m "${BRELMOX_FUZZ_MINUTES:-5}" -j 2 -o "$out" "$target"
found=$(find "$out/findings-$target" -type f | wc -l)
if [[ $found -ne 0 ]]; then
    echo "$found findings in $out/findings-$target" >&2
    exit 1
fi

#!/usr/bin/env bash
# Runs the test suite of a build folder and ends with why tests were skipped:
#
#   scripts/run-tests.sh BUILD-DIR [CTEST-ARGUMENTS...]
#
# for example `scripts/run-tests.sh build/test -LE long`.  ctest runs with
# -j"$(nproc)" and --output-on-failure, writes BUILD-DIR/junit.xml, and the
# script exits with ctest's status.  ctest itself prints no skip reasons;
# the summary gives one line per reason with its count.
set -uo pipefail
[[ $# -ge 1 ]] || { sed -n '2,9p' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift

junit="$build/junit.xml"
rm -f "$junit"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --output-junit "$(realpath "$build")/junit.xml" "$@"
status=$?
if [[ -f $junit ]]; then
    if ! python3 "$here/skip_summary.py" "$junit" && [[ $status -eq 0 ]]; then status=1; fi
else
    echo "no test report in $junit" >&2
    [[ $status -ne 0 ]] || status=1
fi
exit "$status"

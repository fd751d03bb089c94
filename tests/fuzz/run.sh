#!/usr/bin/env bash
# Runs the fuzz targets for a given time:
#
#   tests/fuzz/run.sh [-m MINUTES] [-j JOBS] [-o OUT-DIR] [TARGET...]
#
#   TARGET   reader, solver (default: both, one after the other)
#   -m       minutes of wall-clock time per target (default 10)
#   -j       parallel fuzzing processes per target (default 4)
#   -o       where the build, the corpora and the findings go (default build/fuzz)
#   -n       do not build first (use the targets already in OUT-DIR)
#
# Builds the targets first (build.sh).  Each target's corpus starts from the
# seed formulas in tests/fuzz/corpus and grows in OUT-DIR/corpus-TARGET;
# crashes, leaks and timeouts are kept in OUT-DIR/findings-TARGET/ and the
# fuzzer's log in OUT-DIR/TARGET.log.  At the end a line per target reports
# CPU time, executions and findings.
#
# To replay a finding:  OUT-DIR/TARGET_fuzz FILE
# To shrink it to a small formula:
#   tests/tools/shrink_formula.py FILE -o small.cnf -- \
#       sh -c '! OUT-DIR/TARGET_fuzz "$1" >/dev/null 2>&1' sh {}
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
minutes=10
jobs=4
out="$root/build/fuzz"
build=1
while getopts "m:j:o:n" option; do
    case $option in
        m) minutes=$OPTARG ;;
        j) jobs=$OPTARG ;;
        o) out=$OPTARG ;;
        n) build=0 ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(reader solver)

if [[ $build -eq 1 ]]; then "$here/build.sh" "$out"; fi

seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
summary=()
for target in "${targets[@]}"; do
    binary="$out/${target}_fuzz"
    [[ -x "$binary" ]] || { echo "no fuzz target '$target'" >&2; exit 2; }
    corpus="$out/corpus-$target"
    findings="$out/findings-$target"
    log="$out/$target.log"
    mkdir -p "$corpus" "$findings"
    cp -n "$here"/corpus/* "$corpus"/ 2>/dev/null || true
    echo "fuzzing $target: $jobs processes for $minutes minutes; log in $log" >&2
    start=$(date +%s)
    # -fork runs the processes and merges what they find into the corpus;
    # a crash in one of them is kept and the others go on.
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0} \
        "$binary" "$corpus" -fork="$jobs" -max_total_time="$seconds" \
        -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=20 -rss_limit_mb=4096 \
        -max_len=4096 -dict="$here/dimacs.dict" -artifact_prefix="$findings/" \
        -print_final_stats=1 >"$log" 2>&1 || true
    elapsed=$(($(date +%s) - start))
    # The fork mode's status lines begin "#EXECUTIONS: cov: ...".
    executions=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    found=$(find "$findings" -type f | wc -l)
    summary+=("$target: $jobs x ${elapsed}s = $(awk -v s=$((jobs * elapsed)) 'BEGIN { printf "%.2f", s / 3600 }') CPU-hours, ${executions:-0} executions, $found findings in $findings")
done
printf '%s\n' "${summary[@]}"

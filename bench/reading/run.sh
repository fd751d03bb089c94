#!/bin/sh
# Reading benchmark: generates a large random CNF file in a temporary folder,
# times the Cnf reader on it, and times minisat's parser on the same file for
# comparison.  The file is removed afterwards.
#
#   bench/reading/run.sh BUILD_DIR [MEGABYTES [GENERATOR OPTIONS]]
#
# BUILD_DIR is a build tree configured with -DBRELMOX_BUILD_BENCH=ON, which
# holds bench/reading_bench and bench/generate_cnf; MEGABYTES (default 200)
# is the size of the file; the generator options (--no-huge-clause) go to
# generate_cnf.  Set READING_BENCH
# to time another build of reading_bench on the same file.
set -eu

build=${1:?usage: run.sh BUILD_DIR [MEGABYTES [GENERATOR OPTIONS]]}
megabytes=${2:-200}
shift
if [ $# -gt 0 ]; then shift; fi
bench=${READING_BENCH:-$build/bench/reading_bench}
repeats=3

dir=$(mktemp -d "${TMPDIR:-/tmp}/brelmox-reading-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
file=$dir/random.cnf

"$build/bench/generate_cnf" "$@" "$file" "$megabytes"
cat "$file" >/dev/null # into the page cache, so that both readers start alike
bytes=$(wc -c <"$file")

# Each reader runs $repeats times, each time in a fresh process, and the
# fastest run counts.  minisat's "Parse time" is user CPU time only, so the
# user time of our reader is shown beside it as well as the total.  The file
# ends with two contradictory unit clauses, so minisat stops right after
# parsing.
best() { # prints the smallest number of its input lines
    sort -n | head -1
}
rate() { # SECONDS: megabytes per second
    awk -v s="$1" -v bytes="$bytes" 'BEGIN { printf "%.1f", bytes / 1e6 / s }'
}

: >"$dir/total"
: >"$dir/user"
round=1
while [ "$round" -le "$repeats" ]; do
    line=$("$bench" "$file")
    echo "brelmox run $round: $line"
    echo "$line" | sed -n 's/.*: \([0-9.]*\) s CPU.*/\1/p' >>"$dir/total"
    echo "$line" | sed -n 's/.*(\([0-9.]*\) user.*/\1/p' >>"$dir/user"
    round=$((round + 1))
done
total=$(best <"$dir/total")
user=$(best <"$dir/user")
echo "brelmox reader: $total s CPU, $(rate "$total") MB/s; user time $user s, $(rate "$user") MB/s"

if command -v minisat >/dev/null 2>&1; then
    : >"$dir/minisat"
    round=1
    while [ "$round" -le "$repeats" ]; do
        parse=$(minisat -verb=1 "$file" 2>&1 | sed -n 's/.*Parse time: *\([0-9.]*\) s.*/\1/p')
        echo "minisat run $round: parse time $parse s"
        echo "$parse" >>"$dir/minisat"
        round=$((round + 1))
    done
    parse=$(best <"$dir/minisat")
    echo "minisat parser: $parse s user CPU, $(rate "$parse") MB/s"
else
    echo "minisat not found: no comparison"
fi

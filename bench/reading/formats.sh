#!/usr/bin/env bash
# Reading compressed input: generates the large random CNF file, compresses
# it with gzip, bzip2, xz and zstd, and times in one run, each the best of
# three fresh processes (CPU seconds, user plus system):
#
#   - the Cnf reader on the plain text (and, with OLD_READING_BENCH set to
#     another build's reading_bench, that build on the same text);
#   - the Cnf reader on each compressed file;
#   - the format's own tool decompressing it to /dev/null ("-dc");
#   - minisat's parser on the gzip file (its "Parse time", user time only).
#
# The target for each format: reader <= plain reader + 1.1 x tool.
#
#   bench/reading/formats.sh BUILD_DIR [MEGABYTES]
set -euo pipefail

build=${1:?usage: formats.sh BUILD_DIR [MEGABYTES]}
megabytes=${2:-200}
bench=$build/bench/reading_bench
repeats=3

dir=$(mktemp -d "${TMPDIR:-/tmp}/brelmox-formats-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
file=$dir/random.cnf
"$build/bench/generate_cnf" "$file" "$megabytes"
gzip -6 -k "$file"
bzip2 -9 -k "$file"
xz -6 -T4 -k "$file"
zstd -3 -q -k "$file"

best() { sort -n | head -1; }
# Prints the CPU seconds (user + system) of its command, whose output is discarded.
cpu() {
    local TIMEFORMAT='%3U %3S' times
    times=$({ time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
    awk -v t="$times" 'BEGIN { split(t, p, " "); printf "%.3f\n", p[1] + p[2] }'
}
reader() { # FILE [BENCH]: the reader's own measurement of its CPU time
    "${2:-$bench}" "$1" | sed -n 's/.*: \([0-9.]*\) s CPU.*/\1/p'
}
bestOf() { # COMMAND...: the best of $repeats runs of a command printing seconds
    local i
    for i in $(seq "$repeats"); do "$@"; done | best
}

cat "$file" "$file".* >/dev/null # into the page cache
plain=$(bestOf reader "$file")
printf '%-7s %10s %10s %10s %10s  %s\n' format bytes reader tool target verdict
printf '%-7s %10s %10s\n' plain "$(wc -c <"$file")" "$plain"
if [ -n "${OLD_READING_BENCH:-}" ]; then
    old=$(bestOf reader "$file" "$OLD_READING_BENCH")
    printf '%-7s %10s %10s   (%s)\n' before "" "$old" "$OLD_READING_BENCH"
fi
for format in gz:gzip bz2:bzip2 xz:xz zst:zstd; do
    suffix=${format%%:*}
    tool=${format#*:}
    compressed=$file.$suffix
    time_reader=$(bestOf reader "$compressed")
    time_tool=$(bestOf cpu "$tool" -dc "$compressed")
    target=$(awk -v p="$plain" -v t="$time_tool" 'BEGIN { printf "%.3f", p + 1.1 * t }')
    verdict=$(awk -v r="$time_reader" -v t="$target" 'BEGIN { print (r <= t ? "ok" : "SLOW") }')
    printf '%-7s %10s %10s %10s %10s  %s\n' "$tool" "$(wc -c <"$compressed")" "$time_reader" \
        "$time_tool" "$target" "$verdict"
done
if command -v minisat >/dev/null 2>&1; then
    parse() {
        minisat -verb=1 "$file.gz" 2>&1 | sed -n 's/.*Parse time: *\([0-9.]*\) s.*/\1/p'
    }
    printf 'minisat parse of the gzip file: %s s user CPU\n' "$(bestOf parse)"
else
    echo "minisat not found: no comparison"
fi

#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer:
#
#   tests/fuzz/build.sh [OUT-DIR]        (default: build/fuzz)
#
# The targets call the library directly: it reports rejections and memory
# exhaustion as exceptions and prints nothing, so the library's sources are
# compiled as they are, with coverage instrumentation, and linked into each
# target.
#
# Needs clang++ 14 and libFuzzer's runtime (Debian: libclang-rt-14-dev, which
# this script installs when it is missing and apt-get is available).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build/fuzz}
cxx=${CXX_FUZZ:-clang++}

if ! find /usr/lib/llvm-14/lib/clang -name 'libclang_rt.fuzzer-x86_64.a' 2>/dev/null | grep -q .; then
    echo "installing libclang-rt-14-dev (libFuzzer's runtime)" >&2
    if command -v apt-get >/dev/null 2>&1; then
        (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libclang-rt-14-dev) >&2
    else
        echo "libFuzzer's runtime is missing and apt-get is not available" >&2
        exit 1
    fi
fi

mkdir -p "$out/obj"
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I"$root/include" -I"$root/src" -I"$root/tests")

# The library: every source outside the driver.
library=()
# With it, the one DIMACS writer the tests share.
for source in "$root"/src/api/*.cpp "$root"/src/cnf/*.cpp "$root"/src/core/*.cpp \
              "$root"/src/search/*.cpp "$root"/tests/support/Dimacs.cpp; do
    object="$out/obj/$(basename "$source" .cpp).o"
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
    library+=("$object")
done

for target in reader_fuzz solver_fuzz; do
    "$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/$target.cpp" "${library[@]}" -o "$out/$target"
done
echo "built $out/reader_fuzz and $out/solver_fuzz" >&2

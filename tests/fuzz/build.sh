#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer:
#
#   tests/fuzz/build.sh [OUT-DIR]        (default: build/fuzz)
#
# The solver's sources are compiled with coverage instrumentation; then, in
# their object files only, the calls that end the process, allocate, open
# files or print are renamed to the fuzz_* replacements of FuzzHost.cpp (see
# FuzzHost.h), so that the targets can run the solver in-process.  The build
# stops if the objects call anything of that kind that is not renamed.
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
       -fno-sanitize-recover=undefined -I"$root/src")

# The solver: every source except the driver's main.
renames="$out/renames.txt"
cat >"$renames" <<'EOF'
malloc fuzz_malloc
calloc fuzz_calloc
realloc fuzz_realloc
free fuzz_free
exit fuzz_exit
open fuzz_open
close fuzz_close
printf fuzz_printf
puts fuzz_puts
putchar fuzz_putchar
stdout fuzz_stdout
stderr fuzz_stderr
_Znwm fuzz_new
_Znam fuzz_new_array
_ZnwmRKSt9nothrow_t fuzz_new_nothrow
_ZnamRKSt9nothrow_t fuzz_new_array_nothrow
_ZdlPv fuzz_delete
_ZdaPv fuzz_delete_array
_ZdlPvm fuzz_delete_sized
_ZdaPvm fuzz_delete_array_sized
_ZdlPvRKSt9nothrow_t fuzz_delete_nothrow
_ZdaPvRKSt9nothrow_t fuzz_delete_array_nothrow
EOF

solver_objects=()
for source in "$root"/src/cnf/*.cpp "$root"/src/core/*.cpp "$root"/src/search/*.cpp; do
    name=$(basename "$source" .cpp)
    object="$out/obj/$name.o"
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object"
    objcopy --redefine-syms="$renames" "$object"
    # Anything left that would escape the host: process ends, allocation,
    # streams opened or printed to without a FILE argument.
    leftover=$(nm -u "$object" | awk '{print $2}' |
        grep -E '^(malloc|calloc|realloc|free|exit|_exit|_Exit|quick_exit|open|open64|openat|close|fopen|fopen64|fdopen|fclose|printf|vprintf|puts|putchar|perror|stdout|stderr|stdin|aligned_alloc|posix_memalign|memalign|valloc|strdup|strndup|getline|getdelim|_Zn[wa].*|_Zd[la].*)$' || true)
    if [[ -n "$leftover" ]]; then
        echo "$name.o calls what the fuzz host does not replace: $leftover" >&2
        exit 1
    fi
    solver_objects+=("$object")
done

"$cxx" "${flags[@]}" -c "$here/FuzzHost.cpp" -o "$out/obj/FuzzHost.o"
# The solver's objects come first: where a target instantiates the same
# inline function as the solver (a container's growth, say), the linker keeps
# the first copy, which is the solver's renamed one.
for target in reader_fuzz solver_fuzz; do
    "$cxx" "${flags[@]}" -c "$here/$target.cpp" -fsanitize=fuzzer -o "$out/obj/$target.o"
    "$cxx" "${flags[@]}" -fsanitize=fuzzer "${solver_objects[@]}" "$out/obj/$target.o" \
        "$out/obj/FuzzHost.o" -o "$out/$target"
done
echo "built $out/reader_fuzz and $out/solver_fuzz" >&2

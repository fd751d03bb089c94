#!/usr/bin/env bash
# Installs the Debian packages that Brelmox needs and that are missing:
#
#   scripts/install-deps.sh run     what building the brelmox binary needs
#   scripts/install-deps.sh test    what building and running the test suite needs
#   scripts/install-deps.sh -n SET  only print what would be installed
#
# The README's quick start and .ci/run both call this script, so that the
# two cannot drift apart.  It names every package it installs and installs
# nothing when all are there; apt-get runs directly as root, through sudo
# otherwise.
set -euo pipefail

# The compression libraries are for reading compressed input; pkg-config
# finds them.  python3 runs the Python module and the project's scripts
# (the test summary, the benchmark runner).
run_packages=(cmake make g++ pkg-config zlib1g-dev libbz2-dev liblzma-dev libzstd-dev python3)

# What the tests use beyond that: GoogleTest; the peer solvers of the
# differential and independent-answer checks (libcadical-dev for the tests
# that link the peer's library); the compression tools that write the
# compressed inputs; the packaging checks (dpkg-shlibdeps and file, which
# CPack needs to compute the dependencies, lintian, groff for the manual
# page); python3-venv for the test that installs the Python module with pip;
# Dask's scheduler and workers for brelmox-cluster and benchmark campaigns.
test_packages=("${run_packages[@]}" libgtest-dev minisat cadical libcadical-dev
    gzip bzip2 xz-utils zstd dpkg-dev file lintian groff-base python3-venv
    python3-distributed python3-dask)

usage() {
    sed -n '2,7p' "$0" >&2
    exit 2
}

dry_run=0
if [[ ${1:-} == -n ]]; then
    dry_run=1
    shift
fi
[[ $# -eq 1 ]] || usage
case $1 in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    *) usage ;;
esac

installed() {
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

missing=()
for package in "${wanted[@]}"; do
    installed "$package" || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps: every package for '$1' is installed"
    exit 0
fi
echo "install-deps: installing for '$1': ${missing[*]}"
[[ $dry_run -eq 1 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "install-deps: not root and no sudo; install as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
# An update first: on a fresh image the package lists may be empty or old.
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Line coverage of the programs' own code (not the tests', the harnesses' or
# the benchmarks'), with clang's source-based coverage: the programs and the
# tests built with -fprofile-instr-generate -fcoverage-mapping in
# build-cov/, every test run through ctest (each program the tests start
# writes its counts into one pool), then the harnesses built the same way
# in build-cov-fuzz/ (with the fuzz build's sanitizers) replaying their seed
# corpora in fuzz/corpus and, when FUZZ_CORPORA names the folder a long run
# kept them in, those corpora too. Prints llvm-cov's report by file, and
# leaves the merged counts in build-cov/coverage.profdata for
# `llvm-cov show`. COVERAGE_TESTS=0 leaves the tests out, COVERAGE_FUZZ=0
# the corpora. A figure only: nothing here fails on a low one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh

jobs=${COVERAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}
flags="-fprofile-instr-generate -fcoverage-mapping"
profiles=$root/build-cov/profiles
rm -rf "$profiles"
# The tests run some programs as nobody: the pool is theirs to write too.
mkdir -p "$profiles" && chmod 1777 "$profiles"
objects=()

if [ "${COVERAGE_TESTS:-1}" != 0 ]; then
    echo "== Coverage build and tests (clang++)"
    cmake -S . -B build-cov -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
    cmake --build build-cov -j "$jobs"
    # A failing test still counts what it ran; the figures are all this is for.
    # The pool's files are made by whichever program writes first: with no
    # umask, so that a program run as nobody adds its counts too.
    (umask 0 && LLVM_PROFILE_FILE="$profiles/tests-%4m.profraw" ctest --test-dir build-cov -j "$jobs" \
        >build-cov/ctest.log 2>&1) ||
        echo "coverage: some tests failed in the coverage build (build-cov/ctest.log); their counts are kept"
    tail -n 3 build-cov/ctest.log
    for program in callscan usersum userprune callstats suite_tests; do
        objects+=(-object "build-cov/bin/$program")
    done
fi

if [ "${COVERAGE_FUZZ:-1}" != 0 ]; then
    echo "== Coverage build of the harnesses, replaying the corpora"
    cmake -S . -B build-cov-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DSUITE_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
    cmake --build build-cov-fuzz -j "$jobs"
    kept=${FUZZ_CORPORA:+$(cd "$FUZZ_CORPORA" && pwd)}
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for harness in build-cov-fuzz/bin/fuzz_*; do
        h=${harness##*/fuzz_}
        corpora=("$root/fuzz/corpus/$h")
        [ -n "$kept" ] && [ -d "$kept/$h" ] && corpora+=("$kept/$h")
        (cd "$work" && LLVM_PROFILE_FILE="$profiles/fuzz-$h-%4m.profraw" \
            "$root/$harness" -runs=0 -timeout=60 -rss_limit_mb=4096 "${corpora[@]}" >"$work/$h.log" 2>&1) ||
            { echo "coverage: fuzz_$h failed replaying its corpora"; tail -n 20 "$work/$h.log"; }
        objects+=(-object "$harness")
    done
fi

# A program run under a file-size limit may leave its pool's file cut short:
# that file's counts are lost, with a warning, and the others kept.
llvm-profdata merge -sparse -failure-mode=all "$profiles"/*.profraw -o build-cov/coverage.profdata
# The first object is llvm-cov's own argument, the others are named.
first=${objects[1]}
llvm-cov report "$first" "${objects[@]:2}" -instr-profile=build-cov/coverage.profdata \
    -ignore-filename-regex='(^|/)(tests|fuzz|bench|usr)/|_test\.cc$'

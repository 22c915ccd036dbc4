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
    # Each program the tests start merges its counts, as it exits, into one
    # of four pool files of its code's own, picked by its process id. A pool file
    # is made by the first run that writes it, as far as that run may write:
    # one made by a run under a file-size limit (the tests give limits of up
    # to a few blocks) is left cut short, and every later run of
    # that program that picks it finds it damaged and loses its own counts.
    # So each program's four files are made here first, whole, by runs of
    # --version (which the tests run too, so these reach no line of their
    # own): a run under a limit then finds its file whole and its size set,
    # rewrites what the limit lets it in place, and loses at most its own
    # counts, as a run a signal ends does; no pattern can keep those. A file
    # per run (%p) would keep the others' as well, at one file of 0.1 to 1.7
    # MB for each run of a program or of the tests (see docs/reliability.md
    # for the count); the pool is 16 files. With no umask, so that a program
    # run as nobody adds its counts too.
    pool="$profiles/tests-%4m.profraw"
    seeds=$(mktemp -d)
    (
        umask 0
        for program in callscan usersum userprune callstats; do
            # The pool's name for this program's counts: programs of the
            # same code (usersum and userprune) share one.
            (cd "$seeds" && LLVM_PROFILE_FILE="$seeds/%4m.profraw" "$root/build-cov/bin/$program" --version >/dev/null)
            signature=$(find "$seeds" -name '*.profraw' -printf '%f\n' | sed 's/_[0-3]\.profraw$//' | sort -u)
            rm -f "$seeds"/*.profraw
            # One process a run, so that the process ids step through the
            # four; one more every eighth run, should they step by two.
            runs=0
            for n in 0 1 2 3; do
                while [ ! -e "$profiles/tests-${signature}_$n.profraw" ]; do
                    [ "$runs" -lt 200 ] || { echo "coverage: $program made no four pool files in $runs runs" >&2; exit 1; }
                    LLVM_PROFILE_FILE="$pool" "build-cov/bin/$program" --version >/dev/null
                    runs=$((runs + 1))
                    [ $((runs % 8)) != 0 ] || /bin/true
                done
            done
        done
    )
    rmdir "$seeds"
    # A failing test still counts what it ran; the figures are all this is for.
    (umask 0 && LLVM_PROFILE_FILE="$pool" ctest --test-dir build-cov -j "$jobs" \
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

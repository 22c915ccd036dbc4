#!/usr/bin/env bash
# Builds the suite twice and runs every test on each build: a Release build
# with g++, and a build with AddressSanitizer and UndefinedBehaviorSanitizer
# with clang++ (g++ when clang++ is not there). Both builds treat warnings as
# errors, and any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SETUP_CALLER=$0 scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== Release build (g++)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DSUITE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

sanitize_compiler=clang++
command -v clang++ >/dev/null 2>&1 || sanitize_compiler=g++
echo "== Sanitizer build ($sanitize_compiler)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$sanitize_compiler" \
    -DSUITE_WERROR=ON -DSUITE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Every input fuzzed for a bounded time, after replaying the seed corpora.
FUZZ_SECONDS=${FUZZ_SECONDS:-20} scripts/fuzz.sh

#!/usr/bin/env bash
# Fuzzes every input the suite reads: CALLERS, CALR-TOS, USERS (and the
# USERS.WRK copied from it), whole boards of up to 32775 records made from a
# few bytes, the typed answers, the keys pressed while the summaries work,
# the number conversions and the terminal key decoder; and callstats over
# such boards (its commands, formats, editions and periods) and its history
# of two nights of one. Each libFuzzer
# harness (clang++, with AddressSanitizer and UndefinedBehaviorSanitizer)
# first replays its seed corpus in fuzz/corpus, then runs for FUZZ_SECONDS
# (30 by default), or for FUZZ_RUNS executions when that is set; FUZZ_JOBS
# runs that many processes of each harness at once. FUZZ_HARNESSES names
# the harnesses to run (all by default); FUZZ_CORPORA names a folder that
# keeps each harness's corpus from one run to the next (by default they go
# with the run). A crash, a hang over 10 s, a sanitizer report, an end
# outside the programs' own ways out or a run whose files differ from those
# the harness works out fails the run, and the input is kept in
# fuzz-failures/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
SETUP_CALLER=$0 scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
seconds=${FUZZ_SECONDS:-30}
runs=${FUZZ_RUNS:-}
workers=${FUZZ_JOBS:-1}
read -r -a harnesses <<<"${FUZZ_HARNESSES:-callers calr_tos users board answers keys numbers key_decoder callstats history}"
# The longest input of each harness: a raw file of about a thousand records
# (a USERS of 1001 users is past the table; a CALR-TOS of 1100 calls can
# hold 1000 callers who are not users), the board's few bytes and records
# laid over it, the keys and numbers as typed.
declare -A maxLength=([callers]=65536 [calr_tos]=72000 [users]=131072 [board]=8192
                      [answers]=4096 [keys]=4096 [numbers]=4096 [key_decoder]=4096
                      [callstats]=8192 [history]=8192)
# A run over 10 s is a hang; callstats's harnesses run a board of 32,767
# users or calls through several commands and histories, check's findings
# of such a board are megabytes, and so they have longer.
declare -A hang=([callstats]=30 [history]=30)

echo "== Fuzz build (clang++, libFuzzer)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DSUITE_FUZZ=ON -DSUITE_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

mkdir -p fuzz-failures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Paths are absolute: each harness works inside a scratch board of its own.
limit=(-max_total_time="$seconds")
[ -n "$runs" ] && limit=(-runs="$runs")
parallel=()
[ "$workers" -gt 1 ] && parallel=(-jobs="$workers" -workers="$workers")
corpora=${FUZZ_CORPORA:+$(mkdir -p "$FUZZ_CORPORA" && cd "$FUZZ_CORPORA" && pwd)}
pids=()
for h in "${harnesses[@]}"; do
    # Each harness in a folder of its own, where its workers' logs go.
    corpus=${corpora:+$corpora/$h}
    corpus=${corpus:-$work/$h/corpus}
    mkdir -p "$work/$h" "$corpus"
    (
        cd "$work/$h"
        "$root/build-fuzz/bin/fuzz_$h" -runs=0 -artifact_prefix="$root/fuzz-failures/$h-" \
            "$root/fuzz/corpus/$h" >replay.log 2>&1 &&
        "$root/build-fuzz/bin/fuzz_$h" "${limit[@]}" -timeout="${hang[$h]:-10}" -rss_limit_mb=4096 -max_len="${maxLength[$h]}" \
            "${parallel[@]}" -artifact_prefix="$root/fuzz-failures/$h-" "$corpus" "$root/fuzz/corpus/$h" \
            >fuzz.log 2>&1
    ) &
    pids+=($!)
done

passed=0
failed=0
for i in "${!harnesses[@]}"; do
    h=${harnesses[$i]}
    if wait "${pids[$i]}"; then
        status=passed
        passed=$((passed + 1))
    else
        status=FAILED
        failed=$((failed + 1))
    fi
    # "Done N runs in S second(s)", once for each worker; with several, the
    # main log repeats the workers' own logs, so only theirs are counted.
    logs=("$work/$h/fuzz.log")
    [ "$workers" -gt 1 ] && logs=("$work/$h"/fuzz-*.log)
    summary=$(cat "${logs[@]}" | sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 \2/p' |
        awk '{ runs += $1; if ($2 > secs) secs = $2 } END { printf "%d executions in %d s", runs, secs }')
    echo "fuzz_$h: $status, $summary, seeds replayed from fuzz/corpus/$h"
    if [ "$status" = FAILED ]; then
        tail -n 40 "$work/$h"/*.log || true
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# The speed benchmark: builds the programs (Release) and the benchmark's
# tools, makes seeded synthetic boards, checks that each peer agrees with
# the programs (CALR-TOS byte for byte; the summary's period, totals and
# unique names), then times program and peer in turn over paired runs and
# prints the median times, their ratio and each one's peak resident memory.
# BENCH_RUNS paired runs (21 by default). A benchmark, not a test: it
# prints figures and fails only when a peer disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
command -v mawk >/dev/null 2>&1 || { echo "bench: mawk is needed (apt-get install mawk)"; exit 1; }
runs=${BENCH_RUNS:-21}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target callscan usersum userprune >/dev/null
tools="$root/build/bench"
mkdir -p "$tools"
g++ -O2 -std=c++20 bench/make_board.cc -o "$tools/make_board"
g++ -O2 -std=c++20 bench/pair_timer.cc -o "$tools/pair_timer"
cc -O2 bench/plain_scan.c -o "$tools/plain_scan"
bin="$root/build/bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# name lines users calls strangers
boards=("largest 32767 999 32767 999" "full-table 32767 999 32767 1200" "small 1024 50 1000 40" "empty 0 50 1000 40")
for board in "${boards[@]}"; do
    set -- $board
    "$tools/make_board" "$work/$1" "$2" "$3" "$4" "$5" 7
done

echo "== Agreement"
for board in largest small; do
    cd "$work/$board"
    printf 'A\nC\n' > callscan.keys
    "$bin/callscan" < callscan.keys > /dev/null
    mawk -f "$root/bench/callscan.awk" A/CALLERS > C/AWK
    "$tools/plain_scan" A/CALLERS C/PLAIN
    cmp -s C/CALR-TOS C/AWK && cmp -s C/CALR-TOS C/PLAIN || { echo "bench: a callscan peer disagrees on $board"; exit 1; }
    printf 'A\nB\nC\nN\nY\nN\n' > usersum.keys
    "$bin/usersum" < usersum.keys > screen.txt
    ours=$(tr -d '\r' < C/USER-SUM | awk '
        /^For the period/ { from = $4; thru = $6 }
        /^Member Totals/ { mc = $3; mh = $4 }
        /^Non-member Totals/ && !nm { nc = $3; nh = $4; nm = 1 }
        /Unique Names/ { names = $1 }
        END { gsub("%", "", mc); gsub("%", "", nc)
              printf "PERIOD %s %s MEMBERS %d %.1f NONMEMBERS %d %.1f NAMES %d\n", from, thru, mc, mh, nc, nh, names }')
    theirs=$(mawk -f "$root/bench/summary.awk" A/USERS B/CALR-TOS)
    [ "$ours" = "$theirs" ] || { echo "bench: the summary peer disagrees on $board:"; echo " usersum: $ours"; echo " awk:     $theirs"; exit 1; }
    echo "$board: CALR-TOS identical to both peers; summary figures agree: $ours"
done

pair() {  # label, then the pair_timer arguments
    local label=$1
    shift
    "$tools/pair_timer" "$runs" "$@" | awk -v label="$label" \
        '{ printf "%-58s %8.1f ms %8.1f ms %6s   %5d KB %5d KB\n", label, $1 / 1000, $2 / 1000, $3, $4, $5 }'
}

echo "== Median of $runs paired runs (program, peer, ratio, peak resident memory of each)"
for board in largest small empty; do
    cd "$work/$board"
    printf 'A\nC\n' > callscan.keys
    pair "callscan, $board board, against the plain C scan" "<callscan.keys" "$bin/callscan" -- \
        "$tools/plain_scan" A/CALLERS C/PLAIN
    pair "callscan, $board board, against mawk" "<callscan.keys" "$bin/callscan" -- \
        ">C/AWK" mawk -f "$root/bench/callscan.awk" A/CALLERS
done
for board in largest full-table small; do
    cd "$work/$board"
    printf 'A\nB\nC\nN\nY\nN\n' > usersum.keys
    printf 'A\n0\nB\nC\nN\nY\nN\n' > userprune.keys
    for program in usersum userprune; do
        pair "$program, $board board, non-members, against mawk" "<$program.keys" ">screen.txt" "$bin/$program" -- \
            mawk -f "$root/bench/summary.awk" A/USERS B/CALR-TOS
    done
done

# The rows above send the transcript to a file that is there already, as
# "usersum > transcript" does a second time. ext4 writes a file out when it
# is closed after ">" has emptied it, some 0.3 ms at the end of a small
# board's run; these two rows show the run without that cost, and without
# the transcript's file at all. They are for reading the small board's
# figures, not for the marks.
cd "$work/small"
pair "usersum, small board, transcript to a new file, against mawk" "<usersum.keys" ">+screen.txt" "$bin/usersum" -- \
    mawk -f "$root/bench/summary.awk" A/USERS B/CALR-TOS
pair "usersum, small board, transcript discarded, against mawk" "<usersum.keys" "$bin/usersum" -- \
    mawk -f "$root/bench/summary.awk" A/USERS B/CALR-TOS

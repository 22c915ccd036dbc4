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
command -v sqlite3 >/dev/null 2>&1 || { echo "bench: the sqlite3 shell is needed (apt-get install sqlite3)"; exit 1; }
runs=${BENCH_RUNS:-21}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target callscan usersum userprune callstats >/dev/null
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

# callstats: its tables against the summary runs they mirror, and check
# against the two runs whose stops it foresees (their medians added).
echo "== callstats (median of $runs paired runs)"
cd "$work/largest"
printf 'A\nB\nC\nN\nN\n' > members.keys
pair "callstats users --format csv, largest, against usersum (members)" ">users.csv" "$bin/callstats" users \
    --format csv -- "<members.keys" ">screen.txt" "$bin/usersum"
pair "callstats nonmembers --format csv, largest, against usersum" ">names.csv" "$bin/callstats" nonmembers \
    --format csv -- "<usersum.keys" ">screen.txt" "$bin/usersum"
against_scan=$("$tools/pair_timer" "$runs" ">check.txt" "$bin/callstats" check -- "<callscan.keys" "$bin/callscan")
against_sum=$("$tools/pair_timer" "$runs" ">check.txt" "$bin/callstats" check -- "<usersum.keys" ">screen.txt" \
    "$bin/usersum")
awk -v a="$against_scan" -v b="$against_sum" 'BEGIN {
    split(a, x, " "); split(b, y, " "); check = (x[1] + y[1]) / 2; peers = x[2] + y[2]
    printf "%-58s %8.1f ms %8.1f ms %6.2f   %5d KB\n", "callstats check, largest, against callscan plus usersum",
        check / 1000, peers / 1000, check / peers, (x[4] > y[4] ? x[4] : y[4]) }'

# The history: a whole CALR-TOS added to an empty history against the
# sqlite3 shell's import of the same rows into the same table; the same add
# again; and the views over a million calls (thirty years of a busy board,
# made in SQL) against the shell's own GROUP BY.
echo "== callstats history (median of $runs paired runs)"
rm -f CALLS.DB CALLS.DB-wal CALLS.DB-shm
"$bin/callstats" add > /dev/null
sqlite3 CALLS.DB .schema > schema.sql
sqlite3 -csv CALLS.DB "SELECT * FROM calls" > rows.csv
cat > fresh-add.sh <<'SH'
rm -f FRESH.DB FRESH.DB-wal FRESH.DB-shm
exec "$1" --db FRESH.DB add > /dev/null
SH
cat > fresh-import.sh <<'SH'
rm -f IMPORT.DB IMPORT.DB-wal IMPORT.DB-shm
sqlite3 IMPORT.DB < schema.sql
sqlite3 IMPORT.DB "PRAGMA journal_mode = WAL" > /dev/null
exec sqlite3 IMPORT.DB ".import --csv rows.csv calls"
SH
pair "callstats add, 32,767 calls to an empty history, against .import" sh fresh-add.sh "$bin/callstats" \
    -- sh fresh-import.sh
pair "callstats add, the same calls again, against .import" "$bin/callstats" add -- sh fresh-import.sh

rm -f MILLION.DB MILLION.DB-wal MILLION.DB-shm
"$bin/callstats" --db MILLION.DB add > /dev/null
sqlite3 MILLION.DB <<'SQL'
DELETE FROM calls;
CREATE TEMP TABLE people (p INTEGER PRIMARY KEY, name TEXT, key BLOB);
INSERT INTO people SELECT row_number() OVER (ORDER BY record) - 1, name, caller_key FROM users;
WITH RECURSIVE g(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM g WHERE i < 1000)
INSERT INTO people SELECT 999 + i, 'GUEST' || i || ' VISITOR', CAST('VISITOR GUEST' || i || ' ' AS BLOB) FROM g;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999),
     c AS (SELECT i, date('1996-01-01', '+' || (i % 10950) || ' days') AS day, 60 + (i * 7919) % 7200 AS secs,
                  (i * 7919) % 2000 AS p FROM n)
INSERT INTO calls (raw_name, raw_date, logon, tail, name, caller_key, date, hour, seconds, counted, note, add_id, call)
SELECT CAST(printf('%-33s', people.name) AS BLOB), CAST(strftime('%m-%d-%Y', day) AS BLOB),
       CAST(printf('%02d:%02d:00', c.i % 24, c.i % 60) AS BLOB),
       CAST(printf('%2d%4d%3d', secs / 3600, (secs / 60) % 60, secs % 60) AS BLOB), people.name, people.key, day,
       c.i % 24, secs, 1, NULL, 1, CAST(printf('%062d', c.i) AS BLOB)
FROM c JOIN people USING (p);
UPDATE adds SET calls_added = (SELECT count(*) FROM calls);
SQL
pair "callstats --db users --format csv, 1,000,000 calls, against sqlite3" ">users.csv" "$bin/callstats" \
    --db MILLION.DB users --format csv -- ">names.csv" sqlite3 -csv MILLION.DB \
    "SELECT name, count(*), sum(seconds) FROM calls WHERE counted = 1 GROUP BY name"
pair "callstats --db html, 1,000,000 calls, against sqlite3 GROUP BY name" "$bin/callstats" --db MILLION.DB html \
    -o report.html -- ">names.csv" sqlite3 -csv MILLION.DB \
    "SELECT name, count(*), sum(seconds) FROM calls WHERE counted = 1 GROUP BY name"
echo "report.html over 1,000,000 calls: $(wc -c < report.html) bytes"

#!/usr/bin/env bash
# The speed benchmark: builds the programs (Release) and the benchmark's
# tools, makes seeded synthetic boards, checks that each peer agrees with
# the programs (CALR-TOS byte for byte; the summary's period, totals and
# unique names), then times program and peer in turn over paired runs and
# prints the median times, their ratio and each one's peak resident memory.
# BENCH_RUNS paired runs (21 by default), BENCH_HISTORY_RUNS (11) for the
# runs over the long histories, which take seconds each. BENCH_ONLY names
# the sections to run, of agreement, programs, callstats and history
# (BENCH_ONLY=history: the history's marks alone); BENCH_JOBS the build's
# jobs (nproc). A benchmark, not a test: it prints figures and fails only
# when a peer disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
SETUP_CALLER=$0 scripts/setup.sh
command -v mawk >/dev/null 2>&1 || { echo "bench: mawk is needed (apt-get install mawk)"; exit 1; }
command -v sqlite3 >/dev/null 2>&1 || { echo "bench: the sqlite3 shell is needed (apt-get install sqlite3)"; exit 1; }
runs=${BENCH_RUNS:-21}
history_runs=${BENCH_HISTORY_RUNS:-11}
only=${BENCH_ONLY:-}
want() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }
grouped() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<< "$1"; }  # 1,000,000

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target callscan usersum userprune callstats >/dev/null
tools="$root/build/bench"
mkdir -p "$tools"
g++ -O2 -std=c++20 bench/make_board.cc -o "$tools/make_board"
g++ -O2 -std=c++20 bench/pair_timer.cc -o "$tools/pair_timer"
g++ -O2 -std=c++20 bench/make_nights.cc -o "$tools/make_nights"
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
    printf 'A\nC\n' > "$work/$1/callscan.keys"
    printf 'A\nB\nC\nN\nY\nN\n' > "$work/$1/usersum.keys"
    printf 'A\n0\nB\nC\nN\nY\nN\n' > "$work/$1/userprune.keys"
done

if want agreement; then
echo "== Agreement"
for board in largest small; do
    cd "$work/$board"
    "$bin/callscan" < callscan.keys > /dev/null
    mawk -f "$root/bench/callscan.awk" A/CALLERS > C/AWK
    "$tools/plain_scan" A/CALLERS C/PLAIN
    cmp -s C/CALR-TOS C/AWK && cmp -s C/CALR-TOS C/PLAIN || { echo "bench: a callscan peer disagrees on $board"; exit 1; }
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
fi

pair() {  # label, then the pair_timer arguments; $pair_runs runs, or $runs
    local label=$1
    shift
    "$tools/pair_timer" "${pair_runs:-$runs}" "$@" | awk -v label="$label" \
        '{ printf "%-70s %8.1f ms %8.1f ms %6s   %5d KB %5d KB\n", label, $1 / 1000, $2 / 1000, $3, $4, $5 }'
}

if want programs; then
echo "== Median of $runs paired runs (program, peer, ratio, peak resident memory of each)"
for board in largest small empty; do
    cd "$work/$board"
    pair "callscan, $board board, against the plain C scan" "<callscan.keys" "$bin/callscan" -- \
        "$tools/plain_scan" A/CALLERS C/PLAIN
    pair "callscan, $board board, against mawk" "<callscan.keys" "$bin/callscan" -- \
        ">C/AWK" mawk -f "$root/bench/callscan.awk" A/CALLERS
done
for board in largest full-table small; do
    cd "$work/$board"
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
fi

# callstats: its tables against the summary runs they mirror, and check
# against the two runs whose stops it foresees (their medians added).
if want callstats; then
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
    printf "%-70s %8.1f ms %8.1f ms %6.2f   %5d KB\n", "callstats check, largest, against callscan plus usersum",
        check / 1000, peers / 1000, check / peers, (x[4] > y[4] ? x[4] : y[4]) }'
# The page against the table of the same calls, and its size, on the
# largest board and on the sample board.
pair "callstats html, largest, against callstats users" "$bin/callstats" html -o report.html -- ">users.csv" \
    "$bin/callstats" users --format csv
echo "report.html of the largest board: $(wc -c < report.html) bytes"
mkdir -p "$work/sample/B"
cp -R "$root/sample/A" "$work/sample/A"
cd "$work/sample"
printf 'A\nB\n' | "$bin/callscan" > /dev/null
"$bin/callstats" html -o report.html
echo "report.html of the sample board: $(wc -c < report.html) bytes"
fi

if want history; then
# The history: a whole CALR-TOS added to an empty history against the
# sqlite3 shell's import of the same rows into the same table, and the same
# add again.
echo "== callstats history (median of $runs paired runs)"
cd "$work/largest"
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

# The long histories, made as an operator's nights make them: thirty years,
# 1991 to 2020, one night's add a day, of one growing callers log after
# another (bench/make_nights.cc). They take minutes to make, so they are
# kept in build/bench/histories/ under the key of make_nights and the
# callstats that made them, and made again when either changes. Beside
# each, the operator's own table of the same calls for the sqlite3 shell,
# made once from the view counted_calls. Only the command line and that
# view are used, never the history's tables.
histories="$tools/histories"
mkdir -p "$histories"
key=$(cat "$tools/make_nights" "$bin/callstats" | sha256sum | cut -c 1-16)
days_sql="SELECT date, count(*), sum(seconds), count(DISTINCT caller) FROM calls GROUP BY date"
users_sql="SELECT caller, count(*), sum(seconds), min(date), max(date) FROM calls GROUP BY caller"

# make_nights' CALR-TOS is callscan's for the log as it stands: checked on
# the first nights of each history, two rotations of the log among them.
cat > "$work/night-check.sh" <<'SH'
set -euo pipefail
printf 'A\nC\n' | "$1" > /dev/null
cmp -s B/CALR-TOS C/CALR-TOS || { echo "bench: make_nights' CALR-TOS is not callscan's" >&2; exit 1; }
SH
for check in "1000000 400" "5000000 80"; do
    set -- $check
    made=$("$tools/make_nights" "$work/night-check" "$1" 1 --nights "$2" --callers -- \
        bash "$work/night-check.sh" "$bin/callscan")
    echo "make_nights, the $(grouped "$1")-call history: CALR-TOS identical to callscan's on each of $made"
done

history_of() {  # calls: sets db and own, making them when not kept
    db="$histories/calls-$1-$key.db" own="$histories/own-$1-$key.db"
    if [ ! -f "$db" ]; then
        rm -f "$histories/calls-$1-"* "$histories/own-$1-"*
        echo "making the $(grouped "$1")-call history (minutes)"
        local started=$SECONDS
        rm -rf "$work/nights" "$db.new"*
        made=$("$tools/make_nights" "$work/nights" "$1" 1 -- "$bin/callstats" --db "$db.new" add)
        for part in "" -wal -shm; do  # the -wal and -shm that callstats may keep go with it
            [ ! -e "$db.new$part" ] || mv "$db.new$part" "$db$part"
        done
        echo "made in $((SECONDS - started)) s: $made"
    fi
    if [ ! -f "$own" ]; then
        rm -f "$own.new"
        sqlite3 "$own.new" <<SQL
ATTACH '$db' AS history;
CREATE TABLE calls (caller TEXT, date TEXT, hour INTEGER, seconds INTEGER);
INSERT INTO calls SELECT coalesce(name, caller_key), date, hour, seconds FROM history.counted_calls;
CREATE INDEX calls_by_date ON calls (date, caller, hour, seconds);
SQL
        mv "$own.new" "$own"
    fi
}

# The copy of a history that an add is timed on, its -wal with it when
# that holds anything, written out to disk.
cat > "$work/copy-history.sh" <<'SH'
set -eu
rm -f ADD.DB ADD.DB-wal ADD.DB-shm
cp "$1" ADD.DB
sync ADD.DB
if [ -s "$1-wal" ]; then cp "$1-wal" ADD.DB-wal && sync ADD.DB-wal; fi
SH

pair_runs=$history_runs
echo "== callstats over long histories (median of $history_runs paired runs)"
cd "$work/largest"
for calls in 1000000 5000000; do
    history_of "$calls"
    n=$(grouped "$calls")
    counted=$(sqlite3 "$db" "SELECT count(*) FROM counted_calls")
    awk -v n="$n" -v size="$(stat -c %s "$db")" -v calls="$counted" 'BEGIN {
        printf "the %s-call history: %d bytes, %d calls counted, %.1f bytes a call\n", n, size, calls, size / calls }'

    # The views agree with the shell's over the same calls: the days row
    # for row, and each member who called.
    "$bin/callstats" --db "$db" days --format csv | tr -d '\r' |
        awk -F, 'NR > 1 { print $1 "," $2 "," $3 "," $5 }' > days.csv
    sqlite3 -csv "$own" "$days_sql" | tr -d '\r' > days.sql.csv
    cmp -s days.csv days.sql.csv || { echo "bench: callstats days and the sqlite3 shell disagree on $n calls"; exit 1; }
    "$bin/callstats" --db "$db" users --format csv | tr -d '\r' > users.csv
    sqlite3 -csv "$own" "$users_sql" | tr -d '\r"' > users.sql.csv
    awk -F, 'NR == FNR { shell[$1] = $2 "," $3 "," $4 "," $5; next }
             FNR > 1 && $4 > 0 { members++; if (shell[$1] != $4 "," $5 "," $7 "," $8) bad++ }
             END { if (bad || !members) { print "bench: callstats users and the sqlite3 shell disagree"; exit 1 } }' \
        users.sql.csv users.csv
    echo "the $n-call history: callstats days and users agree with the sqlite3 shell's GROUP BY"

    pair "callstats --db users, one year against all thirty, $n calls" ">year.csv" "$bin/callstats" \
        --db "$db" --since 2020-01-01 --until 2020-12-31 users --format csv -- ">users.csv" "$bin/callstats" \
        --db "$db" users --format csv
    pair "callstats --db days, $n calls, against sqlite3 GROUP BY date" ">days.csv" "$bin/callstats" --db "$db" \
        days --format csv -- ">days.sql.csv" sqlite3 -csv "$own" "$days_sql"
    pair "callstats --db users, $n calls, against sqlite3 GROUP BY caller" ">users.csv" "$bin/callstats" \
        --db "$db" users --format csv -- ">users.sql.csv" sqlite3 -csv "$own" "$users_sql"
    # The page over the whole history, and over its last year (with the
    # year before it for the changes), against the users' table of the same
    # calls.
    pair "callstats --db html, $n calls, against users over them" "$bin/callstats" --db "$db" html \
        -o report.html -- ">users.csv" "$bin/callstats" --db "$db" users --format csv
    echo "report.html over $n calls: $(wc -c < report.html) bytes"
    pair "callstats --db html, one year, $n calls, against users over it" "$bin/callstats" --db "$db" \
        --since 2020-01-01 --until 2020-12-31 html -o year.html -- ">year.csv" "$bin/callstats" --db "$db" \
        --since 2020-01-01 --until 2020-12-31 users --format csv
    echo "year.html over the last year of $n calls: $(wc -c < year.html) bytes"
    # The add of the largest board's CALR-TOS, a new log, to a copy of the
    # history made before each run, against the same add to no history.
    pair "callstats add, 32,767 new calls to $n, against to an empty one" \
        "^sh '$work/copy-history.sh' '$db'" "$bin/callstats" --db ADD.DB add -- \
        "^rm -f FRESH.DB FRESH.DB-wal FRESH.DB-shm" "$bin/callstats" --db FRESH.DB add
done
rm -f ADD.DB ADD.DB-wal ADD.DB-shm
fi

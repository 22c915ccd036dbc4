#!/usr/bin/env bash
# Runs two builds of the programs on the same random boards and answers and
# reports any difference in what they leave: the screen (time of day
# masked), the exit status, CALR-TOS, USER-SUM and LPT1.PRN. For changes
# that must not change a byte, such as the speed work.
#     bench/compare_builds.sh REFERENCE_BIN NEW_BIN MAKE_BOARD [BOARDS]
# e.g. after building the commit before a change in /tmp/ref:
#     bench/compare_builds.sh /tmp/ref/build/bin build/bin build/bench/make_board 100
set -u
ref=$(cd "$1" && pwd) new=$(cd "$2" && pwd) gen=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
boards=${4:-60}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mask() { sed 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/T/g'; }
runs=0 diffs=0
# Lays the same board for both builds, runs each in its own folder, and
# compares the files named.
compare() {  # program answers files...
    local program=$1 answers=$2
    shift 2
    for side in ref new; do
        local bin=$([ $side = ref ] && echo "$ref" || echo "$new")
        (cd "$work/$side" && rm -f LPT1.PRN C/USER-SUM C/CALR-TOS &&
            printf "$answers" | "$bin/$program" 2>&1 | mask > screen.out
            echo "status ${PIPESTATUS[1]}" >> screen.out
            [ -f LPT1.PRN ] && mask < LPT1.PRN > printer.out || : > printer.out)
    done
    runs=$((runs + 1))
    for file in screen.out "$@"; do
        if ! cmp -s "$work/ref/$file" "$work/new/$file"; then
            echo "differs: $program, board $seed, answers $answers, in $file"
            diffs=$((diffs + 1))
            return
        fi
    done
}
for seed in $(seq 1 "$boards"); do
    lines=$(((seed * 7919) % 3000)) users=$(((seed * 31) % 120))
    calls=$(((seed * 977) % 4000)) strangers=$(((seed * 13) % 1100))
    for side in ref new; do
        rm -rf "$work/$side"
        "$gen" "$work/$side" "$lines" "$users" "$calls" "$strangers" "$seed"
    done
    compare callscan 'A\nC\n' C/CALR-TOS
    for answers in 'A\nB\nC\nY\nY\nY\n' 'A\nB\nC\nN\nY\nN\n' 'A\nB\nC\nN\nN\n'; do
        compare usersum "$answers" C/USER-SUM printer.out
        compare userprune "A\n$((seed % 60))\n${answers#A\\n}" C/USER-SUM printer.out
    done
done
echo "$runs runs compared, $diffs differences"
[ "$diffs" -eq 0 ]

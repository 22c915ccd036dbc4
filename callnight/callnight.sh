#!/bin/sh
# callnight: the morning's run of the suite over one board's folder, for
# cron or the systemd timer: the scan, the night's calls into the history,
# the summary, the page, and check. The screens and standard errors go to
# the day's log; what it prints, which cron mails and systemd journals, is
# nothing on a good morning and, on a bad one, a short message: the step
# that failed, its standard error, the end of its screen and check's
# findings, every byte from the board through `callstats show`, so that no
# caller's name can act on the reader nor be lost to a wrong charset.
set -eu

version='@PROJECT_VERSION@'

# The findings the operator accepts, in the board's folder: when the file
# is there, check is given it (--accept), so that an accepted finding no
# longer fails the morning; without it check runs plain.
accepted=CHECK.ACCEPT
# What a failure's message shows at most of each part, so that it stays
# within 60 lines whatever failed: 1 line for the step and its status, up
# to 4 for the other steps that failed, 1 for the steps left out, a title
# line before each part, and the log's path.
error_lines=10
screen_lines=15
check_lines=20
# The days' logs are kept this long.
kept_days=31

usage() {
    echo "usage: callnight [FOLDER] | -h | --help | --version  (see callnight --help)" >&2
    exit 64
}

show_help() {
    cat <<'EOF'
Usage: callnight [FOLDER | -h | --help | --version]

The morning's run of the MERIDOX suite in FOLDER, the board's folder (the
current directory by default) whose drives A, B and C are the folders the
answers name: callscan, then callstats add, usersum and callstats html,
and last callstats check. A failed scan leaves out the add, the summary and
the page; check runs every morning.

The answers of the dialogues are in the folder: callscan.answers (A and B,
one a line) and usersum.answers (A, B, C, N and N). When the folder holds
CHECK.ACCEPT, check is given it with --accept.

Every step's screen and standard error go to FOLDER/logs/YYYY-MM-DD.log,
kept 31 days; read one with: callstats show FOLDER/logs/2026-12-24.log
It prints nothing when every step ends with status 0. Otherwise it prints
at most 60 lines: the first step that failed and its status, the other
failures, that step's standard error and the last lines of its screen,
check's findings, and the log's path; callers' names in UTF-8, control
bytes as the screen's glyphs.

Every morning from cron (crontab -e):
  PATH=/usr/local/bin:/usr/bin:/bin
  30 6 * * *  callnight /srv/reports
or from the systemd user timer, its instance the folder:
  systemctl --user enable --now callnight@$(systemd-escape --path /srv/reports).timer

Exit status: 0 every step done; else the status of the first step that
failed (check: 1 when something would stop a run or change its figures);
1 when the folder or its log cannot be used; 64 a usage error.
See callnight(1).
EOF
}

case $# in
0) folder=. ;;
1)
    case $1 in
    -h | --help)
        show_help
        exit 0
        ;;
    --version)
        echo "callnight (MERIDOX call summary suite) $version"
        exit 0
        ;;
    -*) usage ;;
    *) folder=$1 ;;
    esac
    ;;
*) usage ;;
esac

if ! cd -- "$folder" 2>/dev/null; then
    echo "callnight: $folder: not a folder that can be entered; nothing was run"
    exit 1
fi
folder=$(pwd)
log=$folder/logs/$(date +%Y-%m-%d).log
if ! mkdir -p logs 2>/dev/null || ! (: >>"$log") 2>/dev/null; then
    echo "callnight: $log: the log cannot be written; nothing was run"
    exit 1
fi
exec 3>>"$log"
find logs/ -maxdepth 1 -type f -name '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].log' \
    -mtime +"$kept_days" -exec rm -f {} + 2>/dev/null || true

work=$(mktemp -d "${TMPDIR:-/tmp}/callnight.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

stamp() { date '+%Y-%m-%d %H:%M:%S'; }
echo "== $(stamp) callnight $version in $folder" >&3

# The first step that failed, its status and its files; the others that
# failed, a line each; check's status and findings.
first_name='' first_status=0 first_encoding='' first_out='' first_err=''
others=''
check_status=0 check_out=''
steps=0

# A file into the log, ended by a line end where it had none (a run cut
# short), so that the next line of the log starts a line.
keep() {
    cat "$1" >&3
    if [ -s "$1" ] && [ -n "$(tail -c 1 "$1")" ]; then
        echo >&3
    fi
}

# step NAME ENCODING ANSWERS COMMAND...: runs the command in the folder,
# its answers (a file of the folder, or none) on standard input, and keeps
# its screen and standard error, in code page 437 (the dialogues') or
# UTF-8 (callstats's), for the log and the message; $status is its status.
step() {
    name=$1 encoding=$2 answers=$3
    shift 3
    steps=$((steps + 1))
    out=$work/$steps.out err=$work/$steps.err
    : >"$out"
    : >"$err"
    echo "== $(stamp) $*${answers:+ < $answers}" >&3
    status=0
    if [ -n "$answers" ] && [ ! -r "$answers" ]; then
        echo "callnight: $folder/$answers: no answers for $name to read (see callnight(1))" >"$err"
        status=1
    else
        # The log's descriptor is the job's own, not the program's.
        "$@" <"${answers:-/dev/null}" >"$out" 2>"$err" 3>&- || status=$?
    fi
    keep "$out"
    if [ -s "$err" ]; then
        echo "-- standard error" >&3
        keep "$err"
    fi
    echo "-- status $status" >&3
    if [ "$status" = 0 ]; then
        return 0
    elif [ -z "$first_name" ]; then
        first_name=$name first_status=$status first_encoding=$encoding first_out=$out first_err=$err
    else
        others="${others}also failed: $name, status $status
"
    fi
}

step callscan cp437 callscan.answers callscan
if [ "$status" = 0 ]; then
    # The history first: a summary that fails never costs it a night.
    step "callstats add" utf8 '' callstats add
    step usersum cp437 usersum.answers usersum
    step "callstats html" utf8 '' callstats --db CALLS.DB html -o report.html
    skipped=''
else
    skipped="not run after the failed scan: callstats add, usersum, callstats html"
    echo "== $skipped" >&3
fi
if [ -e "$accepted" ]; then
    step "callstats check" utf8 '' callstats check --accept "$accepted"
else
    step "callstats check" utf8 '' callstats check
fi
check_status=$status check_out=$out
echo "== $(stamp) done" >&3
exec 3>&-

[ -z "$first_name" ] && exit 0

# part TITLE FILE ENCODING LINES [first]: the last LINES lines of FILE as
# the screen shows them, under their title, or with "first" its first
# ones and its last (check's findings: the first of a thousand like ones,
# and their count); never a byte of the file itself.
part() {
    if [ ! -s "$2" ]; then
        echo "$1: nothing"
        return 0
    fi
    if [ "$3" = utf8 ]; then
        shown=$(callstats show --utf8 "$2" >"$work/shown" 2>/dev/null && echo yes) || true
    else
        shown=$(callstats show "$2" >"$work/shown" 2>/dev/null && echo yes) || true
    fi
    if [ "$shown" != yes ]; then
        echo "$1: not shown here (callstats show failed): see the log"
        return 0
    fi
    total=$(($(wc -l <"$work/shown")))
    if [ "$total" -le "$4" ]; then
        echo "$1:"
        sed 's/^./  &/' "$work/shown"
    elif [ "${5:-}" = first ]; then
        echo "$1, the first $(($4 - 2)) and the last of $total lines:"
        head -n "$(($4 - 2))" "$work/shown" | sed 's/^./  &/'
        echo "  ..."
        tail -n 1 "$work/shown" | sed 's/^./  &/'
    else
        echo "$1, the last $4 of $total lines:"
        tail -n "$4" "$work/shown" | sed 's/^./  &/'
    fi
}

echo "callnight: $first_name failed with status $first_status, in $folder"
printf '%s' "$others"
[ -z "$skipped" ] || echo "$skipped"
part "$first_name's standard error" "$first_err" "$first_encoding" "$error_lines"
if [ "$first_name" = "callstats check" ]; then
    part "callstats check's findings" "$check_out" utf8 "$check_lines" first
else
    part "$first_name's screen" "$first_out" "$first_encoding" "$screen_lines"
    part "callstats check's findings, status $check_status" "$check_out" utf8 "$check_lines" first
fi
echo "The whole log: $log"
exit "$first_status"

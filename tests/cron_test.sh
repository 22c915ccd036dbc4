#!/usr/bin/env bash
# The README's and the manual pages' cron example, run as cron runs it: no
# terminal, no HOME, a bare PATH, the answers from a file, the transcript
# added to a log. The run must end with status 0, leave CALR-TOS and
# USER-SUM, and its log must hold no terminal control sequence. A failing
# run (USERS missing) must end with a non-zero status and its reason in the
# log. $1 is the folder of the built programs, $2 the sample board.
set -euo pipefail
bin=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
reports="$work/reports"
mkdir -p "$reports/B" "$reports/C"
cp -R "$sample/A" "$reports/A"
printf 'A\nB\n' >"$reports/callscan.answers"
printf 'A\nB\nC\nN\nN\n' >"$reports/usersum.answers"

failed=0
expect() {  # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

# The crontab lines, with the programs where this build put them.
crontab_line() {
    env -i PATH=/usr/bin:/bin setsid sh -c "$1" </dev/null >/dev/null 2>&1
}
status=0
crontab_line "cd '$reports' && '$bin/callscan' < callscan.answers >> callscan.log 2>&1 &&
              '$bin/usersum' < usersum.answers >> usersum.log 2>&1" || status=$?
expect "the morning's run ends with status 0" '[ "$status" = 0 ]'
expect "CALR-TOS holds the calls" '[ -s "$reports/B/CALR-TOS" ]'
expect "USER-SUM holds the summary" 'grep -q "Time Summary for MERIDOX USERS File" "$reports/C/USER-SUM"'
expect "USER-SUM is closed with its end-of-file byte" 'grep -q $'"'"'\x1a'"'"' "$reports/C/USER-SUM"'
for log in callscan.log usersum.log; do
    expect "$log shows the questions and the answers" 'grep -q "drive: ? A" "$reports/$log"'
    expect "$log holds no terminal control sequence" '! grep -q $'"'"'\x1b'"'"' "$reports/$log"'
done
expect "the board's USERS is unchanged" 'cmp -s "$sample/A/USERS" "$reports/A/USERS"'

# The same line on a morning when USERS is not where the answers say.
mv "$reports/A/USERS" "$reports/A/USERS.OLD"
status=0
crontab_line "cd '$reports' && '$bin/usersum' < usersum.answers >> failing.log 2>&1" || status=$?
expect "a failing run ends with a status other than 0" '[ "$status" != 0 ]'
expect "its log says why" 'grep -q "^usersum: A/USERS: No such file or directory$" "$reports/failing.log"'
expect "no USERS was made up" '[ ! -e "$reports/A/USERS" ]'
exit $failed

#!/usr/bin/env bash
# The cron recipes, run as cron runs them: no terminal, a bare PATH (here
# with the built programs first), and less than cron gives: no HOME. The
# README's morning.sh is taken from the README itself, and the manual pages'
# crontab lines from the pages. A good morning must end with status 0, print
# nothing (cron would mail nothing), leave CALR-TOS and USER-SUM, and keep a
# dated log with each step stamped; a failing one (USERS missing) must end
# with a status other than 0 and print the log with the reason, with no
# control byte that could act on a mail reader. $1 is the folder of the
# built programs, $2 the sample board.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
sample=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
expect() {  # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}
# A command as cron runs it; what it prints goes to $work/mail.
as_cron() {
    env -i PATH="$bin:/usr/bin:/bin" setsid -w sh -c "$1" </dev/null >"$work/mail" 2>&1
}
fresh_board() {  # folder
    rm -rf "$1"
    mkdir -p "$1/B" "$1/C"
    cp -R "$sample/A" "$1/A"
    # The answers files, as the README makes them.
    printf 'A\nB\n' >"$1/callscan.answers"
    printf 'A\nB\nC\nN\nN\n' >"$1/usersum.answers"
}

# The README's morning.sh: from its "#!/bin/sh" to the end of its block.
reports="$work/reports"
fresh_board "$reports"
sed -n '/^#!\/bin\/sh$/,/^```$/p' "$here/README.md" | sed '$d' >"$reports/morning.sh"
chmod +x "$reports/morning.sh"
expect "the README holds morning.sh" 'grep -q "step callscan < callscan.answers" "$reports/morning.sh"'

status=0
as_cron "'$reports/morning.sh'" || status=$?
log="$reports/logs/$(date +%Y-%m-%d).log"
expect "the morning's run ends with status 0" '[ "$status" = 0 ]'
expect "it prints nothing, so cron mails nothing" '[ ! -s "$work/mail" ]'
expect "CALR-TOS holds the calls" '[ -s "$reports/B/CALR-TOS" ]'
expect "USER-SUM holds the summary" 'grep -q "Time Summary for MERIDOX USERS File" "$reports/C/USER-SUM"'
expect "USER-SUM is closed with its end-of-file byte" 'grep -q $'"'"'\x1a'"'"' "$reports/C/USER-SUM"'
expect "the day's log is there" '[ -s "$log" ]'
expect "the history holds the morning's calls" '[ -s "$reports/CALLS.DB" ]'
expect "the report page is there" 'grep -q "<h1>MERIDOX board calls</h1>" "$reports/report.html"'
for step in callscan usersum "callstats add" "callstats --db CALLS.DB html -o report.html" "callstats check"; do
    expect "the log stamps the step $step with its date and time" \
        'grep -Eq "^== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} $step\$" "$log"'
done
expect "the log shows the questions and the answers" \
    'grep -q "CALLERS file is on drive: ? A" "$log" && grep -q "USER-SUM file will be on drive: ? C" "$log"'
expect "the log holds no terminal control sequence" '! grep -q $'"'"'\x1b'"'"' "$log"'
expect "the board's USERS is unchanged" 'cmp -s "$sample/A/USERS" "$reports/A/USERS"'

# The same job on a morning when USERS is not where the answers say.
mv "$reports/A/USERS" "$reports/A/USERS.OLD"
status=0
as_cron "'$reports/morning.sh'" || status=$?
expect "a failing morning ends with a status other than 0" '[ "$status" != 0 ]'
expect "it prints its status" 'grep -q "^morning.sh: status 1$" "$work/mail"'
expect "it prints the log, with the reason" 'grep -q "^usersum: A/USERS: No such file or directory$" "$work/mail"'
expect "what it prints holds no control byte (the form feeds show as ^L)" \
    '! grep -q "[[:cntrl:]]" "$work/mail" && grep -q "^\^LCALLERS file is on drive" "$work/mail"'
expect "no USERS was made up" '[ ! -e "$reports/A/USERS" ]'

# The manual pages' crontab lines, each on a board of its own.
page_line() {  # page, minute: the crontab line of the page, as it reads
    sed -n "s/^$2 6 \* \* \*  //p" "$here/man/$1.1" | sed 's/\\-/-/g'
}
for page in callscan:30 usersum:35; do
    name=${page%:*}
    line=$(page_line "$name" "${page#*:}")
    expect "$name(1) has a crontab line" '[ -n "$line" ]'
    board="$work/$name"
    fresh_board "$board"
    [ "$name" = usersum ] && printf 'A\nB\n' | (cd "$board" && "$bin/callscan" >/dev/null)
    line=${line//\/srv\/reports/$board}
    status=0
    as_cron "$line" || status=$?
    expect "$name(1)'s line prints nothing on a good morning" '[ "$status" = 0 ] && [ ! -s "$work/mail" ]'
    expect "$name(1)'s log begins with the date" 'head -1 "$board/$name.log" | grep -q "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"'
    mv "$board/A/USERS" "$board/A/USERS.OLD"
    mv "$board/A/CALLERS" "$board/A/CALLERS.OLD"
    as_cron "$line" || true
    expect "$name(1)'s line prints the log when the run fails" \
        'grep -q "^$name: A/[A-Z]*: No such file or directory$" "$work/mail"'
done
exit $failed

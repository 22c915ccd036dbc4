#!/usr/bin/env bash
# callnight as cron runs it: no terminal, a bare PATH (here with the built
# programs first), and less than cron gives: no HOME. What it prints is the
# mail. Each night is a fresh copy of the sample board with one caller's
# name in code page 437 (ZOÉ ZETA, É the byte 0x90): a good night mails
# nothing; a night with a damaged record, one where usersum stops and one
# where the scan fails each mail at most 60 lines, the step and its
# status, what it said, the end of its screen and check's findings, in
# UTF-8 with no control byte, and name the day's log. Then the manual
# pages' own crontab lines, each on a board of its own. $1 is the folder of
# the built programs, $2 the sample board.

# expect's conditions are quoted to be expanded when it runs them, and the
# names they use are set for them.
# shellcheck disable=SC2016,SC2034,SC2317
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
sample=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
expect() {  # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; [ -z "${CRON_TEST_DEBUG:-}" ] || sed "s/^/    | /" "$work/mail"; fi
}
# A command as cron runs it; what it prints goes to $work/mail, its status
# to $status.
as_cron() {
    status=0
    env -i PATH="$bin:/usr/bin:/bin" setsid -w sh -c "$1" </dev/null >"$work/mail" 2>&1 || status=$?
}

# The 64-byte lines of CALLERS: $2 bytes (a printf format) put at byte $3
# of line $1 (from 0).
put() {  # line, bytes, at
    # shellcheck disable=SC2059
    printf "$2" | dd of="$board/A/CALLERS" bs=1 seek=$(($1 * 64 + $3)) conv=notrunc status=none
}
line_of() {  # line: its 64 bytes
    dd if="$board/A/CALLERS" bs=64 skip="$1" count=1 status=none
}
fresh_board() {  # folder: the sample board, its callers' answers, and ZOÉ ZETA
    board=$1
    rm -rf "$board"
    mkdir -p "$board/B" "$board/C"
    cp -R "$sample/A" "$board/A"
    printf 'A\nB\n' >"$board/callscan.answers"
    printf 'A\nB\nC\nN\nN\n' >"$board/usersum.answers"
    # UMA ZETA, a caller who is no user, logs on at lines 10, 142 and 256.
    local logon
    for logon in 10 142 256; do
        line_of "$logon" | grep -q "^UMA ZETA on at" || { echo "the sample board has changed: line $logon"; exit 1; }
        put "$logon" 'ZO\220' 0
    done
}
zoe=$'ZO\xc3\x89 ZETA'   # as the mail must show the name: UTF-8

# The mail: UTF-8 (no byte of code page 437 as it is), no control byte but
# its line ends (nor a C1 control), at most 60 lines.
expect_clean_mail() {  # night
    expect "$1: the mail is UTF-8" 'iconv -f UTF-8 -t UTF-8 "$work/mail" >/dev/null 2>&1'
    expect "$1: the mail holds no control byte" \
        '[ "$(LC_ALL=C tr -d "\n -~\200-\377" <"$work/mail" | wc -c)" = 0 ] && ! LC_ALL=C grep -q $'"'"'\xc2[\x80-\x9f]'"'"' "$work/mail"'
    expect "$1: the mail is at most 60 lines ($(wc -l <"$work/mail"))" '[ "$(wc -l <"$work/mail")" -le 60 ]'
    expect "$1: the mail ends with the day's log" \
        '[ "$(tail -n 1 "$work/mail")" = "The whole log: $log" ] && [ -s "$log" ]'
}
mail_has() {  # text (fixed, a line or a part of one)
    grep -qF -- "$1" "$work/mail"
}
night() {  # the folder's name: a fresh board in $board, $log its day's log
    fresh_board "$work/$1"
    log="$board/logs/$(date +%Y-%m-%d).log"
}

# A good night: nothing mailed, every file made, each step in the log.
night good
as_cron "callnight '$board'"
expect "good night: status 0" '[ "$status" = 0 ]'
expect "good night: nothing mailed" '[ ! -s "$work/mail" ]'
expect "good night: CALR-TOS, USER-SUM, the history and the page made" \
    '[ -s "$board/B/CALR-TOS" ] && grep -q "Time Summary for MERIDOX USERS File" "$board/C/USER-SUM" &&
     [ -s "$board/CALLS.DB" ] && grep -qF "<h1>$(basename "$board")</h1>" "$board/report.html"'
for step in "callscan < callscan.answers" "callstats add" "usersum < usersum.answers" \
    "callstats --db CALLS.DB html -o report.html" "callstats check"; do
    expect "good night: the log stamps $step" \
        'grep -Eq "^== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} $step\$" "$log"'
done
expect "good night: the log keeps the screens as written (ZOÉ in code page 437)" \
    'LC_ALL=C grep -q $'"'"'^ZO\x90 ZETA .*Not found'"'"' "$log"'
expect "good night: the board's files are unchanged" \
    'cmp -s "$sample/A/USERS" "$board/A/USERS" && [ "$(wc -c <"$board/A/CALLERS")" = "$(wc -c <"$sample/A/CALLERS")" ]'
# A second run the same day adds to the day's log.
as_cron "callnight '$board'"
expect "good night: a second run adds to the day's log" \
    '[ "$status" = 0 ] && [ "$(grep -c "^== .* callnight .* in $board\$" "$log")" = 2 ]'

# A damaged record: ZOÉ's second logon begins with ESC, a name below "A"
# that ends usersum's pass. Every program ends with 0 but check, whose
# finding shows the name by its glyphs.
night damaged
put 142 '\033' 0
as_cron "callnight '$board'"
expect_clean_mail "damaged record"
expect "damaged record: status 1, check's" '[ "$status" = 1 ]'
expect "damaged record: the mail names check and its status" \
    '[ "$(head -n 1 "$work/mail")" = "callnight: callstats check failed with status 1, in $board" ]'
expect "damaged record: the finding, the name as glyphs in UTF-8" \
    'mail_has "skew: B/CALR-TOS record 48" && mail_has "\"←${zoe#Z}" && mail_has "what to do:"'
expect "damaged record: the summary and the page were made all the same" \
    '[ -s "$board/C/USER-SUM" ] && [ -s "$board/report.html" ] && ! mail_has "usersum failed"'

# usersum stops: the call after ZOÉ's last is of 10 hours (the tail of her
# logoff line, which the next logon carries), error 6 at line 550, a
# screen of a hundred lines and more. The history was added to first.
night usersum
line_of 258 | grep -q "^UMA ZETA off at" || { echo "the sample board has changed: line 258"; exit 1; }
put 258 '10   0  0' 55
as_cron "callnight '$board'"
expect_clean_mail "usersum stops"
expect "usersum stops: status 1, usersum's" '[ "$status" = 1 ]'
expect "usersum stops: the mail names usersum and its status" \
    '[ "$(head -n 1 "$work/mail")" = "callnight: usersum failed with status 1, in $board" ]'
expect "usersum stops: its screen's last lines, ZOÉ's call and the error among them" \
    'mail_has "usersum'"'"'s screen, the last 15 of " && mail_has "  $zoe " && mail_has "  Error 6 at line 550"'
expect "usersum stops: its standard error was empty" 'mail_has "usersum'"'"'s standard error: nothing"'
expect "usersum stops: check's finding of the call" \
    'mail_has "callstats check'"'"'s findings, status 1" && mail_has "stop: B/CALR-TOS record "'
expect "usersum stops: the history took the night before the summary" \
    'grep -q "calls added" "$log" && [ -s "$board/CALLS.DB" ] &&
     [ "$(grep -n "^== .* callstats add$" "$log" | cut -d: -f1)" -lt "$(grep -n "^== .* usersum <" "$log" | cut -d: -f1)" ]'

# usersum's USERS is not where its answers say: its standard error says so.
night nousers
mv "$board/A/USERS" "$board/A/USERS.OLD"
as_cron "callnight '$board'"
expect_clean_mail "no USERS"
expect "no USERS: status 1 and usersum's reason" \
    '[ "$status" = 1 ] && mail_has "usersum'"'"'s standard error:" && mail_has "  usersum: A/USERS: No such file or directory"'
expect "no USERS: the page that failed too is named" 'mail_has "also failed: callstats html, status 1"'
expect "no USERS: no USERS was made up" '[ ! -e "$board/A/USERS" ]'

# USERS holds 1,020 users, each name fifteen times: usersum stops with
# status 2, the morning's status though the page and check fail with 1;
# check's thousand findings are cut to their first, the stop, and the count.
night toomany
for copy in $(seq 15); do cat "$sample/A/USERS"; done >"$board/A/USERS"
as_cron "callnight '$board'"
expect_clean_mail "too many users"
expect "too many users: status 2, usersum's, the first failure's" \
    '[ "$status" = 2 ] && [ "$(head -n 1 "$work/mail")" = "callnight: usersum failed with status 2, in $board" ] &&
     mail_has "also failed: callstats check, status 1"'
expect "too many users: check's first finding, the stop, and its count" \
    'mail_has "callstats check'"'"'s findings, status 1, the first 18 and the last of " &&
     grep -q "^  stop: A/USERS, length: 1,020 records" "$work/mail" && grep -q "^  1,006 found: 1 would stop a run" "$work/mail"'

# The scan fails: the add, the summary and the page are left out, check
# still runs.
night noscan
mv "$board/A/CALLERS" "$board/A/CALLERS.OLD"
as_cron "callnight '$board'"
expect_clean_mail "failed scan"
expect "failed scan: status 1, callscan's" \
    '[ "$status" = 1 ] && [ "$(head -n 1 "$work/mail")" = "callnight: callscan failed with status 1, in $board" ]'
expect "failed scan: the steps left out are named" \
    'mail_has "not run after the failed scan: callstats add, usersum, callstats html"'
expect "failed scan: nothing of the night was made" \
    '[ ! -e "$board/CALLS.DB" ] && [ ! -e "$board/C/USER-SUM" ] && [ ! -e "$board/report.html" ] &&
     ! grep -q "^== .* callstats add$" "$log"'
expect "failed scan: check ran, and its finding is mailed" \
    'mail_has "callstats check'"'"'s findings, status 1" && mail_has "A/CALLERS"'

# Answers that are not there: that step fails and runs nothing.
night noanswers
rm "$board/usersum.answers"
as_cron "callnight '$board'"
expect_clean_mail "no answers"
expect "no answers: usersum fails, its answers named, and USER-SUM is not made" \
    '[ "$status" = 1 ] && mail_has "callnight: $board/usersum.answers: no answers for usersum to read" &&
     [ ! -e "$board/C/USER-SUM" ]'

# A folder with the findings its operator accepts gives them to check.
night accepted
: >"$board/CHECK.ACCEPT"
as_cron "callnight '$board'"
expect "accepted findings: check is given CHECK.ACCEPT" \
    'grep -q "^== .* callstats check --accept CHECK.ACCEPT$" "$log"'

# A folder that is not there: one line, nothing run.
as_cron "callnight '$work/nowhere'"
expect "no folder: status 1 and one line" \
    '[ "$status" = 1 ] && [ "$(cat "$work/mail")" = "callnight: $work/nowhere: not a folder that can be entered; nothing was run" ]'
as_cron "callnight --frobnicate"
expect "a usage error: status 64" '[ "$status" = 64 ] && mail_has "usage: callnight"'
as_cron "callnight --version"
expect "--version names the suite's version" \
    '[ "$status" = 0 ] && [ "$(cat "$work/mail")" = "callnight (MERIDOX call summary suite) $("$bin/callstats" --version | sed "s/.* //")" ]'

if command -v shellcheck >/dev/null 2>&1; then
    expect "callnight is shellcheck-clean" 'shellcheck "$bin/callnight"'
else
    echo "shellcheck is not installed: callnight's lint is left out"
fi

# The manual pages' crontab lines, each on a board of its own.
page_line() {  # page, minute: the crontab line of the page, as it reads
    sed -n "s/^$2 6 \* \* \*  //p" "$here/man/$1.1" | sed 's/\\-/-/g'
}
for page in callscan:30 usersum:35 callnight:30; do
    name=${page%:*}
    line=$(page_line "$name" "${page#*:}")
    expect "$name(1) has a crontab line" '[ -n "$line" ]'
    fresh_board "$work/$name-page"
    [ "$name" = usersum ] && printf 'A\nB\n' | (cd "$board" && "$bin/callscan" >/dev/null)
    line=${line//\/srv\/reports/$board}
    as_cron "$line"
    expect "$name(1)'s line prints nothing on a good morning" '[ "$status" = 0 ] && [ ! -s "$work/mail" ]'
    mv "$board/A/USERS" "$board/A/USERS.OLD"
    mv "$board/A/CALLERS" "$board/A/CALLERS.OLD"
    as_cron "$line"
    expect "$name(1)'s line prints the reason when the run fails" \
        'grep -q ": A/[A-Z]*: No such file or directory$" "$work/mail"'
    expect "$name(1)'s line prints no control byte" \
        '[ "$(LC_ALL=C tr -d "\n -~\200-\377" <"$work/mail" | wc -c)" = 0 ]'
done
exit $failed

#!/usr/bin/env bash
# callstats html's page as a browser shows it: headless Chromium renders the
# sample board's page (with one caller more, whose name holds markup and an
# escape byte) to PNG and to PDF, and dumps the DOM it built. Both files must
# be there and more than a blank page; Chromium must log nothing about the
# page (a console message, a load refused or failed; its own D-Bus and GPU
# lines are not the page's); and the DOM's days and users tables must hold
# the figures of callstats days and users as CSV. Without Chromium the test
# is skipped (exit 77); where its sandbox cannot start (as root, or where
# user namespaces are off) it renders without it. $1 is the folder of the
# built programs, $2 the sample board.
set -euo pipefail
export LC_ALL=C
bin=$1
sample=$2

chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
    echo "SKIP: Chromium is not installed (scripts/setup.sh installs it): the page cannot be rendered"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p board/B home
cp -R "$sample/A" board/A
(cd board && printf 'A\nB\n' | "$bin/callscan" >/dev/null)
# The zero record that closes an odd count would end the pass before the
# caller added after it.
size=$(stat -c %s board/B/CALR-TOS)
if [ "$size" -ge 64 ] && [ "$(tail -c 64 board/B/CALR-TOS | tr -d '\0' | wc -c)" -eq 0 ]; then
    head -c $((size - 64)) board/B/CALR-TOS >calls && mv calls board/B/CALR-TOS
fi
printf '%-33s%s  %s  %s\r\n' "ZED <script>$(printf '\033')X" "03-17-87" "21:00:00" " 0  30  0" >>board/B/CALR-TOS

"$bin/callstats" -C board html -o report.html
"$bin/callstats" -C board --format csv --raw days >days.csv
"$bin/callstats" -C board --format csv --raw users >users.csv

failed=0
expect() { # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --enable-logging=stderr --v=0 --hide-scrollbars)
# Chromium with a profile of its own on a page, its output and log kept; at
# most two minutes.
chromium_on() { # page, output, log, options...
    local page=$1 output=$2 log=$3
    shift 3
    local profile
    profile=$(mktemp -d -p "$work")
    HOME="$work/home" XDG_CONFIG_HOME="$work/home" XDG_CACHE_HOME="$work/home" \
        timeout 120 "$chromium" "${flags[@]}" --user-data-dir="$profile" "$@" "$page" >"$output" 2>"$log"
}
# Chromium's sandbox starts only where the user may make user namespaces,
# and never for root: a trial on an empty page tells, and where it says the
# sandbox cannot start, the page is rendered without it.
if ! chromium_on about:blank trial.out trial.log --dump-dom && grep -qi sandbox trial.log; then
    echo "note: Chromium's sandbox cannot start here, so the page is rendered with --no-sandbox:"
    grep -i -m 1 sandbox trial.log | cut -c 1-300
    flags+=(--no-sandbox)
fi
# One run of Chromium on the page.
render() { # name, options...
    local name=$1
    shift
    if ! chromium_on "file://$work/report.html" "$name.out" "$name.log" "$@"; then
        echo "FAILED: Chromium's $name run ended with an error or did not end in time"
        cat "$name.log"
        failed=1
    fi
}
render png --window-size=800,1200 --screenshot="$work/report.png"
render pdf --no-pdf-header-footer --print-to-pdf="$work/report.pdf"
render dom --dump-dom
cp dom.out dom.html

bytes() { [ -f "$1" ] && stat -c %s "$1" || echo 0; }
expect "the screenshot is a PNG 800 pixels wide" \
    '[ "$(head -c 8 report.png 2>/dev/null | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ] &&
     [ "$(od -An -tu1 -j16 -N4 report.png | tr -s " " | sed "s/^ //")" = "0 0 3 32" ]'
expect "the screenshot holds more than a blank page ($(bytes report.png) bytes)" '[ "$(bytes report.png)" -gt 20000 ]'
expect "the PDF is one ($(bytes report.pdf) bytes)" \
    '[ "$(head -c 5 report.pdf 2>/dev/null)" = "%PDF-" ] && tail -c 64 report.pdf | grep -q "%%EOF" &&
     [ "$(bytes report.pdf)" -gt 20000 ]'
for run in png pdf dom; do
    expect "Chromium logged nothing about the page ($run)" \
        '! grep -E "CONSOLE|report\.html|net::ERR|Uncaught|Refused to|Failed to load" $run.log'
done

# A table of the DOM, a row a line, its cells between tabs, the text as
# the page reads it.
rows_of() { # id
    awk -v id="$1" '
        index($0, "<table id=\"" id "\">") { on = 1 }
        on && /<tr><td/ { row = $0; gsub(/<\/td><td[^>]*>/, "\t", row); gsub(/<[^>]*>/, "", row); print row }
        on && /<\/table>/ { on = 0 }' dom.html |
        sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&#39;/'/g" -e 's/&nbsp;/ /g' -e 's/&amp;/\&/g'
}
tr -d '\r' <days.csv | tail -n +2 | tr ',' '\t' >days.want
awk -F, 'NR > 1 && $4 != 0 { print $1 "\t" $4 "\t" $5 "\t" $6 }' <(tr -d '\r' <users.csv) >users.want
rows_of days >days.got
rows_of users >users.got
expect "the DOM's days table is callstats days ($(wc -l <days.want) days)" \
    '[ -s days.want ] && diff days.got days.want'
expect "the DOM's users table is callstats users, the members who called ($(wc -l <users.want) of them)" \
    '[ -s users.want ] && diff users.got users.want'
expect "the DOM holds no script, and the caller's markup as text, ESC as its glyph" \
    '! grep -qi "<script" dom.html && grep -qF "ZED &lt;script&gt;$(printf "\342\206\220")X" dom.html'

exit $failed

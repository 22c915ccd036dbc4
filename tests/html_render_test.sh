#!/usr/bin/env bash
# callstats html's page as a browser shows it: headless Chromium renders the
# sample board's page (with one caller more, whose name holds markup and an
# escape byte) to PNG and to PDF, and dumps the DOM it built. Both files must
# be there and more than a blank page, the PDF as many pages as the page's
# with its folded tables opened (paper unfolds them); Chromium must log
# nothing about the page (a console message, a load refused or failed; its
# own D-Bus and GPU lines are not the page's); and the DOM's days and users tables must hold
# the figures of callstats days and users as CSV. Then a page of the test's
# own frames the report, and a page of thirty years of calls (a chart by
# the year, a history of months), at 400 and at 1280 pixels (Chromium's
# window is never narrower than 500) and measures each in the browser, its
# folded tables opened: no text drawn smaller than 12 CSS pixels, the
# charts' SVG text at its drawn size; nothing outside a box that scrolls
# wider than the frame; each chart with its table, and every chart's
# labels there (each hour, weekday, length and day, the years, the top
# lists' names); dark text on light paper, and light on dark where the
# reader's setting is a dark scheme; and the glance's figures, each of
# them, those of callstats users, days and hours, or of the test's own
# count from the calls stored (distinct and new callers, the median).
# Without Chromium the test is skipped (exit 77); where its sandbox cannot
# start (as root, or where user namespaces are off) it renders without it.
# $1 is the folder of the built programs, $2 the sample board.
# shellcheck disable=SC2016,SC2034,SC2317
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
    local name=$1 page=report
    shift
    [ "$name" = opened ] && page=opened
    if ! chromium_on "file://$work/$page.html" "$name.out" "$name.log" "$@"; then
        echo "FAILED: Chromium's $name run ended with an error or did not end in time"
        cat "$name.log"
        failed=1
    fi
}
render png --window-size=800,1200 --screenshot="$work/report.png"
render pdf --no-pdf-header-footer --print-to-pdf="$work/report.pdf"
render dom --dump-dom
# The page with its folded tables opened, on paper: it prints them anyway.
sed 's/<details class="figures">/<details class="figures" open>/' report.html >opened.html
render opened --no-pdf-header-footer --print-to-pdf="$work/opened.pdf"
cp dom.out dom.html

bytes() { [ -f "$1" ] && stat -c %s "$1" || echo 0; }
expect "the screenshot is a PNG 800 pixels wide" \
    '[ "$(head -c 8 report.png 2>/dev/null | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ] &&
     [ "$(od -An -tu1 -j16 -N4 report.png | tr -s " " | sed "s/^ //")" = "0 0 3 32" ]'
expect "the screenshot holds more than a blank page ($(bytes report.png) bytes)" '[ "$(bytes report.png)" -gt 20000 ]'
expect "the PDF is one ($(bytes report.pdf) bytes)" \
    '[ "$(head -c 5 report.pdf 2>/dev/null)" = "%PDF-" ] && tail -c 64 report.pdf | grep -q "%%EOF" &&
     [ "$(bytes report.pdf)" -gt 20000 ]'
pages() { grep -a -o '/Count [0-9]*' "$1" 2>/dev/null | awk '$2 > n { n = $2 } END { print n + 0 }'; }
expect "on paper the folded tables are printed as if opened ($(pages report.pdf) pages, opened $(pages opened.pdf))" \
    'grep -q "<details" report.html && [ "$(pages report.pdf)" -gt 1 ] && [ "$(pages report.pdf)" = "$(pages opened.pdf)" ]'
for run in png pdf dom; do
    expect "Chromium logged nothing about the page ($run)" \
        '! grep -E "CONSOLE|report\.html|net::ERR|Uncaught|Refused to|Failed to load" $run.log'
done

# A table of the DOM (or of a page as callstats wrote it), a row a line,
# its cells between tabs, the text as the page reads it.
rows_of() { # id [page]
    awk -v id="$1" '
        index($0, "<table id=\"" id "\">") { on = 1 }
        on && /<tr><td/ { row = $0; gsub(/<\/td><td[^>]*>/, "\t", row); gsub(/<[^>]*>/, "", row); print row }
        on && /<\/table>/ { on = 0 }' "${2:-dom.html}" |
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

# A report framed at a width, measured by the frame's own script (the
# report has none) through --allow-file-access-from-files, the figures read
# back with --dump-dom into measured-PAGE-WIDTH.txt.
frame() { # width, page (PAGE.html), Chromium's options...
    cat >"frame-$2-$1.html" <<HTML
<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin:0">
<iframe id="page" src="$2.html" style="width:$1px;height:30000px;border:0"></iframe>
<pre id="out">the frame's script did not run</pre>
<script>
const frame = document.getElementById('page');
frame.addEventListener('load', () => {
  const doc = frame.contentDocument, win = frame.contentWindow, out = [];
  for (const d of doc.querySelectorAll('details')) d.open = true;
  let smallest = Infinity, smallestText = '';
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  for (let n; (n = walker.nextNode());) {
    const el = n.parentElement;
    if (!n.textContent.trim() || el.closest('title, desc, style, script') || !el.checkVisibility()) continue;
    let size = parseFloat(win.getComputedStyle(el).fontSize);
    if (el instanceof win.SVGElement) {
      const m = el.getScreenCTM();
      size *= Math.sqrt(Math.abs(m.a * m.d - m.b * m.c));
    }
    if (size < smallest) { smallest = size; smallestText = n.textContent.trim().slice(0, 40); }
  }
  out.push('smallest ' + smallest.toFixed(2) + ' ' + smallestText);
  let right = 0, left = 0, what = '';
  for (const el of doc.body.querySelectorAll('*')) {
    if (!el.checkVisibility()) continue;
    let scrolls = false;
    for (let a = el.parentElement; a && !scrolls; a = a.parentElement)
      scrolls = ['auto', 'scroll', 'hidden'].includes(win.getComputedStyle(a).overflowX);
    const r = el.getBoundingClientRect();
    if (scrolls || (r.width === 0 && r.height === 0)) continue;
    if (r.right > right) {
      right = r.right;
      what = el.tagName + ' ' + (el.getAttribute('class') || '') + ' ' + el.textContent.trim().slice(0, 30);
    }
    left = Math.min(left, r.left);
  }
  out.push('widest ' + right.toFixed(1) + ' ' + what.replace(/\\s+/g, ' '));
  out.push('leftmost ' + left.toFixed(1));
  out.push('page ' + doc.documentElement.scrollWidth);
  for (const svg of doc.querySelectorAll('svg.chart')) {
    const keep = svg.closest('.keep'), table = keep && keep.querySelector('table');
    out.push('chart ' + svg.querySelector('title').textContent + ' with ' + (table ? table.id : 'no table') + ' |' +
             [...svg.querySelectorAll('text')].map(t => t.textContent).join('|') + '|');
  }
  // The scheme: the relative luminance of the paper, of the text and of a
  // chart's text.
  const luminance = color => {
    const [r, g, b] = color.match(/[0-9.]+/g).map(Number);
    return ((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255).toFixed(3);
  };
  const body = win.getComputedStyle(doc.body), chartText = doc.querySelector('svg.chart g text');
  out.push('scheme ' + luminance(body.backgroundColor) + ' ' + luminance(body.color) + ' ' +
           (chartText ? luminance(win.getComputedStyle(chartText).fill) : 'none'));
  for (const d of doc.querySelectorAll('.glance data'))
    out.push('glance ' + d.closest('div').id.replace('glance-', '') + ' ' + d.value);
  document.getElementById('out').textContent = out.join('\\n');
});
</script>
</body></html>
HTML
    if ! chromium_on "file://$work/frame-$2-$1.html" "frame-$2-$1.out" "frame-$2-$1.log" \
        --allow-file-access-from-files --virtual-time-budget=10000 --window-size=1300,1000 --dump-dom "${@:3}"; then
        echo "FAILED: Chromium's run of the frame of $2 at $1 pixels ended with an error or did not end in time"
        cat "frame-$2-$1.log"
        failed=1
    fi
    sed -n '/<pre id="out">/,/<\/pre>/p' "frame-$2-$1.out" | sed -e 's/<[^>]*>//g' -e 's/&lt;/</g' -e 's/&gt;/>/g' \
        -e 's/&quot;/"/g' -e "s/&#39;/'/g" -e 's/&amp;/\&/g' >"measured-$2-$1.txt"
}
# Each chart's categories, by the table that follows it, a line each of
# PAGE.labels/TABLE: every hour, weekday and length; the top lists' names,
# of their first 20 rows.
common_labels() { # page
    mkdir -p "$1.labels"
    seq -f %02g 0 23 >"$1.labels/hours"
    printf '%s\n' Mon Tue Wed Thu Fri Sat Sun >"$1.labels/weekdays"
    cat "$1.labels/weekdays" "$1.labels/hours" >"$1.labels/week-hours"
    printf '%s\n' "under 1 minute" "1 to 5 minutes" "5 to 15 minutes" "15 to 30 minutes" "30 to 60 minutes" \
        "an hour and over" >"$1.labels/lengths"
    for id in top-hours top-calls nonmembers; do rows_of "$id" "$1.html" | cut -f 1 | head -n 20 >"$1.labels/$id"; done
}
# Whether every chart with the table $2 shows each line of its labels
# among its texts, at 400 pixels.
labelled() { # page, table id
    local chart label found=0
    while IFS= read -r chart; do
        found=1
        while IFS= read -r label; do
            case "$chart" in *"|$label|"*) ;; *) echo "  no label $label in ${chart%% |*}"; return 1 ;; esac
        done <"$1.labels/$2"
    done < <(grep "^chart .* with $2 |" "measured-$1-400.txt")
    [ "$found" = 1 ] && [ -s "$1.labels/$2" ]
}
# A page framed at both widths, and each chart's labels.
measure() { # page, what it is
    local page=$1 what=$2 width m id
    for width in 400 1280; do
        frame "$width" "$page"
        m=measured-$page-$width.txt
        expect "$what at $width pixels: no text is drawn smaller than 12 CSS pixels ($(grep '^smallest' "$m" || echo nothing measured))" \
            'awk "/^smallest/ { found = 1; ok = \$2 >= 12 } END { exit !(found && ok) }" "$m"'
        expect "$what at $width pixels: nothing outside a box that scrolls is wider than the page ($(grep '^widest' "$m" || true))" \
            'awk -v w="$width" "/^widest/ { r = \$2 } /^leftmost/ { l = \$2 } /^page/ { p = \$2 }
                 END { exit !(r != \"\" && r <= w + 0.5 && l >= -0.5 && p <= w) }" "$m"'
        expect "$what at $width pixels: every chart has its table" 'grep -q "^chart " "$m" && ! grep "^chart .* with no table" "$m"'
        expect "$what at $width pixels: dark text on light paper, the charts' too ($(grep '^scheme' "$m" || true))" \
            'awk "/^scheme/ { found = 1; ok = \$2 > 0.8 && \$3 < 0.5 && \$4 < 0.5 } END { exit !(found && ok) }" "$m"'
    done
    m=measured-$page-400.txt
    for id in "$page".labels/*; do
        id=${id##*/}
        expect "$what: the charts of the $id table label every category ($(wc -l <"$page.labels/$id"))" \
            'labelled "$page" "$id"'
    done
    expect "$what: every chart is one of those" \
        '! grep "^chart " "$m" | sed "s/.* with \([a-z-]*\) |.*/\1/" | grep -vxF -f <(ls "$page.labels")'
}
# The sample's page: every day of its week labelled.
common_labels report
awk -F'\t' 'BEGIN { split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month, " ") }
    { split($1, d, "-"); print month[d[2] + 0] " " d[3] + 0 }' days.want >report.labels/days
measure report "the sample's page"
# The same page for a reader whose setting is a dark scheme.
cp report.html dark.html
frame 400 dark --force-dark-mode
expect "the sample's page in a dark scheme: light text on dark paper, the charts' too ($(grep '^scheme' measured-dark-400.txt || true))" \
    'awk "/^scheme/ { found = 1; ok = \$2 < 0.2 && \$3 > 0.5 && \$4 > 0.5 } END { exit !(found && ok) }" measured-dark-400.txt'

# Thirty years of calls, 1980 to 2009, ten days a month, the sample's
# members and a caller who is none: a chart by the year beside a history
# of months, each labelled every fifth year from 1980.
mkdir -p years/B
cp -R "$sample/A" years/A
awk -F, 'NR > 1 { name[n++] = $1 } END {
    name[n++] = "OTTO OUTSIDER"
    for (y = 1980; y <= 2009; y++) for (mo = 1; mo <= 12; mo++) for (d = 1; d <= 28; d += 3) {
        i++; s = 30 + i * 37 % 5000
        printf "%-33s%02d-%02d-%02d  %02d:%02d:00  %2d%4d%3d\r\n", name[i % n], mo, d, y % 100, i * 7 % 24, i % 60,
            int(s / 3600), int(s / 60) % 60, s % 60
    } }' <(tr -d '\r' <users.csv) >years/B/CALR-TOS
"$bin/callstats" -C years html -o years.html
common_labels years
seq 1980 5 2005 >years.labels/years
cp years.labels/years years.labels/months
measure years "thirty years' page"
m=measured-report-400.txt

# The glance against the views, and against the calls stored, counted by
# the sqlite3 shell.
glance() { awk -v id="$1" '$1 == "glance" && $2 == id { print $3 }' "$m"; }
"$bin/callstats" -C board --format csv --raw hours | tr -d '\r' | tail -n +2 >hours.csv
added=$("$bin/callstats" -C board add)
stored="$work/board/CALLS.DB"
counted() { sqlite3 "$stored" "$1"; }
if ! command -v sqlite3 >/dev/null; then
    echo "FAILED: the sqlite3 shell is needed to count the calls (scripts/setup.sh installs it)"
    failed=1
fi
want_calls=$(awk -F, '{ n += $2 } END { print n }' hours.csv)
want_seconds=$(awk -F, '{ n += $3 } END { print n }' hours.csv)
want_hour=$(awk -F, '$1 != "unknown" && $2 > most { most = $2; hour = $1 + 0 } END { print hour }' hours.csv)
want_day=$(awk -F'\t' '$2 > most { most = $2; day = $1 } END { print day }' days.want)
want_average=$(awk -v calls="$want_calls" -v seconds="$want_seconds" 'BEGIN { printf "%.1f", seconds / calls }')
want_members=$(awk -F, 'NR > 1 && $4 != 0 { n++ } END { print n }' <(tr -d '\r' <users.csv))
want_others=$(awk -F, -v calls="$want_calls" 'NR > 1 { n += $4 } END { print calls - n }' <(tr -d '\r' <users.csv))
want_stored=$(echo "$added" | sed -n 's/.*(\([0-9,]*\) stored but not counted).*/\1/p' | tr -d ,)
want_callers=$(counted "SELECT count(DISTINCT caller_key) FROM counted_calls" 2>/dev/null || true)
want_median=$(counted "SELECT printf('%.1f', avg(seconds)) FROM (SELECT seconds FROM counted_calls ORDER BY seconds
    LIMIT 2 - (SELECT count(*) FROM counted_calls) % 2 OFFSET ((SELECT count(*) FROM counted_calls) - 1) / 2)" 2>/dev/null ||
    true)
figures=("calls $want_calls" "hours $want_seconds" "average $want_average" "busiest-hour $want_hour"
    "busiest-day $want_day" "members $want_members" "nonmember-calls $want_others" "not-counted ${want_stored:-0}"
    "callers $want_callers" "new-callers $want_callers" "median $want_median")
for figure in "${figures[@]}"; do
    read -r id want <<<"$figure"
    expect "the glance's $id is ${want:-there} ($(glance "$id"))" '[ -n "$want" ] && [ "$(glance "$id")" = "$want" ]'
done
expect "every figure of the glance is one of those" \
    'diff <(awk "\$1 == \"glance\" { print \$2 }" "$m" | sort) <(printf "%s\n" "${figures[@]}" | cut -d " " -f 1 | sort)'

exit $failed

#!/usr/bin/env bash
# Builds the suite and runs its main job on the synthetic sample board in
# sample/: callscan turns A:CALLERS into B:CALR-TOS, then usersum totals the
# calls of the users of A:USERS into C:USER-SUM, with the member list and a
# non-member summary on hard copy (LPT1.PRN). The run happens in a fresh
# folder, sample-run/, so the shipped board stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
SETUP_CALLER=$0 scripts/setup.sh build

# Configured as scripts/test.sh configures it, so that the tests build on
# what is built here instead of building it all again.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DSUITE_WERROR=ON >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target callscan usersum userprune callstats

rm -rf sample-run
mkdir -p sample-run/B sample-run/C
cp -R sample/A sample-run/A
cd sample-run

# A report file as text: up to its end-of-file byte, without the CRs.
text_of() { awk 'BEGIN { RS = "\032" } NR == 1 { printf "%s", $0 }' "$1" | tr -d '\r'; }

echo "== callscan: CALLERS on drive A, CALR-TOS on drive B"
printf 'A\nB\n' | ../build/bin/callscan > callscan-screen.txt
echo "-- screen (^L is the form feed that clears it)"
cat -v callscan-screen.txt
echo "-- B/CALR-TOS: $(wc -c < B/CALR-TOS) bytes; the first records (^M is the CR):"
head -c 640 B/CALR-TOS | cat -v
echo

echo "== usersum: USERS on A, CALR-TOS on B, USER-SUM on C, member list and non-members on hard copy"
printf 'A\nB\nC\nY\nY\nY\n' | ../build/bin/usersum > usersum-screen.txt
echo "-- screen"
cat -v usersum-screen.txt
echo "-- C/USER-SUM"
text_of C/USER-SUM
echo "-- LPT1.PRN (^L is a form feed)"
tr -d '\r' < LPT1.PRN | cat -v
echo
echo "== callstats: the board checked, and its figures drawn in report.html"
../build/bin/callstats check || true
../build/bin/callstats html -o report.html
echo
here=$(pwd)
echo "The run's files are in $here:"
echo "    $here/B/CALR-TOS      the call records"
echo "    $here/C/USER-SUM      the report (CP437 text: iconv -f CP437 -t UTF-8 C/USER-SUM | less)"
echo "    $here/LPT1.PRN        what went to the printer"
echo "    $here/report.html     the figures as a page, with charts"
echo "    $here/*-screen.txt    each program's screen"
echo "The programs are in $(cd .. && pwd)/build/bin/."

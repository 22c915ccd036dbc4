#!/usr/bin/env bash
# Builds the suite and runs its main job on the synthetic sample board in
# sample/: callscan turns A:CALLERS into B:CALR-TOS. The run happens in a
# fresh folder (sample-run/), so the shipped board stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target callscan

rm -rf sample-run
mkdir -p sample-run/B
cp -R sample/A sample-run/A
cd sample-run

echo "== callscan, answering drive A for CALLERS and drive B for CALR-TOS"
printf 'A\nB\n' | ../build/bin/callscan > screen.txt
echo "-- screen (form feed shown as ^L)"
cat -v screen.txt
echo "-- B/CALR-TOS: $(wc -c < B/CALR-TOS) bytes, one 64-byte record a line (^M is the CR, ^@ a zero byte)"
cat -v B/CALR-TOS
echo

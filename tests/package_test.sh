#!/usr/bin/env bash
# Installs the build in $1 under a prefix, and builds its Debian package with
# cpack and checks it: the
# four programs and callnight in /usr/bin, a manual page for each in
# /usr/share/man/man1, callnight's systemd user units in
# /usr/lib/systemd/user, 0644, and nothing that enables them,
# the README, docs/ and sample board under /usr/share/doc/meridox-suite,
# every installed path the pages and the README name, its metadata,
# lintian's verdict where lintian is installed, that the programs it holds
# run and that its pages read without a warning, in the C locale too. $1 is
# the build, $2 the version, $3 the source. Exit 77 (skipped) where what cpack
# needs for it is missing (scripts/setup.sh package installs it).

# expect's conditions are quoted to be expanded when it runs them, and the
# names they use are set for them.
# shellcheck disable=SC2016,SC2034,SC2317
set -euo pipefail
build=$1
version=$2
source=$3
if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg-shlibdeps >/dev/null 2>&1 ||
    ! command -v file >/dev/null 2>&1; then
    echo "skipped: dpkg-deb, dpkg-shlibdeps (dpkg-dev) and file are needed to build and read the package"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$work/out/meridox-suite_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no package at $deb"; ls "$work/out"; exit 1; }

failed=0
expect() {  # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

listing=$(dpkg-deb -c "$deb")
files=$(awk '{ print $6 $7 $8 }' <<<"$listing")
for wanted in ./usr/bin/callscan ./usr/bin/usersum ./usr/bin/userprune ./usr/bin/callstats ./usr/bin/callnight \
    ./usr/share/man/man1/callscan.1.gz ./usr/share/man/man1/usersum.1.gz ./usr/share/man/man1/callstats.1.gz \
    ./usr/share/man/man1/callnight.1.gz ./usr/lib/systemd/user/callnight@.service \
    ./usr/lib/systemd/user/callnight@.timer \
    "./usr/share/man/man1/userprune.1.gz->usersum.1.gz" \
    ./usr/share/doc/meridox-suite/copyright ./usr/share/doc/meridox-suite/changelog.gz \
    ./usr/share/doc/meridox-suite/README.md ./usr/share/doc/meridox-suite/sample/A/CALLERS \
    ./usr/share/doc/meridox-suite/sample/A/USERS ./usr/share/doc/meridox-suite/docs/design.md \
    ./usr/share/doc/meridox-suite/docs/formats.md ./usr/share/doc/meridox-suite/docs/performance.md \
    ./usr/share/doc/meridox-suite/docs/reliability.md ./usr/share/doc/meridox-suite/docs/report.png \
    ./usr/share/doc/meridox-suite/docs/report-phone.png; do
    expect "the package holds $wanted" 'grep -qxF -- "$wanted" <<<"$files"'
done
expect "nothing outside /usr" '! grep -v "^./usr/" <<<"$files" | grep -qv "^./$"'
expect "the programs are executable" '[ "$(dpkg-deb -c "$deb" | grep -c "^-rwxr-xr-x .*usr/bin/")" = 5 ]'
# systemd and lintian take an executable unit for a mistake; the service is
# made at install time, and must not take its source's mode.
for unit in callnight@.service callnight@.timer; do
    expect "$unit is 0644" \
        'grep -qE "^-rw-r--r-- .* \./usr/lib/systemd/user/$unit\$" <<<"$listing"'
done

# Every path under /usr or /etc that a page or the README names, taken from
# their sources (escapes undone), is in the package, but for these, which
# are not the package's:
declare -A not_ours=(
    [/usr/local]="cmake --install's own prefix, the package's alternative"
    [/usr/local/bin]="where that install puts the programs, on the PATH the crontab lines set"
)
installed=$(awk '{ print $6 }' <<<"$listing" | sed -E -e 's|^\.||' -e 's|/$||')
named=$(for page in "$source"/man/*.[1-9] "$source/README.md"; do
    sed -E -e 's/\\-/-/g' -e 's/\\f(\[[^]]*\]|\(..|.)//g' -e 's/\\[&%]//g' "$page" |
        grep -oE '(^|[^[:alnum:]_.~/$-])/(usr|etc)(/[[:alnum:]_.@+-]+)*/?' |
        sed -E -e 's|^[^/]||' -e 's|[./]+$||' -e "s|\$| ${page#"$source/"}|"
done | sort -u)
expect "the pages and the README name installed paths" '[ -n "$named" ]'
while read -r path page; do
    [ -z "${not_ours[$path]+set}" ] || continue
    expect "the package holds $path, which $page names" 'grep -qxF -- "$path" <<<"$installed"'
done <<<"$named"
dpkg-deb -e "$deb" "$work/control"
expect "no maintainer script: the install enables no unit" \
    '[ -z "$(ls "$work/control" | grep -vxE "control|md5sums")" ]'

field() { dpkg-deb -f "$deb" "$1"; }
expect "Package is meridox-suite" '[ "$(field Package)" = meridox-suite ]'
expect "Version is $version" '[ "$(field Version)" = "$version" ]'
expect "Section is utils" '[ "$(field Section)" = utils ]'
expect "a Maintainer" '[ -n "$(field Maintainer)" ]'
expect "Depends computed from the libraries" 'grep -q "libc6" <<<"$(field Depends)"'
expect "a one-line synopsis and a long description" '[ "$(field Description | wc -l)" -gt 2 ]'

# The same files from a plain install under a prefix of one's own.
cmake --install . --prefix "$work/prefix" >/dev/null
for wanted in bin/callscan bin/usersum bin/userprune bin/callstats bin/callnight share/man/man1/callscan.1.gz \
    share/man/man1/usersum.1.gz share/man/man1/callstats.1.gz share/man/man1/callnight.1.gz \
    lib/systemd/user/callnight@.service lib/systemd/user/callnight@.timer \
    share/man/man1/userprune.1.gz share/doc/meridox-suite/README.md share/doc/meridox-suite/sample/A/USERS \
    share/doc/meridox-suite/docs/formats.md share/doc/meridox-suite/docs/report.png; do
    expect "cmake --install puts $wanted under the prefix" '[ -e "$work/prefix/$wanted" ]'
done

dpkg-deb -x "$deb" "$work/root"
expect "the packaged callscan runs" '"$work/root/usr/bin/callscan" --version | grep -q "$version"'
expect "the packaged userprune runs" '"$work/root/usr/bin/userprune" --help | grep -q "USERS.WRK"'
expect "the packaged callstats runs" '"$work/root/usr/bin/callstats" --version | grep -q "$version"'
expect "the packaged callnight runs" '"$work/root/usr/bin/callnight" --version | grep -q "$version"'
expect "the packaged service runs the packaged callnight" \
    'grep -qx "ExecStart=/usr/bin/callnight %f" "$work/root/usr/lib/systemd/user/callnight@.service"'
# Each page with all of groff's warnings on, as man shows it in a UTF-8
# locale and in the C locale, and as groff sets it for plain ASCII, which
# has none of the glyphs beyond it: a page gives those a stand-in there.
readers=(
    "man in the C.UTF-8 locale|LC_ALL=C.UTF-8 man --warnings=all -l -"
    "man in the C locale|LC_ALL=C man --warnings=all -l -"
    "groff -Tascii -ww in the C locale|LC_ALL=C groff -man -Tascii -ww -z"
)
if command -v man >/dev/null 2>&1; then
    for page in callscan usersum callstats callnight; do
        for reader in "${readers[@]}"; do
            expect "the $page page reads without warnings: ${reader%%|*}" \
                '[ -z "$(gzip -dc "$work/root/usr/share/man/man1/$page.1.gz" | eval "${reader#*|}" 2>&1 >/dev/null)" ]'
        done
    done
fi
if command -v lintian >/dev/null 2>&1; then
    lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
    expect "lintian reports no error and no warning" '! grep -qE "^(E|W): " "$work/lintian.log"'
    grep -E "^(E|W): " "$work/lintian.log" || true
else
    echo "lintian is not installed: its check is left out"
fi
exit $failed

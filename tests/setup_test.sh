#!/usr/bin/env bash
# scripts/setup.sh on a machine that lacks what it looks for, for a user who
# is not root and has no sudo: it installs nothing, names the command the
# user ran (scripts/sample.sh or scripts/test.sh, which run it first, or
# itself) and the packages, prints the line to run as root, and stops with
# status 1 before that command goes on. The machine's lack is a PATH of the
# few commands the scripts need before they install anything. As root the
# scripts run as nobody; without setpriv for that the test is skipped
# (exit 77). $1 is the source tree.

# expect's conditions are quoted to be expanded when it runs them, and the
# names they use are set for them.
# shellcheck disable=SC2016,SC2034
set -euo pipefail
source=$1

if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1; then
        echo "SKIP: setpriv (util-linux) is needed to run the scripts as a user who is not root"
        exit 77
    fi
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    as_user=()
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source/scripts/setup.sh" "$source/scripts/sample.sh" "$source/scripts/test.sh" "$work/tree/scripts/"
chmod 755 "$work/tree" "$work/tree/scripts" "$work/bin" "$work/tree/scripts/"*.sh
# No compiler, no cmake, no sudo and no apt-get: only what the scripts run
# before setup.sh has found what is missing.
for command in bash dirname id ls; do
    ln -s "$(command -v "$command")" "$work/bin/$command"
done

failed=0
expect() { # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

# Runs a command in the copied tree with only those commands: its status,
# its output and its standard error.
run() { # command...
    status=0
    (cd "$work/tree" && "${as_user[@]}" env -i PATH="$work/bin" "$@") >"$work/out" 2>"$work/errors" || status=$?
    first=$(head -n 1 "$work/errors")
    last=$(tail -n 1 "$work/errors")
}

run scripts/sample.sh
expect "sample.sh stops with status 1 ($status)" '[ "$status" -eq 1 ]'
expect "sample.sh names itself and what building lacks" \
    '[[ "$first" == "scripts/sample.sh: these packages are missing: cmake g++ make gzip"* ]]'
expect "sample.sh gives the line to run as root" \
    'grep -qxF "    apt-get update && apt-get install -y --no-install-recommends ${first#*missing: }" "$work/errors"'
expect "sample.sh says to run it again" '[ "$last" = "then run scripts/sample.sh again." ]'
expect "sample.sh's messages do not name setup.sh" '! grep -q "setup.sh" "$work/errors"'
expect "sample.sh built nothing and printed nothing" '[ ! -e "$work/tree/build" ] && [ ! -s "$work/out" ]'
expect "what building needs leaves out what packaging needs" '! grep -qw "file" <<<"$first"'

run scripts/test.sh
expect "test.sh stops with status 1 ($status)" '[ "$status" -eq 1 ]'
expect "test.sh names itself" '[[ "$first" == "scripts/test.sh: these packages are missing: "* ]]'
expect "test.sh says to run it again" '[ "$last" = "then run scripts/test.sh again." ]'
expect "test.sh looks for what the package needs" \
    'grep -qw file <<<"$first" && grep -qw dpkg-dev <<<"$first" && grep -qw binutils <<<"$first"'

run scripts/setup.sh package
expect "setup.sh package stops with status 1 ($status)" '[ "$status" -eq 1 ]'
expect "setup.sh package names itself and what cpack lacks" \
    '[[ "$first" == "scripts/setup.sh: these packages are missing: cmake g++ make gzip "* ]] &&
     [[ "$first" == *" file dpkg-dev binutils" ]]'
expect "setup.sh package says to run it again, with its set" '[ "$last" = "then run scripts/setup.sh package again." ]'

run scripts/setup.sh everything
expect "setup.sh with another set is a usage error ($status)" \
    '[ "$status" -eq 64 ] && [ "$first" = "usage: scripts/setup.sh [build|package|all]" ]'

exit $failed

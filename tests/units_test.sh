#!/usr/bin/env bash
# callnight's systemd user units as an install puts them (cmake --install
# under a prefix of its own): systemd-analyze verify finds nothing to say
# of an instance of each, the instance a board's folder escaped as the
# manual page has it; the service runs the callnight of that install on
# the folder, and only the timer can be enabled. $1 is the build. Exit 77
# (skipped) where systemd-analyze is missing.

# expect's conditions are quoted to be expanded when it runs them, and the
# names they use are set for them.
# shellcheck disable=SC2016,SC2034,SC2317
set -euo pipefail
build=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "skipped: systemd-analyze is not installed (Debian's package systemd): callnight's units are not verified"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
expect() {  # what, condition
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
units=$work/prefix/lib/systemd/user
instance=$(systemd-escape --path /srv/reports)
# A user manager's checks need a runtime folder of the user's, which a
# machine without a login session (CI, a container) has not.
mkdir -m 700 "$work/runtime"
# The units' Documentation= is checked with man, where man is.
if command -v man >/dev/null 2>&1; then
    man=(--man=yes)
else
    man=(--man=no)
    echo "man is not installed: the units' manual page is not looked up"
fi
status=0
MANPATH="$work/prefix/share/man" XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user "${man[@]}" verify \
    "$units/callnight@$instance.service" "$units/callnight@$instance.timer" >"$work/verify" 2>&1 || status=$?
expect "systemd-analyze verify passes the units, with nothing to say" '[ "$status" = 0 ] && [ ! -s "$work/verify" ]'
sed 's/^/    /' "$work/verify"

value() {  # unit, key: its values, one a line
    sed -n "s/^$2=//p" "$units/$1"
}
expect "the service runs the installed callnight on the instance's folder" \
    '[ "$(value callnight@.service ExecStart)" = "$work/prefix/bin/callnight %f" ] && [ -x "$work/prefix/bin/callnight" ]'
expect "the service runs once and is done" '[ "$(value callnight@.service Type)" = oneshot ]'
expect "what it prints goes to the journal" \
    '[ "$(value callnight@.service StandardOutput)" = journal ] && [ "$(value callnight@.service StandardError)" = journal ]'
expect "only the timer can be enabled" \
    '! grep -q "^\[Install\]" "$units/callnight@.service" && [ "$(value callnight@.timer WantedBy)" = timers.target ]'
expect "a morning the machine was off is run at its next start" '[ "$(value callnight@.timer Persistent)" = true ]'
expect "the install enables nothing" '[ -z "$(find "$work/prefix" -name "*.wants" -o -name "*.requires")" ]'
exit $failed

#!/usr/bin/env bash
# The docs against the tree and the programs, as far as a script can hold
# them to it: every file of the source tree that docs/design.md names by
# its path is there (a pattern, common/host/*_posix.cc, names at least
# one), and every command and option a program's --help gives, callstats'
# commands' own --help included, is in that program's manual page, and
# every page's heading names the release the programs say they are. Each
# thing missing is named. $1 is the folder of the built programs, $2 the
# source tree.
set -euo pipefail
bin=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)

failed=0
missing() {
    echo "MISSING: $1"
    failed=1
}

# ---- the paths docs/design.md names
design=$tree/docs/design.md
# A relative path of the tree starts with one of its top folders, and is
# not the tail of a longer path (an installed /usr/share/doc/.../docs/x).
tops='common|callscan|summary|callstats|tests|fuzz|docs|scripts|bench|man|packaging|callnight|sample'
paths=$(grep -oE "(^|[^A-Za-z0-9_./-])($tops)/[A-Za-z0-9_.*@/-]*" "$design" |
    sed -E 's/^[^A-Za-z]//; s/[.,:;]+$//' | sort -u)
if [ -z "$paths" ]; then
    missing "docs/design.md names no path of the tree that the pattern finds: the pattern is out of date"
fi
for path in $paths; do
    case $path in
    *'*'*)
        # A pattern: at least one file of the tree is named by it.
        found=$(cd "$tree" && { compgen -G "$path" || true; })
        [ -n "$found" ] || missing "docs/design.md names $path, which matches no file of the source tree"
        ;;
    *)
        [ -e "$tree/$path" ] || missing "docs/design.md names $path, which is not in the source tree"
        ;;
    esac
done

# ---- --help against the manual pages

# A manual page as its reader sees the names in it: no font changes, and
# groff's \- a plain hyphen.
page_text() {
    sed -E 's/\\f[BIRP]//g; s/\\f\(..//g; s/\\-/-/g; s/\\&//g; s/\\%//g' "$1"
}

# An option, long or short, standing alone in the page: "--db" is not found
# in "--dbx", nor "-C" in "-Cx".
in_page() {  # text, option
    grep -qE -- "(^|[^A-Za-z0-9-])$2([^A-Za-z0-9-]|\$)" <<<"$1"
}

# The options a --help gives: every --long one it prints, and the short ones
# of its option lines ("  -C TEXT", "  -h,--help").
options_of() {
    grep -oE -- '--[a-z][a-z0-9-]*' <<<"$1" || true
    grep -oE -- '^ +-[A-Za-z]\b' <<<"$1" | tr -d ' ' || true
}

# A command described in its page: an item of its own (.TP), the command the
# first word of the item's tag.
has_item() {  # text, command
    awk -v want="$2" '
        previous == ".TP" && $1 ~ /^\.(B|BI|BR|I|IR)$/ {
            tag = $2; gsub(/"/, "", tag)
            if (tag == want) found = 1
        }
        { previous = $1 }
        END { exit found ? 0 : 1 }' <<<"$1"
}

check_help() {  # program, page, [command]
    local program=$1 page=$2 command=${3:-} help text option shown
    shown="$program${command:+ $command} --help"
    if ! help=$("$bin/$program" ${command:+"$command"} --help 2>&1); then
        missing "$shown ends with a status other than 0"
        return
    fi
    [ -n "$help" ] || missing "$shown prints nothing"
    text=$(page_text "$tree/$page")
    for option in $(options_of "$help" | sort -u); do
        in_page "$text" "$option" || missing "$shown gives $option, which $page does not describe"
    done
}

for program in callscan usersum userprune callnight callstats; do
    page=man/$program.1
    [ "$program" = userprune ] && page=man/usersum.1  # one page for both summaries
    if [ ! -f "$tree/$page" ]; then
        missing "$page, the manual page of $program"
        continue
    fi
    check_help "$program" "$page"
done

# callstats' commands: each an item of COMMANDS, each with its own options.
help=$("$bin/callstats" --help)
commands=$(awk '/^Subcommands:/ { listing = 1; next } listing && NF == 0 { listing = 0 }
                listing { print $1 }' <<<"$help")
[ -n "$commands" ] || missing "callstats --help lists no command: its layout is not the one read here"
text=$(page_text "$tree/man/callstats.1")
for command in $commands; do
    has_item "$text" "$command" || missing "callstats --help gives the command $command, which man/callstats.1 has no item for"
    check_help callstats man/callstats.1 "$command"
done

# ---- each page's heading names the release the programs say they are
version=$("$bin/callscan" --version | awk '{ print $NF }')
for page in "$tree"/man/*.1; do
    grep -qF "\"MERIDOX call summary suite $version\"" <(head -n 1 "$page") ||
        missing "${page#"$tree"/}'s heading does not name the release $version the programs give"
done

if [ "$failed" = 0 ]; then
    echo "ok: every path docs/design.md names is in the tree, every command and option of each --help is in its manual page, and every page names the release"
fi
exit "$failed"

#!/usr/bin/env bash
# Installs from Debian's packages what the suite needs and the machine
# lacks. `scripts/setup.sh build` checks only what building and running the
# programs needs: the compiler, cmake, make, gzip for the manual pages, and
# the libraries callstats is built with (CLI11, nlohmann-json, SQLite).
# `scripts/setup.sh package` adds what cpack needs to build the Debian
# package from that build: file and dpkg-dev, with which it works out the
# package's dependencies from the programs' libraries, and strip (binutils).
# With no argument it also checks what the tests and the fuzzers need:
# clang++ with its sanitizer and fuzzer runtime, GoogleTest, strace for the
# tests that make system calls fail, setpriv for those that run as another
# user, lintian and man-db for checking the Debian package, the sqlite3
# shell, Chromium to render callstats's HTML report, and systemd-analyze
# and shellcheck to check callnight's units and script.
# As root it runs apt-get itself, otherwise through sudo; with neither, it
# prints the line to run as root and stops. Its messages name the command
# the user ran: a script that runs it first (scripts/sample.sh,
# scripts/test.sh) passes its own name in SETUP_CALLER.
set -euo pipefail

caller=${SETUP_CALLER:-$0}
# The command to run again, as the user typed it: setup.sh with its set.
again=${SETUP_CALLER:-$0${1:+ $1}}
need=${1:-all}
case "$need" in
build | package | all) ;;
*)
    echo "usage: $0 [build|package|all]" >&2
    exit 64
    ;;
esac

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
command -v gzip >/dev/null 2>&1 || missing+=(gzip)
# callstats's command-line parser and JSON writer, both headers only.
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
# callstats's history is an SQLite database.
[ -f /usr/include/sqlite3.h ] || missing+=(libsqlite3-dev)
if [ "$need" != build ]; then
    # cpack's Debian package: its dependencies worked out by dpkg-shlibdeps
    # from the programs that file finds, the programs stripped.
    command -v file >/dev/null 2>&1 || missing+=(file)
    command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
    command -v strip >/dev/null 2>&1 || missing+=(binutils)
fi
if [ "$need" = all ]; then
    command -v clang++ >/dev/null 2>&1 || missing+=(clang)
    command -v strace >/dev/null 2>&1 || missing+=(strace)
    command -v setpriv >/dev/null 2>&1 || missing+=(util-linux)
    command -v lintian >/dev/null 2>&1 || missing+=(lintian)
    command -v man >/dev/null 2>&1 || missing+=(man-db)
    if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
        missing+=(libclang-rt-14-dev)
    fi
    if [ ! -f /usr/include/gtest/gtest.h ] && [ ! -f /usr/local/include/gtest/gtest.h ]; then
        missing+=(libgtest-dev)
    fi
    # The sqlite3 shell for the history's tests and benchmark, and a browser
    # to render the HTML report in.
    command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
    command -v chromium >/dev/null 2>&1 || missing+=(chromium)
    # callnight's units verified, and its script linted.
    command -v systemd-analyze >/dev/null 2>&1 || missing+=(systemd)
    command -v shellcheck >/dev/null 2>&1 || missing+=(shellcheck)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

install="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    {
        echo "$caller: these packages are missing: ${missing[*]}"
        echo "and installing them needs root (there is no sudo here). As root, run:"
        echo "    apt-get update && $install"
        echo "then run $again again."
    } >&2
    exit 1
fi
echo "$caller: installing ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# The Windows part of the tests, from nothing to a verdict: the third-party
# libraries from Debian's sources, the cross build, the unit tests under Wine and
# the end-to-end run of the real runner under Wine and Xvfb (ctest label "windows"),
# the .zip of the bundle (scripts/package.sh), and that zip unpacked: its stand-in demo
# run under Wine (scripts/windows-e2e.sh --zip).
#
#   scripts/test-windows.sh
#
# Everything lands in build/windows-deps and build/windows; a second run reuses
# both and only rebuilds what changed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
start=$SECONDS
step() { echo "test-windows: $1 ($((SECONDS - start)) s)"; }

step "dependencies"
bash scripts/install-deps.sh
bash scripts/windows-deps.sh

step "configure"
cmake --preset windows

step "build"
cmake --build build/windows -j "$(nproc 2>/dev/null || echo 2)"

step "tests under Wine"
# One Wine session for the whole run, held open by a server that does not end on its
# own: with the 5 s idle ending of the test programs' sessions, a program that starts
# just as the server leaves fails at once, before the test runs. wine-run.sh makes
# the prefix; its short session is waited out, then the lasting one starts.
prefix=$repo/build/windows/wineprefix
bash scripts/wine-run.sh "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(command -v wineserver)
WINEPREFIX=$prefix "$server" -w
WINEPREFIX=$prefix "$server" -p </dev/null >/dev/null 2>&1
# Its background programs start now, detached from ctest's pipes (see wine-run.sh).
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= "$wine" wineboot \
  </dev/null >/dev/null 2>&1 || true
trap 'WINEPREFIX=$prefix "$server" -k 2>/dev/null || true' EXIT
ctest --preset windows -j 2 --output-on-failure

step "package"
bash scripts/package.sh build/windows

step "the unpacked .zip under Wine"
bash scripts/windows-e2e.sh build/windows --zip
step "done"

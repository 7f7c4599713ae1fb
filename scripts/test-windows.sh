#!/usr/bin/env bash
# The Windows part of the tests, from nothing to a verdict: the third-party
# libraries from Debian's sources, the cross build, its unit tests under Wine, the .zip
# of the bundle (scripts/package.sh), the example application cross-built against the
# installed Windows package and run under Wine (scripts/example.sh), and the end-to-end
# cases: the Linux build's GoogleTest programs start the Windows runner through Wine on
# their own Xvfb servers (test preset "wine": the cases each area names with WINE in its
# CMakeLists.txt, the zip unpacked and run among them).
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

# The end-to-end programs are Linux ones: Xvfb, openbox and xdotool drive the window.
step "the end-to-end test programs (Linux build)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target \
  shell_e2e_test engine_library_e2e_test platform_e2e_test pointer_e2e_test \
  textinput_e2e_test options_e2e_test windows_e2e_test aot_e2e_test keys_e2e_test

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

step "the example against the installed Windows package, under Wine"
bash scripts/example.sh build/windows

step "end-to-end cases under Wine"
ctest --preset wine --output-on-failure
step "done"

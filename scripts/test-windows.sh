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
ctest --preset windows -j 2

step "package"
bash scripts/package.sh build/windows

step "the unpacked .zip under Wine"
bash scripts/windows-e2e.sh build/windows --zip
step "done"

#!/usr/bin/env bash
# Runs one test program under Wine, as wine-run.sh does; the Windows test build's
# emulator (cmake/mingw-w64.cmake), so ctest and the test listing come through here.
#
#   scripts/wine-test.sh WINEPREFIX PROGRAM.exe [ARGS...]
#
# Rarely, on a loaded machine, Wine ends before the program starts: a failure status in
# well under the time a program takes to start, and nothing printed. That is no result
# of the program, so it is started once more, with a line saying so. A failure that
# printed anything stands as it is. The output is passed on when the program has ended.
set -uo pipefail

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
run() {
  status=0
  bash "$(dirname "$0")/wine-run.sh" "$@" >"$out" 2>"$err" || status=$?
}

run "$@"
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-test: $2 ended with status $status before printing anything;" \
    "starting it once more" >&2
  run "$@"
fi
cat "$out"
cat "$err" >&2
exit "$status"

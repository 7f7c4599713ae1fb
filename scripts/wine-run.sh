#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the given Wine prefix, making the
# prefix on first use. Exits with the program's status.
#
#   scripts/wine-run.sh WINEPREFIX PROGRAM.exe [ARGS...]
#
# Quiet unless WINEDEBUG is set. Needs no display for console programs.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 WINEPREFIX PROGRAM [ARGS...]" >&2; exit 2; }
export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: they would ask to be downloaded.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(command -v wineserver)

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Test programs may start in parallel: one of them makes the prefix.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      WINEARCH=win64 "$wine" wineboot --init >/dev/null 2>&1 || true
      "$server" -w || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Wine's own background programs (services, devices, the desktop) inherit the
# standard output and error of the program that starts the session, and keep
# them open until the session ends: whoever reads them (ctest) would wait for
# that. So the session is started here, detached from our descriptors: a
# wineserver that ends 5 s after the last program of this prefix, then a boot.
# When a session is already running the server exits at once with status 2.
if "$server" -p5 </dev/null >/dev/null 2>&1; then
  "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi

exec "$wine" "$@"

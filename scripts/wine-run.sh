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

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Test programs may start in parallel: one of them makes the prefix.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      WINEARCH=win64 "$wine" wineboot --init >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"

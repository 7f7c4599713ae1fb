#!/usr/bin/env bash
# The example application against the installed package, as an application developer
# builds it: installs the build (default: build/default, already built) into a prefix,
# configures and builds examples/greeter out of tree with find_package(tarnex), lays out
# its bundle with the stand-in engine of the installed demo, and runs it on a private Xvfb
# with examples/greeter/scenario.json, which calls every method of its plugin. Checks each
# answer and the plugin's calls to the Dart side, then closes the window through the
# window manager; exits non-zero on any difference. Given the Windows build (build/windows,
# recognised by its tarnex-desktop.exe), the example is cross-built with the same
# toolchain against the installed Windows package and run under Wine, in the build's
# Wine prefix.
#
#   scripts/example.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
run=()
exe=
if [ -f "$build/bin/tarnex-desktop.exe" ]; then
  prefix=$root/build/windows-prefix
  out=$root/build/greeter-windows
  # find_package looks only below the toolchain's roots; the package is named directly.
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
    -Dtarnex_DIR="$prefix/lib/cmake/tarnex")
  run=(bash scripts/wine-run.sh "$build/wineprefix")
  exe=.exe
  engine=flutter_engine.dll
else
  prefix=$root/build/prefix
  out=$root/build/greeter
  engine=libflutter_engine.so
fi
bundle=$out/bundle
record=$bundle/record.jsonl

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S examples/greeter -B "$out" "${configure[@]}" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$out"

rm -rf "$bundle"
mkdir -p "$bundle/flutter_assets"
cp "$out/greeter$exe" "$bundle/"
cp "$prefix/standin-engine-demo/$engine" "$prefix/standin-engine-demo/icudtl.dat" "$bundle/"
cp examples/greeter/scenario.json "$bundle/flutter_assets/"

source scripts/xsession.sh
xsession_start
"${run[@]}" "$bundle/greeter$exe" </dev/null >"$out/greeter.out" 2>&1 &
app=$!
xsession_track "$app"

failures=0
# The first start of a program under Wine on a loaded machine takes a good part of 30 s.
limit=30
[ -z "$exe" ] || limit=90
has() { grep -qF -- "$1" "$record" 2>/dev/null; }
# expect WHAT TEXT: TEXT appears in the record within the time limit.
expect() {
  if wait_for "$limit" "$1" has "$2"; then
    echo "example: ok   $1"
  else
    echo "example: FAIL $1: no $2 in $record" >&2
    failures=$((failures + 1))
  fi
}

expect "greet is answered on the main thread" \
  '"kind":"response","id":1,"data":"[\"Hello, Ada!\"]","size":15,"data_null":false,"platform_thread":true'
expect "sumTo is answered from its worker thread" '"kind":"response","id":2,"data":"[5000050000]"'
expect "startTicks is answered at once" '"kind":"response","id":3,"data":"[null]"'
expect "a bad argument gets an error envelope" \
  '"kind":"response","id":4,"data":"[\"error\",\"field '"'"'name'"'"': cannot decode JSON number into a string\",null]"'
for i in 1 2 3; do
  expect "tick $i reaches the Dart side" \
    '"channel":"tarnex.example/greeter","data":"{\"method\":\"tick\",\"args\":'"$i"'}"'
done
expect "ticksDone reaches the Dart side" \
  '"channel":"tarnex.example/greeter","data":"{\"method\":\"ticksDone\",\"args\":3}"'
expect "greetUser uses the Dart side's answer to userName" \
  '"channel":"tarnex.example/greeter","data":"{\"method\":\"greeting\",\"args\":\"Hello, Grace!\"}"'

if grep -q '"kind":"breach"' "$record"; then
  echo "example: FAIL the engine saw its contract broken:" >&2
  grep '"kind":"breach"' "$record" >&2
  failures=$((failures + 1))
fi

window=$(window_of "$app")
[ -n "$window" ] && wmctrl -i -c "$window"
if wait_for "$limit" "the example to exit" exited "$app"; then
  status=0
  wait "$app" || status=$?
  xsession_untrack "$app"
  if [ $status -eq 0 ]; then
    echo "example: ok   closing the window ends it with status 0"
  else
    echo "example: FAIL exit status $status" >&2
    failures=$((failures + 1))
  fi
else
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "--- output of the example:" >&2
  cat "$out/greeter.out" >&2
  exit 1
fi
echo "example: all checks passed"

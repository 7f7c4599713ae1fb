#!/usr/bin/env bash
# The main job: installs what is missing, builds the runner with the stand-in engine and
# runs the demo application (build/default/bin).
#
# With a display ($DISPLAY reachable) the window stays open until you close it. Without
# one the demo runs on a private Xvfb with openbox, saves a screenshot of the window once
# the engine's first frame is up, closes the window through the window manager and exits
# with the runner's status.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j2 --target tarnex-desktop flutter_engine demo_bundle

bin=$root/build/default/bin
runner=$bin/tarnex-desktop
# Where demo/flutter_assets/scenario.json tells the stand-in engine to record.
record=$bin/demo-record.jsonl
screenshot=$root/build/demo-screenshot.png
rm -f "$record" "$bin/demo-control.jsonl"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: opening the window on $DISPLAY; close it to end the demo"
  exec "$runner"
fi

echo "demo: no display; running on a private Xvfb"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnex-demo-XXXXXX")
pids=()
cleanup() {
  # Newest first: the runner, then openbox, then the X server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "demo: timed out waiting for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 160 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 30 "Xvfb" grep -q . "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

XDG_CONFIG_HOME=$work XDG_CACHE_HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
# openbox sets _NET_CLIENT_LIST once it manages windows; a window mapped before may be lost.
wm_ready() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id"; }
wait_for 30 "openbox" wm_ready

"$runner" &
app=$!
pids+=($app)

first_frame() { grep -q '"kind":"frame"' "$record" 2>/dev/null; }
wait_for 60 "the first frame" first_frame
window_of_app() { window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n1); }
wait_for 30 "the window" window_of_app
# The scenario's first message sets the title; its answer means the title is set. A
# runner without that plugin keeps "Loading..", which is fine for the picture too.
answered() { grep -q '"kind":"response","id":1,' "$record"; }
titled() { ! xprop -id "$window" -notype _NET_WM_NAME | grep -q '"Loading.."'; }
wait_for 10 "the title" answered && wait_for 5 "the title" titled || true

# The window manager's frame around the window, so the picture shows the title and icon.
frame=$(xwininfo -id "$window" -tree | awk '/Parent window id/ {print $4}')
import -silent -window "${frame:-$window}" "$screenshot"
echo "demo: screenshot of the window saved to $screenshot"
echo "demo: window title: $(xprop -id "$window" -notype _NET_WM_NAME | sed 's/^[^=]*= //')"

wmctrl -i -c "$window"
exited() { [ ! -e "/proc/$app" ] || grep -q '^[0-9]* ([^)]*) Z' "/proc/$app/stat"; }
wait_for 30 "the runner to exit" exited
status=0
wait "$app" || status=$?
unset 'pids[-1]'
echo "demo: the runner exited with status $status"
exit "$status"

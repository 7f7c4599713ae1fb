#!/usr/bin/env bash
# The main job: installs what is missing, builds the runner with the stand-in engine and
# runs the demo application (build/default/bin).
#
# The stand-in engine acts as a small application (demo/flutter_assets/scenario.json): it
# opens a text field and draws what the runner sends back, with the pointer and the last
# key. With a display ($DISPLAY reachable) the window stays open until you close it: type,
# select, copy and paste in it. Without one the demo runs on a private Xvfb with openbox,
# types a sentence with xdotool, selects its last word, copies it, pastes it after a space,
# saves a screenshot of the window, prints what the engine recorded drawing, closes the
# window through the window manager and exits with the runner's status.
#
#   scripts/demo.sh [--keys legacy|today]
#
# --keys chooses how the demo's Dart side answers key events (the scenario's "keys"):
# legacy (the default) as the framework of the first desktop hosts, with an empty reply,
# so the runner edits the text; today as today's framework, which edits the text field
# itself for the editing keys and answers {"handled": true}. The text is the same.
set -euo pipefail
keys=legacy
if [ "${1:-}" = "--keys" ]; then
  case "${2:-}" in
    legacy | today) keys=$2 ;;
    *) echo "demo: --keys takes legacy or today" >&2; exit 2 ;;
  esac
fi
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
# The build copies the scenario with "keys": "legacy"; the switch is that one member.
sed -i "s/\"keys\": \"[a-z]*\"/\"keys\": \"$keys\"/" "$bin/flutter_assets/scenario.json"
echo "demo: the Dart side answers key events as the $keys framework"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: opening the window on $DISPLAY; close it to end the demo"
  exec "$runner"
fi

echo "demo: no display; running on a private Xvfb"
source scripts/xsession.sh
xsession_start 160

"$runner" &
app=$!
xsession_track "$app"

first_frame() { grep -q '"kind":"frame"' "$record" 2>/dev/null; }
wait_for 60 "the first frame" first_frame
window_of_app() { window=$(window_of "$app"); [ -n "$window" ]; }
wait_for 30 "the window" window_of_app
# The scenario's first message sets the title; its answer means the title is set.
answered() { grep -q "\"kind\":\"response\",\"id\":$1," "$record"; }
titled() { ! xprop -id "$window" -notype _NET_WM_NAME | grep -q '"Loading.."'; }
wait_for 10 "the title" answered 1 && wait_for 5 "the title" titled || true

# A person at the keyboard: the scenario has opened a text field (its last set-up call is
# answered); type a sentence, select its last word, copy it, go to the end, type a space
# and paste. The stand-in draws each step and records what it drew.
sentence="The quick brown fox jumps over the lazy dog"
wait_for 10 "the text field" answered 3
xdotool windowactivate --sync "$window"
xdotool type --delay 15 "$sentence"
xdotool key --clearmodifiers ctrl+shift+Left
xdotool key --clearmodifiers ctrl+c
xdotool key End space
xdotool key --clearmodifiers ctrl+v
want="$sentence dog"
drawn() { grep -qF "\"view\":{\"text\":\"$want\",\"selection_base\":${#want},\"selection_extent\":${#want}," "$record"; }
wait_for 20 "the pasted word to be drawn" drawn
xdotool mousemove --window "$window" 400 330

pointer_drawn() { grep -qF '"pointer":{"x":400.0,"y":330.0' "$record"; }
wait_for 10 "the pointer to be drawn" pointer_drawn || true

# The window manager's frame around the window, so the picture shows the title and icon.
frame=$(xwininfo -id "$window" -tree | awk '/Parent window id/ {print $4}')
import -silent -window "${frame:-$window}" "$screenshot"
echo "demo: screenshot of the window saved to $screenshot"
echo "demo: window title: $(xprop -id "$window" -notype _NET_WM_NAME | sed 's/^[^=]*= //')"
echo "demo: the engine's record of the last frame it drew:"
grep '"kind":"frame"' "$record" | tail -n1 | sed 's/^.*"view"://; s/}$//'

wmctrl -i -c "$window"
wait_for 30 "the runner to exit" exited "$app"
status=0
wait "$app" || status=$?
xsession_untrack "$app"
echo "demo: the runner exited with status $status"
exit "$status"

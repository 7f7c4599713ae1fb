#!/usr/bin/env bash
# End-to-end run of the real Windows runner under Wine, on an Xvfb display of its
# own with openbox as window manager, with the stand-in engine as flutter_engine.dll.
#
#   scripts/windows-e2e.sh [BUILD_DIR]        (default: build/windows)
#   scripts/windows-e2e.sh BUILD_DIR --zip    the zip case alone, once the package is made
#
# Cases:
#   window:   the window opens titled "Loading..", and the engine draws a frame
#             of 800 x 600 through the runner's OpenGL context;
#   message:  a platform message sent from the Dart side sets the title and its
#             reply [null] reaches the engine;
#   keys:     keys typed with xdotool reach "flutter/keyevent" with the X11 key
#             code as scanCode (a 38, Escape 9, Left 113, right Control 105,
#             Pause 127), which is what the "linux" keymap reads;
#   close:    closing the window through the window manager prints
#             "tarnex: closing application" and exits 0;
#   symlink:  started through a symbolic link in another folder (with a link to
#             the DLL beside it), the runner finds its icon and assets beside
#             the real executable;
#   unicode:  from a folder whose name is not ASCII, the runner finds its icon
#             and assets (the path is UTF-8 inside, wide for the system);
#   no-icon:  without assets/icon.png it prints the icon provider's error and exits 1;
#   pointer:  the mouse enters, presses, drags out of the window and back, and lets go:
#             the pointer stays added while the button is held, with its move outside;
#   keys:     a and Escape give raw key events with their logical key codes (not the
#             scan codes, which Wine makes up) and Escape pops the route;
#   text:     with a text input client, typed characters, Backspace and Enter edit its
#             text and send the newline action.
#   no-engine: without flutter_engine.dll it prints the loader's error, naming the
#             file, and exits 1;
#   zip:      (with --zip only) the .zip of the bundle (scripts/package.sh), unpacked as a
#             user does: its stand-in demo starts as shipped, draws, takes the title its
#             Dart side sets, and ends cleanly.
# Every case that starts the runner ends it as a user does, through the window
# manager, and checks its end: exit status 0, the closing line, the engine shut
# down with no message left unanswered, no breach of the engine's contract.
# Every wait polls a condition under a time limit. Everything the script starts
# (Xvfb, openbox, the runner, its Wine session) is stopped on the way out.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$repo/build/windows}" && pwd)
bin=$build/bin
zip_only=false
[ "${2:-}" = --zip ] && zip_only=true
work=$build/windows-e2e
# The zip case keeps the files of the full run.
$zip_only && work=$build/windows-e2e-zip
# A Wine prefix of its own, so that ending its session at the end cannot touch
# unit tests that run in the build's other prefix.
prefix=$build/wineprefix-e2e
limit=${TARNEX_E2E_TIMEOUT:-60}

export WINEDEBUG=${WINEDEBUG:--all}
export LC_ALL=C.UTF-8

$zip_only || for f in tarnex-desktop.exe flutter_engine.dll icudtl.dat assets/icon.png; do
  [ -f "$bin/$f" ] || { echo "windows-e2e: $bin/$f is missing; build first" >&2; exit 1; }
done
for tool in Xvfb openbox wmctrl xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "windows-e2e: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

xvfb_pid=""
wm_pid=""
app_pid=""
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)

stop() {
  local pid
  for pid in $app_pid; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$prefix "$server" -k 2>/dev/null || true
  for pid in $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT

failures=0
fail() {
  echo "windows-e2e: FAIL $*" >&2
  failures=$((failures + 1))
}
pass() { echo "windows-e2e: ok   $*"; }

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

running() { kill -0 "$1" 2>/dev/null; }

# wait_exit PID SECONDS: the exit status of PID, or 124 if it is still running then.
wait_exit() {
  if wait_for "$2" eval '! running '"$1"; then
    local status=0
    wait "$1" || status=$?
    return $status
  fi
  return 124
}

# --- the display --------------------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || { echo "windows-e2e: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for 20 eval 'wmctrl -m >/dev/null 2>&1' || { echo "windows-e2e: openbox did not start" >&2; exit 1; }

# The Wine session starts before the runner so its first start-up (which may
# create the prefix) is not counted against the runner's window.
"$repo/scripts/wine-run.sh" "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1

# --- helpers on the runner --------------------------------------------------------

# bundle DIR: the runner, the engine and the demo files, with a scenario that
# records into DIR/flutter_assets/record.jsonl and reads commands from control.jsonl.
bundle() {
  local dir=$1
  mkdir -p "$dir/assets" "$dir/flutter_assets"
  cp "$bin/tarnex-desktop.exe" "$bin/flutter_engine.dll" "$bin/icudtl.dat" "$dir/"
  cp "$bin/assets/icon.png" "$dir/assets/"
  printf '{"record": "record.jsonl", "control": "control.jsonl"}\n' >"$dir/flutter_assets/scenario.json"
  : >"$dir/flutter_assets/control.jsonl"
}

# start EXE OUT_PREFIX: starts the runner under Wine with its output in files.
start() {
  "$repo/scripts/wine-run.sh" "$prefix" "$1" </dev/null >"$2.out" 2>"$2.err" &
  app_pid=$!
}

# finish SECONDS: the runner's exit status (124 if it still runs; it is then killed).
finish() {
  local status=0
  wait_exit "$app_pid" "$1" || status=$?
  [ $status -eq 124 ] && kill "$app_pid" 2>/dev/null
  app_pid=""
  return $status
}

# The X window id of the top-level window titled exactly $1, if any.
window_titled() {
  wmctrl -l | awk -v t="$1" '{ id = $1; $1 = $2 = $3 = ""; sub(/^ +/, ""); if ($0 == t) print id }' | head -n 1
}
has_window() { [ -n "$(window_titled "$1")" ]; }
# The title as the window manager sees it, in UTF-8 (_NET_WM_NAME).
net_wm_name() {
  xprop -id "$1" -notype _NET_WM_NAME | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

record_has() { grep -q -- "$2" "$1" 2>/dev/null; }

# The raw key messages in record $1, one per line, as the Dart side reads them.
key_messages() {
  grep -F '"channel":"flutter/keyevent"' "$1" 2>/dev/null |
    sed -n 's/.*"data":"\({[^}]*}\)".*/\1/p' | sed 's/\\"/"/g'
}
# key_sent RECORD KEY_CODE TYPE SCAN_CODE: the runner sent that key event. The
# modifiers are left out: Windows counts a modifier key's own press in them, X does not.
key_sent() {
  key_messages "$1" | grep -q -- "^{\"toolkit\":\"glfw\",\"keyCode\":$2,\"type\":\"$3\",\"scanCode\":$4,\"modifiers\":[0-9]*,\"keymap\":\"linux\"}$"
}

# send_from_dart DIR JSON: the Dart side sends the command JSON (a control line).
send_from_dart() { printf '%s\n' "$2" >>"$1/flutter_assets/control.jsonl"; }

# close_and_check NAME ID RECORD OUT: closes the runner's window ID through the window
# manager and checks its end: exit status 0, "tarnex: closing application" as its last
# line, one engine shutdown with no message unanswered, and no breach in RECORD.
close_and_check() {
  local name=$1 id=$2 record=$3 out=$4
  wmctrl -i -c "$id"
  local status=0
  finish "$limit" || status=$?
  # The C runtime writes text-mode output: lines end in CR LF.
  if [ $status -eq 0 ] && [ "$(tr -d '\r' <"$out.out" | tail -n 1)" = "tarnex: closing application" ]; then
    pass "$name: closed through the window manager: \"tarnex: closing application\" and exit status 0"
  else
    fail "$name: exit status $status after closing (124: still running after ${limit}s)"
    show_output "$out"
  fi
  if [ "$(grep -c '"kind":"shutdown","unanswered":\[\]' "$record")" = 1 ]; then
    pass "$name: the engine was shut down with no message left unanswered"
  else
    fail "$name: no shutdown with nothing unanswered in $record:"
    grep '"kind":"shutdown"' "$record" >&2 || true
  fi
  if grep -q '"kind":"breach"' "$record"; then
    fail "$name: the engine saw its contract broken:"
    grep '"kind":"breach"' "$record" >&2
  fi
}

show_output() {
  echo "--- stdout of the runner ($1.out):" >&2
  cat "$1.out" >&2 || true
  echo "--- stderr of the runner ($1.err, last lines):" >&2
  tail -n 20 "$1.err" >&2 || true
}

# --- case: window, message, close ------------------------------------------
run_main() {
  local dir=$work/main out=$work/main/runner
  bundle "$dir"
  start "$dir/tarnex-desktop.exe" "$out"
  if ! wait_for "$limit" has_window "Loading.."; then
    fail "window: no window titled \"Loading..\" within ${limit}s (windows: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|'))"
    show_output "$out"
    return
  fi
  local id
  id=$(window_titled "Loading..")
  pass "window: the window opens titled \"Loading..\""
  local record=$dir/flutter_assets/record.jsonl
  if wait_for "$limit" record_has "$record" '"kind":"frame","n":[0-9]*,"width":800,"height":600,"fbo":[0-9]*,"drawn":true'; then
    pass "window: the engine drew a frame of 800 x 600 through the runner's OpenGL context"
  else
    fail "window: no frame of 800 x 600 drawn in $record"
  fi

  # The Dart side asks for a new title; the reply to message 7 must reach the engine.
  local title="tarnex on Wine: Grüße ✓"
  printf '{"channel": "flutter/platform", "id": 7, "text": "{\\"method\\":\\"SystemChrome.setApplicationSwitcherDescription\\",\\"args\\":{\\"label\\":\\"%s\\",\\"primaryColor\\":4278190080}}"}\n' \
    "$title" >>"$dir/flutter_assets/control.jsonl"
  if wait_for "$limit" record_has "$record" '"kind":"response","id":7,"data":"\[null\]"'; then
    pass "message: the reply [null] to message 7 reached the engine"
  else
    fail "message: no reply [null] to message 7 in $record"
    grep -E '"kind":"(deliver|response|breach)"' "$record" >&2 || true
  fi
  if wait_for "$limit" eval '[ "$(net_wm_name '"$id"')" = "$title" ]'; then
    pass "message: the window title became \"$title\""
  else
    fail "message: the window title is \"$(net_wm_name "$id")\", not \"$title\""
  fi

  # xdotool's key names, GLFW's key codes and the X11 key codes the keymap expects.
  timeout 20 xdotool windowactivate --sync "$id" || fail "keys: the window could not be activated"
  local key key_code scan_code keys_ok=1
  while read -r key key_code scan_code; do
    xdotool key "$key" </dev/null
    if wait_for "$limit" key_sent "$record" "$key_code" keydown "$scan_code" &&
      wait_for "$limit" key_sent "$record" "$key_code" keyup "$scan_code"; then
      pass "keys: $key goes out with keyCode $key_code and scanCode $scan_code"
    else
      fail "keys: no keydown and keyup of $key with keyCode $key_code and scanCode $scan_code"
      keys_ok=0
    fi
  done <<'KEYS'
a 65 38
Escape 256 9
Left 263 113
Control_R 345 105
Pause 284 127
KEYS
  if [ $keys_ok = 0 ]; then
    echo "--- sent on flutter/keyevent:" >&2
    key_messages "$record" >&2
    tr -d '\r' <"$out.out" | grep 'no X11 key code' >&2 || true
  fi

  close_and_check close "$id" "$record" "$out"
}

# --- case: started through a symbolic link ------------------------------------
run_symlink() {
  local dir=$work/linked out=$work/linked-runner
  bundle "$dir"
  mkdir -p "$work/elsewhere"
  ln -s "$dir/tarnex-desktop.exe" "$work/elsewhere/tarnex-desktop.exe"
  # The loader looks for DLLs beside the link, as Windows does; only the icon and
  # the assets are the runner's to find beside the resolved executable.
  ln -s "$dir/flutter_engine.dll" "$work/elsewhere/flutter_engine.dll"
  start "$work/elsewhere/tarnex-desktop.exe" "$out"
  if wait_for "$limit" has_window "Loading.."; then
    pass "symlink: started through a link, the runner finds its icon and assets"
    close_and_check symlink "$(window_titled "Loading..")" "$dir/flutter_assets/record.jsonl" \
      "$out"
  else
    local status=0
    finish 0 || status=$?
    fail "symlink: no window (exit status $status)"
    show_output "$out"
  fi
}

# --- case: a folder name beyond ASCII ----------------------------------------
run_unicode_folder() {
  local dir="$work/Grüße ✓ 東京" out=$work/unicode-runner
  bundle "$dir"
  start "$dir/tarnex-desktop.exe" "$out"
  if wait_for "$limit" has_window "Loading.."; then
    pass "unicode: from a folder named \"Grüße ✓ 東京\", the runner finds its icon and assets"
    close_and_check unicode "$(window_titled "Loading..")" "$dir/flutter_assets/record.jsonl" \
      "$out"
  else
    local status=0
    finish 0 || status=$?
    fail "unicode: no window from a folder named \"Grüße ✓ 東京\" (exit status $status)"
    show_output "$out"
  fi
}

# --- case: no icon -------------------------------------------------------------
run_no_icon() {
  local dir=$work/no-icon out=$work/no-icon-runner
  bundle "$dir"
  rm "$dir/assets/icon.png"
  start "$dir/tarnex-desktop.exe" "$out"
  local status=0
  finish "$limit" || status=$?
  local prefix_line="getting images from icon provider: failed to open assets/icon.png"
  if [ $status -eq 1 ] && grep -q "^$prefix_line" "$out.out"; then
    pass "no-icon: \"$(grep "^$prefix_line" "$out.out" | tr -d '\r')\" and exit status 1"
  else
    fail "no-icon: exit status $status, expected 1 and a line beginning \"$prefix_line\""
    show_output "$out"
  fi
}

# --- cases: pointer, keys, text input, in one runner ---------------------------

# pointer_phases RECORD: the phases of the pointer events so far, by name, with a run
# of the same phase as one (X may report one move as several motions).
pointer_phases() {
  grep '"kind":"pointer"' "$1" | grep -o '"phase":[0-9]*' | cut -d: -f2 | uniq |
    sed 's/^0$/cancel/; s/^1$/up/; s/^2$/down/; s/^3$/move/; s/^4$/add/; s/^5$/remove/; s/^6$/hover/' |
    tr '\n' ' ' | sed 's/ $//'
}
phases_are() { [ "$(pointer_phases "$1")" = "$2" ]; }

# moved_outside RECORD: a move event right of the 800-pixel-wide window was recorded.
moved_outside() {
  grep '"kind":"pointer"' "$1" | grep -o '"phase":3,"timestamp":[0-9]*,"x":[-0-9.eE+]*' |
    sed 's/.*"x"://' | awk '$1 >= 800 { found = 1 } END { exit !found }'
}

# key_events RECORD: the raw key events so far, as "type keyCode" each.
key_events() {
  grep '"kind":"message","struct_size":40,"channel":"flutter/keyevent"' "$1" |
    sed 's/.*\\"keyCode\\":\(-\{0,1\}[0-9]*\).*\\"type\\":\\"\([a-z]*\)\\".*/\2 \1/' |
    tr '\n' ',' | sed 's/,$//'
}
keys_are() { [ "$(key_events "$1")" = "$2" ]; }

# text_state_sent RECORD TEXT CARET: an editing state with TEXT (as JSON text inside
# the record's string) and the caret at CARET went to the text input client.
text_state_sent() {
  grep '"channel":"flutter/textinput"' "$1" | grep 'TextInputClient.updateEditingState' |
    grep -F "\\\"text\\\":\\\"$2\\\"" | grep -qF "\\\"selectionBase\\\":$3,"
}

run_input() {
  local dir=$work/input out=$work/input/runner
  bundle "$dir"
  local record=$dir/flutter_assets/record.jsonl
  xdotool mousemove 0 0
  start "$dir/tarnex-desktop.exe" "$out"
  if ! wait_for "$limit" has_window "Loading.."; then
    fail "pointer: no window titled \"Loading..\" within ${limit}s"
    show_output "$out"
    return
  fi
  local id
  id=$(window_titled "Loading..")
  # Room to the right of the window: 850 is outside it and still on the screen.
  xdotool windowmove --sync "$id" 100 100
  wait_for "$limit" record_has "$record" '"kind":"metrics"'

  # --- pointer: drag out of the window and back -------------------------------
  local want
  # Each step waits until the engine has seen the one before: a loaded Wine may
  # otherwise merge the motion outside the window into the one back inside.
  xdotool mousemove --window "$id" 100 100
  wait_for "$limit" phases_are "$record" "add hover"
  xdotool mousedown 1
  wait_for "$limit" phases_are "$record" "add hover down"
  xdotool mousemove --window "$id" 850 300
  if wait_for "$limit" moved_outside "$record"; then
    pass "pointer: the move outside the window reached the engine while the button was held"
  else
    fail "pointer: no move at x >= 800 while the button was held"
  fi
  xdotool mousemove --window "$id" 400 300
  xdotool mouseup 1
  want="add hover down move up"
  if wait_for "$limit" phases_are "$record" "$want"; then
    pass "pointer: enter, press, drag out and back, release: $want"
  else
    fail "pointer: the pointer events were \"$(pointer_phases "$record")\", not \"$want\""
  fi

  # --- keys ---------------------------------------------------------------------
  # The window has the focus since the press; logical key codes: A 65, Escape 256.
  xdotool key a Escape
  want="keydown 65,keyup 65,keydown 256,keyup 256"
  if wait_for "$limit" keys_are "$record" "$want"; then
    pass "keys: a and Escape: $want"
  else
    fail "keys: the raw key events were \"$(key_events "$record")\", not \"$want\""
  fi
  if wait_for "$limit" record_has "$record" '"channel":"flutter/navigation","data":"{\\"method\\":\\"popRoute\\",\\"args\\":null}"'; then
    pass "keys: Escape pops the route"
  else
    fail "keys: no popRoute on flutter/navigation"
  fi

  # --- text input -----------------------------------------------------------------
  send_from_dart "$dir" '{"channel": "flutter/textinput", "id": 20, "text": "{\"method\":\"TextInput.setClient\",\"args\":[1,{\"inputAction\":\"TextInputAction.newline\"}]}"}'
  send_from_dart "$dir" '{"channel": "flutter/textinput", "id": 21, "text": "{\"method\":\"TextInput.setEditingState\",\"args\":{\"text\":\"\",\"selectionBase\":-1,\"selectionExtent\":-1}}"}'
  if ! wait_for "$limit" record_has "$record" '"kind":"response","id":21,"data":"\[null\]"'; then
    fail "text: no reply [null] to setClient and setEditingState"
  else
    xdotool type "hi"
    if wait_for "$limit" text_state_sent "$record" "hi" 2; then
      pass "text: typing hi gives the text \"hi\", the caret after it"
    else
      fail "text: no editing state \"hi\" with the caret at 2"
    fi
    xdotool key BackSpace
    if wait_for "$limit" text_state_sent "$record" "h" 1; then
      pass "text: Backspace gives \"h\""
    else
      fail "text: no editing state \"h\" after Backspace"
    fi
    xdotool key Return
    if wait_for "$limit" text_state_sent "$record" 'h\\n' 2 &&
      wait_for "$limit" record_has "$record" 'TextInputClient.performAction\\",\\"args\\":\[1,\\"TextInputAction.newline'; then
      pass "text: Enter adds a line break and sends the newline action"
    else
      fail "text: no line break and newline action after Enter"
      grep '"channel":"flutter/textinput"' "$record" | tail -n 3 >&2 || true
    fi
  fi

  close_and_check input "$id" "$record" "$out"
}

# --- case: no engine library -------------------------------------------------
run_no_engine() {
  local dir=$work/no-engine out=$work/no-engine-runner
  bundle "$dir"
  rm "$dir/flutter_engine.dll"
  start "$dir/tarnex-desktop.exe" "$out"
  local status=0
  finish "$limit" || status=$?
  local prefix_line="loading the engine library: "
  if [ $status -eq 1 ] && grep -q "^$prefix_line.*flutter_engine.dll: " "$out.out"; then
    pass "no-engine: \"$(grep "^$prefix_line" "$out.out" | tr -d '\r')\" and exit status 1"
  else
    fail "no-engine: exit status $status, expected 1 and a line beginning \"$prefix_line\""
    show_output "$out"
  fi
}

# --- case: the unpacked .zip -------------------------------------------------------
run_zip() {
  local archive dir=$work/zip out=$work/zip-runner
  archive=$(find "$build/package" -maxdepth 1 -name 'tarnex-*-windows-x64.zip' 2>/dev/null | head -n 1)
  if [ -z "$archive" ]; then
    fail "zip: no tarnex-*-windows-x64.zip in $build/package (scripts/package.sh $build)"
    return
  fi
  mkdir -p "$dir"
  (cd "$dir" && cmake -E tar xf "$archive")
  local demo
  demo=$(find "$dir" -mindepth 2 -maxdepth 2 -type d -name standin-engine-demo | head -n 1)
  if [ -z "$demo" ]; then
    fail "zip: no <top folder>/standin-engine-demo in $archive"
    return
  fi
  # The demo's scenario records beside the runner (../demo-record.jsonl from its assets).
  local record=$demo/demo-record.jsonl
  start "$demo/tarnex-desktop.exe" "$out"
  # The demo's Dart side names the window; its frames show the live demo's text field.
  if ! wait_for "$limit" has_window "tarnex demo"; then
    fail "zip: no window titled \"tarnex demo\" within ${limit}s (windows: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|'))"
    show_output "$out"
    finish 0 || true
    return
  fi
  if wait_for "$limit" record_has "$record" '"kind":"frame","n":[0-9]*,"width":800,"height":600,"fbo":[0-9]*,"drawn":true,"view":{"text":""'; then
    pass "zip: the unpacked demo runs: titled \"tarnex demo\", its text field drawn at 800 x 600"
  else
    fail "zip: no drawn frame of the demo's text field in $record"
  fi
  record_has "$record" '"kind":"run".*"result":0' || fail "zip: no successful run in $record"
  close_and_check zip "$(window_titled "tarnex demo")" "$record" "$out"
}

if $zip_only; then
  run_zip
else
  run_main
  run_symlink
  run_unicode_folder
  run_no_icon
  run_input
  run_no_engine
fi

if [ $failures -eq 0 ]; then
  echo "windows-e2e: all cases passed"
else
  echo "windows-e2e: $failures failure(s); files in $work" >&2
  exit 1
fi

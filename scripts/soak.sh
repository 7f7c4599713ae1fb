#!/usr/bin/env bash
# The soak: the runner of a build (the AddressSanitizer one unless told otherwise) on a
# private Xvfb with openbox for the given time, under attack from every side at once:
#   scripts/soak.sh [minutes, default 30] [preset: asan (default) or default]
# It runs the library through the options launcher (build/<preset>/bin/tarnex-options-runner),
# which turns on the main loop's trace (OptionLoopTrace); the icon is the only option of
# the application's launcher it lacks.
#  - the stand-in engine plays random messages on every channel: valid and malformed calls
#    of every method, with and without reply handles, in bursts (through its control file);
#  - a driver sends random pointer, wheel and keyboard input with xdotool: typing, editing
#    keys with modifiers, Escape, minimise and restore, resizes, drags out of the window;
#  - another program takes and gives up the clipboard at random (xclip);
#  - two busy processes load the machine;
#  - a witness on each processor (build/<preset>/bin/wake_probe) sleeps a millisecond at a
#    time and notes each wake-up that came late: it talks to neither X nor the runner, so
#    a stall it shares with the runner's loop, on the processor the loop waited on, was the
#    machine's, not the runner's.
# Then the runner answers what is still in flight, the window is closed through the window
# manager, and the soak checks: exit status 0, no breach of the engine's contract, no
# unanswered reply handle, no sanitizer report. It prints the counts of messages and input
# events, the gaps between two flushes of the runner's main loop as the engine saw them
# (median, 99th percentile, longest) with the load average of the machine meanwhile (other
# programs share it: the figures hold for that load only), and what the runner's passes
# around the longest gap were doing, from the loop's trace. In a soak of 30 minutes or more,
# the longest gap and every pass of the loop must stay under 100 ms (default build) or
# 250 ms (asan), less the time the witness on its processor was stalled too; a pass in
# which the runner waited for pages the kernel had paged out (major faults) is the
# machine's as well. Exits non-zero when a check fails, keeping the files (record, logs,
# trace, the witnesses' notes) and naming their folder; they are kept too when a pass went
# over the limit.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
minutes=${1:-30}
preset=${2:-asan}

bash scripts/install-deps.sh || exit 1
cmake --preset "$preset" >/dev/null || exit 1
cmake --build --preset "$preset" -j2 --target tarnex-options-runner flutter_engine demo_bundle \
  tarnex_keep_loaded wake_probe || exit 1
bin=$root/build/$preset/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnex-soak-XXXXXX")
record=$work/record.jsonl
control=$work/control.jsonl
# Xvfb, openbox, the processes to stop at the end and the waits come from xsession.sh;
# its exit step is extended to keep the soak's files when a check failed.
source scripts/xsession.sh
keep=0
soak_cleanup() {
  xsession_cleanup
  if ((keep)); then echo "soak: files kept in $work"; else rm -rf "$work"; fi
}
trap soak_cleanup EXIT

# The bundle, as an installed application has it, with a scenario that records and polls.
mkdir -p "$work/bundle/assets" "$work/bundle/flutter_assets"
cp "$bin/tarnex-options-runner" "$bin/libflutter_engine.so" "$bin/icudtl.dat" "$work/bundle/"
trace=$work/loop-trace.jsonl
printf '{"record": "%s", "control": "%s"}\n' "$record" "$control" \
  >"$work/bundle/flutter_assets/scenario.json"
: >"$control"

xsession_start || exit 1

(
  cd "$work" || exit 1
  ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LD_PRELOAD=$bin/libtarnex_keep_loaded.so \
    exec "$work/bundle/tarnex-options-runner" --loop-trace "$trace" \
    >"$work/stdout.txt" 2>"$work/stderr.txt"
) &
app=$!
xsession_track "$app"
first_frame() { grep -q '^{"kind":"frame"' "$record" 2>/dev/null; }
wait_for 120 "the first frame" first_frame || exit 1
window_of_app() {
  window=$(window_of "$app")
  [ -n "$window" ]
}
wait_for 30 "the window" window_of_app || exit 1

end=$((SECONDS + minutes * 60))
# pick ARRAY: a random element in $REPLY (no subshell: the player makes thousands of picks).
pick() {
  local -n list=$1
  REPLY=${list[RANDOM % ${#list[@]}]}
}
pause() { sleep "0.$((RANDOM % 90 + 10))"; }  # 0.1 to 1 s

# --- the Dart side: bursts of valid and malformed calls on every channel -----------------
# JSON string bodies, escaped as they stand inside the calls.
texts=('hello' 'h\u00e9llo w\u00f6rld' '\ud83d\ude00 two words' '<b>&amp;</b>' 'line\nbreak'
  '\u2028\u2029' '' 'a \"quoted\" word' 'x' 'caf\u00e9 \ud83c\udf75 \udc00')
# Sets $REPLY to a call on flutter/platform, valid or not.
platform_call() {
  pick texts
  local t=$REPLY
  local calls=(
    "{\"method\":\"Clipboard.setData\",\"args\":{\"text\":\"$t\"}}"
    '{"method":"Clipboard.getData","args":"text/plain"}'
    '{"method":"Clipboard.getData","args":"text/html"}'
    "{\"method\":\"SystemChrome.setApplicationSwitcherDescription\",\"args\":{\"label\":\"$t\",\"primaryColor\":4278213055}}"
    '{"method":"SystemNavigator.pop","args":null}'
    '{"method":"Clipboard.setData","args":{"text":5}}'
    '{"method":"Clipboard.getData"}'
    '{"method":"SystemChrome.setApplicationSwitcherDescription","args":{"primaryColor":1.5}}'
    '{"method":"SystemNavigator.pop","args":[1,'
    '{"method":"Unknown.method","args":{}}'
  )
  pick calls
}
# Sets $REPLY to a call on flutter/textinput, valid or not.
textinput_call() {
  pick texts
  local t=$REPLY
  local calls=(
    "{\"method\":\"TextInput.setClient\",\"args\":[$((RANDOM % 3 + 1)),{\"inputAction\":\"TextInputAction.done\"}]}"
    "{\"method\":\"TextInput.setEditingState\",\"args\":{\"text\":\"$t\",\"selectionBase\":$((RANDOM % 12 - 1)),\"selectionExtent\":$((RANDOM % 12 - 1))}}"
    '{"method":"TextInput.clearClient"}'
    '{"method":"TextInput.setClient","args":[]}'
    '{"method":"TextInput.setClient","args":["x",{}]}'
    '{"method":"TextInput.setEditingState","args":{"text":1}}'
    '{"method":"TextInput.show"}'
    '[]'
  )
  pick calls
}
others=('{"method":"popRoute"}' 'AppLifecycleState.resumed' '{"type":"keydown"}' '' 'null')
channels=(flutter/platform flutter/platform flutter/textinput flutter/textinput
  flutter/navigation flutter/lifecycle flutter/keyevent soak/unknown)
player() {
  local bursts=0 sent=0
  while ((SECONDS < end - 5)); do
    local burst="" n=$((RANDOM % 40 + 1))
    for ((k = 0; k < n; k++)); do
      pick channels
      local channel=$REPLY body
      case $channel in
        flutter/platform) platform_call ;;
        flutter/textinput) textinput_call ;;
        *) pick others ;;
      esac
      # The message as a JSON string: backslashes and quotes escaped.
      body=${REPLY//\\/\\\\}
      body="\"text\":\"${body//\"/\\\"}\""
      # Now and then plain noise instead.
      if ((RANDOM % 10 == 0)); then
        body="\"hex\":\"$(head -c $((RANDOM % 64)) /dev/urandom | od -An -v -tx1 | tr -d ' \n')\""
      fi
      local expects=true
      ((RANDOM % 4 == 0)) && expects=false
      burst+="{\"channel\":\"$channel\",$body,\"expects_response\":$expects}"$'\n'
    done
    printf '%s' "$burst" >>"$control"
    bursts=$((bursts + 1)) sent=$((sent + n))
    sleep "0.$((RANDOM % 40 + 10))"
  done
  echo "$bursts bursts, $sent messages" >"$work/player.count"
}

# --- the user: pointer, wheel, keyboard, minimise and restore, resizes ------------------
keys=(BackSpace Delete Left Right Home End Return Escape ctrl+a ctrl+c ctrl+x ctrl+v
  shift+Left shift+Right ctrl+Left ctrl+Right ctrl+shift+Left ctrl+shift+Right shift+Home
  shift+End ctrl+BackSpace ctrl+Return ctrl+Delete space Tab a Z 5)
typed=('hello world' 'abc def' 'x' 'Gruesse' '1 2 3' 'soak')
driver() {
  local moves=0 clicks=0 wheels=0 drags=0 keystrokes=0 typings=0 minimises=0 resizes=0
  local X Y WIDTH HEIGHT SCREEN WINDOW
  while ((SECONDS < end)); do
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || true
    local w=${WIDTH:-400} h=${HEIGHT:-300}
    case $((RANDOM % 12)) in
      0 | 1)
        xdotool mousemove --window "$window" $((RANDOM % w)) $((RANDOM % h))
        moves=$((moves + 1))
        ;;
      2)
        xdotool mousemove --window "$window" $((RANDOM % w)) $((RANDOM % h)) \
          click $((RANDOM % 3 + 1))
        clicks=$((clicks + 1))
        ;;
      3)
        xdotool mousemove --window "$window" $((RANDOM % w)) $((RANDOM % h)) \
          click --repeat $((RANDOM % 5 + 1)) $((RANDOM % 4 + 4))
        wheels=$((wheels + 1))
        ;;
      4)  # a drag that ends inside or outside the window (the screen's edges included)
        xdotool mousemove --window "$window" $((RANDOM % w)) $((RANDOM % h)) mousedown 1 \
          mousemove $((RANDOM % 1280)) $((RANDOM % 1024)) \
          mousemove $((RANDOM % 1280)) $((RANDOM % 1024)) mouseup 1
        drags=$((drags + 1))
        ;;
      5 | 6 | 7)
        xdotool windowactivate "$window" 2>/dev/null
        pick keys
        local first=$REPLY
        pick keys
        xdotool key --delay 5 "$first" "$REPLY"
        keystrokes=$((keystrokes + 2))
        ;;
      8)
        xdotool windowactivate "$window" 2>/dev/null
        pick typed
        xdotool type --delay 5 "$REPLY"
        typings=$((typings + 1))
        ;;
      9)
        xdotool windowminimize "$window"
        pause
        xdotool windowactivate "$window" 2>/dev/null || wmctrl -i -a "$window"
        minimises=$((minimises + 1))
        ;;
      10)
        xdotool windowsize "$window" $((RANDOM % 1000 + 200)) $((RANDOM % 750 + 150))
        resizes=$((resizes + 1))
        ;;
      11) pause ;;
    esac
  done
  echo "$moves moves, $clicks clicks, $wheels wheel runs, $drags drags, $keystrokes keys," \
    "$typings typed texts, $minimises minimise-restores, $resizes resizes" >"$work/driver.count"
}

# --- another program on the clipboard -------------------------------------------------
clipboard() {
  local takes=0
  while ((SECONDS < end)); do
    if ((RANDOM % 3 == 0)); then
      head -c $((RANDOM % 200)) /dev/urandom
    else
      pick typed
      printf '%s' "$REPLY"
    fi | xclip -selection clipboard -quiet -i >/dev/null 2>&1 &
    local owner=$!
    takes=$((takes + 1))
    pause
    kill "$owner" 2>/dev/null  # gives the clipboard up
    wait "$owner" 2>/dev/null
    pause
  done
  echo "$takes takes" >"$work/clipboard.count"
}

busy() { while ((SECONDS < end)); do :; done; }

echo "soak: $minutes min, $preset build, on $DISPLAY (window $window); files in $work;" \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
loads=()  # the 1-minute load average every 5 s
# One witness on each processor: a virtual machine's processors stall one at a time.
witnesses=()
for ((cpu = 0; cpu < $(nproc); cpu++)); do
  "$bin/wake_probe" "$work/wake-probe-$cpu.jsonl" 10 "$cpu" &
  witnesses+=($!)
  xsession_track $!
done
busy &
xsession_track $!
busy &
xsession_track $!
clipboard &
xsession_track $!
player &
xsession_track $!
driver &
xsession_track $!
helpers=("${xsession_pids[@]: -5}")
problems=()
count() { grep -c "^{\"kind\":\"$1\"" "$record"; }
# Meanwhile, the runner must live and its main loop keep taking the Dart side's messages:
# nothing delivered for 30 s while messages wait means it is stuck.
delivered=0 last_progress=$SECONDS
while ((SECONDS < end)); do
  sleep 5
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  if exited "$app"; then
    problems+=("the runner ended during the soak")
    break
  fi
  now=$(count deliver)
  if ((now > delivered)) || (($(wc -l <"$control") <= now)); then
    delivered=$now last_progress=$SECONDS
  elif ((SECONDS - last_progress >= 30)); then
    problems+=("the runner's main loop stopped: no message delivered for 30 s (the last: $now)")
    break
  fi
done
if [ ${#problems[@]} -ne 0 ]; then
  kill "${helpers[@]}" 2>/dev/null
fi
wait "${helpers[@]}" 2>/dev/null

# Everything the Dart side asked before the close must be answered: wait until it is.
xdotool windowactivate "$window" 2>/dev/null || wmctrl -i -a "$window" || true
expecting() { grep -c '^{"kind":"deliver".*"expects_response":true[,}]' "$record"; }
responses() { count response; }
settled() { [ "$(expecting)" -eq "$(responses)" ]; }
if [ ${#problems[@]} -eq 0 ] && ! wait_for 60 "the answers in flight" settled; then
  problems+=("$(($(expecting) - $(responses))) messages still unanswered 60 s after the last")
fi

wmctrl -i -c "$window"
status=0
if wait_for 120 "the runner to exit" exited "$app"; then
  wait "$app" || status=$?
else
  problems+=("the runner did not exit within 120 s of the close")
  kill -KILL "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  status=137
fi
xsession_untrack "$app"
kill -TERM "${witnesses[@]}" 2>/dev/null
for w in "${witnesses[@]}"; do
  wait "$w" 2>/dev/null
  xsession_untrack "$w"
done

shutdown=$(grep '^{"kind":"shutdown"' "$record")
unanswered=$(sed -n 's/.*"unanswered":\[\([^]]*\)\].*/\1/p' <<<"$shutdown")
figure() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<<"$shutdown"; }
gap_us=$(figure longest_flush_gap_us)
gap_end_us=$(figure longest_flush_gap_end_us)
flushes=$(figure flushes)
ms() { awk -v us="${1:-0}" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: ' \
  "$work/stderr.txt")

counted() { cat "$work/$1.count" 2>/dev/null || echo "(stopped early)"; }
echo "soak: Dart side: $(counted player); delivered $(count deliver)," \
  "$(expecting) with a reply handle, $(responses) answers"
echo "soak: runner sent $(count message) messages, $(count pointer) pointer events," \
  "$(count metrics) metrics events; $(count frame) frames"
echo "soak: input: $(counted driver)"
echo "soak: clipboard: $(counted clipboard) by another program"
echo "soak: gaps between two flushes ($flushes flushes): median $(ms "$(figure flush_gap_p50_us)")," \
  "99th percentile $(ms "$(figure flush_gap_p99_us)"), longest $(ms "$gap_us")"
echo "soak: load average (1 min, every 5 s) during the soak: $(printf '%s\n' "${loads[@]}" |
  awk '{ s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
       END { if (NR) printf "min %.2f, mean %.2f, max %.2f", lo, s / NR, hi }');" \
  "at the end $(cut -d' ' -f1-3 /proc/loadavg) (the machine is shared: other load is not controlled)"
# The runner's passes that overlap the longest gap, from its trace (same monotonic clock).
if [ -s "$trace" ] && [ -n "$gap_end_us" ]; then
  echo "soak: the runner's passes during the longest gap (t_us from its start at $((gap_end_us - gap_us)) us):"
  awk -v from=$((gap_end_us - gap_us)) -v to="$gap_end_us" '
    { t = $0; sub(/.*"t_us":/, "", t); sub(/,.*/, "", t)
      p = $0; sub(/.*"pass_us":/, "", p); sub(/[,}].*/, "", p)
      if (t + p >= from && t <= to) print "soak:   " $0 }' "$trace" | head -20
  echo "soak: the runner's longest pass: $(awk '{ p = $0; sub(/.*"pass_us":/, "", p); sub(/[,}].*/, "", p)
    if (p + 0 > best) { best = p + 0; line = $0 } } END { print line }' "$trace")"
  # What held the passes over 100 ms: the run queue (ready, no processor: the machine's
  # load), the runner's own work (processor time), or neither (a wait on a socket or lock).
  awk 'function get(name,  v) { v = $0; if (!sub(".*\"" name "\":", "", v)) return 0
         sub(/[,}].*/, "", v); return v + 0 }
       { p = get("pass_us"); if (p < 100000) next; n++
         if (get("major_faults") > 0) m++
         if (get("runq_us") * 2 >= p) q++; else if (get("cpu_us") * 2 >= p) c++; else w++ }
       END { printf "soak: passes over 100 ms: %d; held mostly on the run queue: %d, by the" \
             " runner'"'"'s own processor time: %d, by neither (waiting): %d; with major page" \
             " faults: %d\n", n, q, c, w, m }' "$trace"
fi

# Gaps against the limit: what is left of a pass or the longest gap over the limit, less
# the machine's part, was the runner's own.
limit_ms=100
[ "$preset" = asan ] && limit_ms=250
probes=("$work"/wake-probe-*.jsonl)
echo "soak: the witnesses: $(cat "${probes[@]}" 2>/dev/null | sed -n 's/.*"sleeps":\([0-9]*\).*"late":\([0-9]*\).*/\1 \2/p' |
  awk '{ s += $1; l += $2 } END { printf "%d sleeps of 1 ms on %d processors, %d woke 10 ms or more late", s, NR, l }')"
if [ -n "$gap_end_us" ]; then
  # A pass's own time is what is left when the stalls of the witness on the processor it
  # waited on are taken off (the longest gap: that of the longest pass in it).
  verdict=$( { echo "gap {\"t_us\":$((gap_end_us - gap_us)),\"pass_us\":$gap_us}"
               cat "${probes[@]}" 2>/dev/null | sed 's/^/probe /'
               sed 's/^/pass /' "$trace" 2>/dev/null; } |
    awk -v limit=$((limit_ms * 1000)) '
    function get(name,  v) { v = $0; if (!sub(".*\"" name "\":", "", v)) return -1
      sub(/[,}].*/, "", v); return v + 0 }
    # Time of [s, e) the witness of |cpu| was stalled.
    function shared_on(cpu, s, e,  i, lo, hi, t) { t = 0
      for (i = 1; i <= n; i++) {
        if (cpu >= 0 && pc[i] >= 0 && pc[i] != cpu) continue
        lo = ps[i] > s ? ps[i] : s; hi = pe[i] < e ? pe[i] : e
        if (hi > lo) t += hi - lo
      }
      return t }
    function judge(what, d, s, cpu, paged,  shared) {
      shared = shared_on(cpu, s, s + d)
      if (paged) storage++
      else if (d - shared < limit) machine++
      else { own++; if (!first) first = sprintf("%s of %.1f ms at t_us %.0f on processor %d, %.1f ms of it with its witness stalled too", what, d / 1000, s, cpu, shared / 1000) } }
    $1 == "gap" { gs = get("t_us"); ge = gs + get("pass_us"); gd = ge - gs; next }
    $1 == "probe" { if (get("slept_us") >= 0) { n++; ps[n] = get("t_us"); pe[n] = ps[n] + get("slept_us"); pc[n] = get("cpu") } next }
    { d = get("pass_us"); s = get("t_us"); e = s + d; cpu = get("cpu"); mf = get("major_faults") > 0
      if (s < ge && e > gs && d > best) { best = d; bcpu = cpu; bmf = mf }
      if (d >= limit) judge("a pass", d, s, cpu, mf) }
    END { if (gd >= limit) judge("the longest gap", gd, gs, bcpu, bmf)
          printf "%d %d %d %s\n", own + 0, machine + 0, storage + 0, first }')
  read -r own machine storage first <<<"$verdict"
  # Files of a soak with a long pass are kept, passed or not, for a look at what it did.
  ((own + machine + storage == 0)) || keep=1
  echo "soak: over the $limit_ms ms limit (passes, and the longest gap): $own the runner's;" \
    "the machine's: $machine with the witness on the same processor stalled for all but less" \
    "than the limit of it, $storage waiting for pages the kernel had paged out (major faults)"
  # The limits hold the long soak; a short one (CI's minute) reports its figures, since a
  # single stall of the machine that the witness does not share would fail it at random.
  if ((minutes >= 30 && own > 0)); then
    problems+=("the runner's loop went $limit_ms ms or more without a flush: $first")
  fi
fi

[ "$status" -eq 0 ] || problems+=("the runner exited with status $status")
[ -n "$shutdown" ] || problems+=("no shutdown record")
[ -z "$unanswered" ] || problems+=("unanswered reply handles: $unanswered")
[ "$(count breach)" -eq 0 ] || problems+=("$(count breach) breaches of the engine's contract")
[ "$reports" -eq 0 ] || problems+=("sanitizer reports on standard error")
if [ ${#problems[@]} -ne 0 ]; then
  printf 'soak: FAILED: %s\n' "${problems[@]}"
  grep -m5 '^{"kind":"breach"' "$record"
  grep -m20 -E 'ERROR|runtime error|SUMMARY' "$work/stderr.txt"
  keep=1
  exit 1
fi
echo "soak: passed: exit status 0, no breach, no unanswered handle, no sanitizer report"

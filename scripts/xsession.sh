# Shell helpers for scripts that run a tarnex program on a private X display; source it.
#   xsession_start        Xvfb on a display it picks itself, then openbox; exports DISPLAY
#   xsession_track PID    a process to stop on exit (stopped newest first, before X)
#   wait_for SECONDS WHAT COMMAND...   polls COMMAND until it succeeds; fails after SECONDS
#   window_of PID         prints the visible top-level window of process PID, if any
#   exited PID            true once PID has ended (gone or a zombie)
# The caller's EXIT trap is taken over: everything tracked is stopped and the temporary
# directory ($xsession_dir) removed.

xsession_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarnex-x-XXXXXX")
xsession_pids=()

xsession_cleanup() {
  local i
  for ((i = ${#xsession_pids[@]} - 1; i >= 0; i--)); do
    kill "${xsession_pids[i]}" 2>/dev/null || true
    wait "${xsession_pids[i]}" 2>/dev/null || true
  done
  rm -rf "$xsession_dir"
}
trap xsession_cleanup EXIT

xsession_track() { xsession_pids+=("$1"); }

# Forgets PID, once the caller has reaped it itself.
xsession_untrack() {
  local kept=() p
  for p in "${xsession_pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  xsession_pids=("${kept[@]}")
}

wait_for() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "timed out waiting for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1; }

exited() { [ ! -e "/proc/$1" ] || grep -qs '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }

# xsession_start [DPI]
xsession_start() {
  local dpi=${1:-96}
  # Xvfb writes its display number once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi "$dpi" -nolisten tcp -noreset \
    3>"$xsession_dir/display" >"$xsession_dir/xvfb.log" 2>&1 &
  xsession_track $!
  wait_for 30 "Xvfb" grep -q . "$xsession_dir/display" || return 1
  export DISPLAY=":$(head -n1 "$xsession_dir/display")"

  XDG_CONFIG_HOME=$xsession_dir XDG_CACHE_HOME=$xsession_dir openbox --sm-disable \
    >"$xsession_dir/openbox.log" 2>&1 &
  xsession_track $!
  # openbox sets _NET_CLIENT_LIST once it manages windows; a window mapped before may be lost.
  wm_ready() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id"; }
  wait_for 30 "openbox" wm_ready
}

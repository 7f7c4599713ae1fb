#!/usr/bin/env bash
# Runs the Linux bundle on a minimal Debian 12 that has only the runtime packages the
# README lists for it: unpacks the .tar.gz of a build (made by scripts/package.sh) into a
# debootstrap'ed bookworm (minbase) in build/bundle-root, with those packages and Xvfb
# installed by apt-get inside it, and starts its stand-in demo there, as shipped, on that
# Xvfb. Checks that
#   - the runner and the engine find every library they link, each from a listed
#     package or the base system (what debootstrap installed);
#   - the runner starts: the engine records the run and draws a frame at the window's size;
#   - every library the running process has loaded (GLFW opens some at run time) comes
#     from those too, none from what only Xvfb brought;
#   - closing the window ends it with status 0 and a clean engine shutdown.
#
#   scripts/bundle-debian.sh [BUILD_DIR]      (default build/default, package made)
#
# Needs root (debootstrap, chroot; re-runs itself with sudo otherwise) and the network to
# the Debian mirror apt uses here. The root is made once and reused while the package list
# is the same; a changed list makes it anew, so that nothing left from an older list can
# hide a missing package. The demo's Dart side cannot end the run (the runner leaves
# "SystemNavigator.pop" without effect), so the window is closed as a user does, through
# openbox and wmctrl of this machine talking to the root's Xvfb over its socket: the root
# holds nothing but the listed packages and Xvfb. /proc is mounted into the root while
# the script runs (the runner finds itself through /proc/self/exe) and unmounted on the
# way out, also after a failure or a time limit.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo bash "$0" "$@"
fi
build=$(cd "${1:-build/default}" && pwd)
root=$repo/build/bundle-root
limit=${TARNEX_BUNDLE_TIMEOUT:-60}
start=$SECONDS

say() { echo "bundle-debian: $* ($((SECONDS - start)) s)"; }
die() {
  echo "bundle-debian: FAIL $*" >&2
  exit 1
}

# The one list of runtime packages, from the README line that carries the marker.
marker="# runtime packages of the Linux bundle"
packages=$(grep -E "$marker\$" README.md | sed -E 's/^(sudo )?apt-get install (.*[^ ]) +#.*$/\2/')
[ "$(grep -cE "$marker\$" README.md)" = 1 ] && [ -n "$packages" ] && [[ $packages != *install* ]] ||
  die "README.md must have exactly one line 'sudo apt-get install PACKAGES  $marker'"

archive=$(find "$build/package" -maxdepth 1 -name 'tarnex-*-linux-*.tar.gz' 2>/dev/null | head -n1)
[ -n "$archive" ] || die "no tarnex-*-linux-*.tar.gz in $build/package (run scripts/package.sh $build)"
for tool in debootstrap chroot objdump Xvfb openbox wmctrl xdotool; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh)"
done

# Every mount inside the root, deepest first.
mounts_in_root() { findmnt -rn -o TARGET | grep -F "$root/" | sort -r || true; }
unmount_all() {
  local m
  for m in $(mounts_in_root); do umount "$m" 2>/dev/null || umount -l "$m" || true; done
}

source scripts/xsession.sh
cleanup() {
  xsession_cleanup
  unmount_all
}
trap cleanup EXIT
# Killed by a time limit or Control+C: still through the EXIT trap, which unmounts.
trap 'exit 130' INT
trap 'exit 143' TERM
# A run that was killed may have left /proc mounted.
unmount_all

# A command in the root, with a clean environment; a simple command, so that timeout can
# run it and "$!" of one started in the background is the program's own process.
in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive)

# --- the root -----------------------------------------------------------------------
want="$packages xvfb"
if [ "$(cat "$root/.tarnex-packages" 2>/dev/null)" != "$want" ] || [ ! -s "$root/.tarnex-base" ]; then
  [ -z "$(mounts_in_root)" ] || die "$root still has mounts; not removing it"
  rm -rf "$root"
  mkdir -p "$root"
  # The mirrors of this machine's apt, for the release and its updates.
  uris=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' | sort -u)
  mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$uris")
  [ -n "$mirror" ] || die "apt here has no source for bookworm (apt-get indextargets)"
  say "debootstrap bookworm (minbase) from $mirror"
  timeout 1200 debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; die "debootstrap failed (log: $root.log)"; }
  awk '$2 ~ /^bookworm(-updates|-security)?$/ { print "deb " $1 " " $2 " main" }' <<<"$uris" \
    >"$root/etc/apt/sources.list"
  mount -t proc proc "$root/proc"
  # The base system every Debian has: what the runner may link besides the list.
  "${in_root[@]}" dpkg-query -W -f '${Package}\n' >"$root/.tarnex-base"
  say "apt-get install $packages (no recommends)"
  log=$root.log
  timeout 600 "${in_root[@]}" apt-get update -qq >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; die "apt-get update in the root failed (log: $log)"; }
  # shellcheck disable=SC2086
  timeout 900 "${in_root[@]}" apt-get install -y -qq --no-install-recommends $packages >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; die "apt-get install $packages in the root failed (log: $log)"; }
  # What Xvfb brings on top: no library the runner loads may come from there alone.
  "${in_root[@]}" apt-get install -s --no-install-recommends xvfb | awk '/^Inst /{ print $2 }' \
    >"$root/.tarnex-xvfb-brings"
  say "apt-get install xvfb (brings $(wc -l <"$root/.tarnex-xvfb-brings") packages)"
  timeout 900 "${in_root[@]}" apt-get install -y -qq --no-install-recommends xvfb >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; die "apt-get install xvfb in the root failed (log: $log)"; }
  "${in_root[@]}" apt-get clean
  echo "$want" >"$root/.tarnex-packages"
else
  say "reusing $root (packages: $want)"
  mount -t proc proc "$root/proc"
fi

# --- the bundle ---------------------------------------------------------------------
rm -rf "$root/opt/tarnex"
mkdir -p "$root/opt/tarnex"
tar -xzf "$archive" -C "$root/opt/tarnex"
top=$(ls "$root/opt/tarnex")
demo=/opt/tarnex/$top/standin-engine-demo
[ -x "$root$demo/tarnex-desktop" ] || die "no $demo/tarnex-desktop in $archive"
record=$root$demo/demo-record.jsonl
rm -f "$record"

# package_of PATH...: "PATH PACKAGE" for each PATH of the root that a package installed,
# in one query. With merged /usr, dpkg may know a file under /lib instead of /usr/lib
# or the other way round, so each is asked under all its names.
package_of() {
  local path line owners names=()
  declare -A owner_of
  for path in "$@"; do names+=("$path" "${path#/usr}" "/usr$path"); done
  while IFS= read -r line; do
    [[ $line == diversion* ]] && continue
    owners=${line%%: /*}
    owner_of[/${line#*: /}]=${owners%%[:,]*}
  done < <("${in_root[@]}" dpkg-query -S "${names[@]}" 2>/dev/null || true)
  for path in "$@"; do
    echo "$path ${owner_of[$path]:-${owner_of[${path#/usr}]:-${owner_of[/usr$path]:-}}}"
  done
}

# What the runner and the engine link: found, and each from a listed package or the base.
for f in tarnex-desktop libflutter_engine.so; do
  if "${in_root[@]}" ldd "$demo/$f" | grep -q 'not found'; then
    "${in_root[@]}" ldd "$demo/$f" >&2
    die "$f: libraries not found on a Debian 12 with only: $packages"
  fi
  # Its own needs (not those of the libraries it links), where the root's loader finds them.
  needed=$(objdump -p "$root$demo/$f" | awk '$1 == "NEEDED" { print $2 }')
  linked=$("${in_root[@]}" ldd "$demo/$f" |
    awk -v needed="$needed" 'BEGIN { split(needed, n, "\n"); for (i in n) want[n[i]] = 1 }
      $2 == "=>" && ($1 in want) { print $3 }')
  # shellcheck disable=SC2086
  while read -r lib package; do
    [ -n "$package" ] || die "$f links $lib, which belongs to no package"
    grep -qxF "$package" "$root/.tarnex-base" || [[ " $packages " == *" $package "* ]] ||
      die "$f links $lib of $package, which is neither in the README's list nor in the base system"
  done < <(package_of $linked)
done
say "ldd: the runner and the engine link only libraries of the listed packages and the base system"

# --- the run ------------------------------------------------------------------------
# Xvfb in the root picks its display; it listens on the abstract socket too, which this
# machine's openbox and wmctrl reach from outside the root.
work=$xsession_dir
"${in_root[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xsession_track $!
wait_for 30 "Xvfb in the root" grep -q . "$work/display" ||
  { cat "$work/xvfb.log" >&2; die "Xvfb did not start in the root"; }
display=:$(head -n1 "$work/display")
export DISPLAY=$display
XDG_CONFIG_HOME=$work XDG_CACHE_HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
xsession_track $!
wm_ready() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "window id"; }
wait_for 30 "openbox" wm_ready || die "openbox did not start on the root's Xvfb ($display)"

"${in_root[@]}" DISPLAY="$display" "$demo/tarnex-desktop" >"$work/runner.out" 2>"$work/runner.err" &
app=$!
xsession_track "$app"
show_output() {
  echo "--- runner's output:" >&2
  cat "$work/runner.out" "$work/runner.err" >&2
  echo "--- record:" >&2
  tail -n 20 "$record" >&2 2>/dev/null || true
}
has() { grep -q -- "$1" "$record" 2>/dev/null; }
# A frame at the window's size: the runner's metrics reached the engine, which drew
# through the runner's OpenGL context.
frame='"kind":"frame","n":[0-9]*,"width":800,"height":600,"fbo":[0-9]*,"drawn":true'
if ! wait_for "$limit" "a frame drawn at the window's size" has "$frame"; then
  show_output
  exited "$app" && die "the runner ended before it drew a frame"
  die "no frame of 800 x 600 drawn within ${limit}s"
fi
has '"kind":"run".*"result":0' || { show_output; die "no successful run in the record"; }
say "the runner started: the engine ran and drew a frame of 800 x 600"

# Every library the running process has loaded belongs to a package of the root; none
# may be one that only Xvfb brought.
# /proc shows the paths as seen from here: with the root in front.
libraries=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$app/maps" | sed "s|^$root||" | sort -u)
from_xvfb=()
# shellcheck disable=SC2046
while read -r lib package; do
  [ -n "$package" ] || die "$lib, loaded by the runner, belongs to no package"
  if grep -qxF "$package" "$root/.tarnex-xvfb-brings"; then from_xvfb+=("$lib ($package)"); fi
done < <(package_of $(grep -v '^/opt/tarnex/' <<<"$libraries"))
[ ${#from_xvfb[@]} -eq 0 ] ||
  die "the runner loaded libraries that only xvfb installed: ${from_xvfb[*]}; add them to the README's list"
say "the $(wc -w <<<"$libraries") libraries it loaded come from the listed packages or the base system"

window=$(window_of "$app")
[ -n "$window" ] || { show_output; die "the runner has no visible window"; }
wmctrl -i -c "$window"
wait_for "$limit" "the runner to exit" exited "$app" || { show_output; die "the runner did not exit after its window was closed"; }
status=0
wait "$app" || status=$?
xsession_untrack "$app"
if [ $status -ne 0 ] || [ "$(tail -n1 "$work/runner.out")" != "tarnex: closing application" ]; then
  show_output
  die "closing the window: exit status $status, expected 0 after \"tarnex: closing application\""
fi
grep -q '"kind":"shutdown","unanswered":\[\]' "$record" || { show_output; die "no clean engine shutdown"; }
if grep -q '"kind":"breach"' "$record"; then
  grep '"kind":"breach"' "$record" >&2
  die "the engine saw its contract broken"
fi
say "ok: closing the window ended the runner with status 0"

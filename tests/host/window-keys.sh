#!/usr/bin/env bash
# The window on a virtual X display, driven by keys as a viewer drives it:
# 5 s on, a pause, the picture saved (the mode's own pixels). That picture
# is the one --shot takes at its time, byte for byte. Skips (status 77) where Xvfb or xdotool is
# missing, except in CI.
set -euo pipefail
tanzhaus=$1
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  if [ -n "${CI:-}" ]; then
    echo "Xvfb and xdotool are missing (scripts/setup.sh test installs them)" >&2
    exit 1
  fi
  echo "skipped: Xvfb or xdotool is missing (scripts/setup.sh test installs them)"
  exit 77
fi
dir=$(mktemp -d)
xvfb=
show=
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# A display of its own, whose number the server chooses.
source "$(dirname "$0")/../../scripts/xvfb.sh"
start_xvfb "$dir"
cd "$dir"
# Under the sanitizers: the display's own libraries (D-Bus, and Xlib's,
# which SDL loads and unloads itself) keep some memory to the end; the
# program's own leaks are what the rest of the suite looks for.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  SDL_AUDIODRIVER=dummy "$tanzhaus" --time-of-day 12:00:00 --scale 2 --shot-aspect pixels >show.out 2>show.err &
show=$!
wid=$(timeout 20 xdotool search --sync --name '^Tanzhaus$' | head -1)
# Without a window manager the window has the keyboard only when told.
xdotool windowfocus "$wid"
sleep 1
xdotool key Right
sleep 0.6
xdotool key space
sleep 0.4
xdotool key F12
sleep 0.4
xdotool key Escape
status=0
wait "$show" || status=$?
show=
if [ "$status" -ne 0 ]; then
  echo "the window ended with status $status" >&2
  cat show.err >&2
  exit 1
fi
saved=$(ls tanzhaus-*s.png 2>/dev/null | head -1)
if [ -z "$saved" ]; then
  echo "F12 saved no picture" >&2
  cat show.err >&2
  exit 1
fi
# tanzhaus-00006.123s.png: the picture of that show time, to the millisecond.
t=${saved#tanzhaus-}
t=${t%s.png}
if ! awk -v t="$t" 'BEGIN { exit !(t >= 5.5 && t < 9) }'; then
  echo "the picture saved is of $t s: Right did not seek 5 s on" >&2
  exit 1
fi
at=$(awk -v t="$t" 'BEGIN { printf "%.4f", t - 0.0005 }')
end=$(awk -v t="$t" 'BEGIN { printf "%.3f", t + 0.1 }')
"$tanzhaus" --headless --time-of-day 12:00:00 --shot "$at=shot.png" --end "$end" >/dev/null 2>&1
if ! cmp -s shot.png "$saved"; then
  echo "the picture saved at $t s differs from --shot $at" >&2
  exit 1
fi
echo "seek, pause and F12 in the window: the picture of $(awk -v t="$t" 'BEGIN { printf "%.3f", t }') s, as --shot takes it"

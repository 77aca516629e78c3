#!/usr/bin/env bash
# What the inspector costs the window: TANZHAUS (default
# build/release/bin/tanzhaus) plays the figure scene from 38 s on a virtual X
# display of its own (Xvfb, no graphics card) for SECONDS (default 30), at
# 1600x900 (the panel beside the picture) and at 800x600 (over it), without
# the panel and with it (I pressed through xdotool). Prints the processor
# time of the window's process and of the X server over those seconds, as a
# share of one core, from /proc/PID/stat.
set -euo pipefail
tanzhaus=$(realpath "${1:-build/release/bin/tanzhaus}")
seconds=${2:-30}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh test installs it)" >&2; exit 1; }
done
source "$(dirname "$0")/../scripts/xvfb.sh"
xvfb_session 1920x1080x24
ticks=$(getconf CLK_TCK)
busy() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for size in 1600x900 800x600; do
  for panel in no yes; do
    SDL_AUDIODRIVER=dummy "$tanzhaus" --time-of-day 12:00:00 --window "$size" --start 38 \
      --end $((38 + seconds + 10)) >/dev/null 2>&1 &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --name '^Tanzhaus$' | head -1)
    if [ "$panel" = yes ]; then
      xdotool windowfocus "$wid"
      xdotool key --window "$wid" i
    fi
    sleep 2
    w0=$(busy "$pid") x0=$(busy "$xvfb")
    sleep "$seconds"
    w1=$(busy "$pid") x1=$(busy "$xvfb")
    kill "$pid"
    wait "$pid" || true
    awk -v s="$size" -v p="$panel" -v w="$((w1 - w0))" -v x="$((x1 - x0))" -v t="$ticks" -v n="$seconds" \
      'BEGIN { printf "%s, inspector %-3s: the window %.2f %% of a core, the X server %.2f %%\n", s, p, w * 100 / t / n, x * 100 / t / n }'
  done
done

#!/usr/bin/env bash
# How soon the window shows the show, and the peak memory it takes: on a
# virtual X display of its own (Xvfb, without a graphics card), RUNS starts
# (default 5) of TANZHAUS (default build/release/bin/tanzhaus), each from the
# exec to the first picture drawn (TANZHAUS_WINDOW_STATS prints its time on
# the system clock), ended at 1 s of show.
set -euo pipefail
tanzhaus=$(realpath "${1:-build/release/bin/tanzhaus}")
runs=${2:-5}
source "$(dirname "$0")/../scripts/xvfb.sh"
xvfb_session
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  SDL_AUDIODRIVER=dummy TANZHAUS_WINDOW_STATS=1 /usr/bin/time -f "peak %M" \
    "$tanzhaus" --time-of-day 12:00:00 --scale 2 --end 1 >/dev/null 2>"$dir/err"
  first=$(sed -n 's/.*the first picture drawn at \([0-9.]*\) s.*/\1/p' "$dir/err")
  peak=$(sed -n 's/^peak \([0-9]*\)$/\1/p' "$dir/err")
  awk -v a="$start" -v b="$first" -v kb="$peak" \
    'BEGIN { printf "first picture %.1f ms after the exec, peak memory %.1f MB\n", (b - a) * 1000, kb / 1024 }'
done
grep -o 'window ([^)]*)' "$dir/err" | head -1

#!/usr/bin/env bash
# The figures that compare runs: a part from a start time against the whole
# show (`--headless --start T`, the run up to T replayed quietly), the frame
# files of the whole show (`--frames`, pictures a second), and the web
# build under node against the native program. Each run is a whole process,
# exec to exit, RUNS times (default 5) taking turns with its pair; the
# fastest of each is reported.
#
#   bench/ratios.sh BUILD_DIR [SITE_DIR] [START] [RUNS]
#
# SITE_DIR is a web build's site (default build/web/site; skipped where it
# has no tanzhaus.js); START defaults to 160 s, near the end.
set -euo pipefail
build=${1:?build directory}
site=${2:-build/web/site}
start=${3:-160}
runs=${4:-5}
show="$build/bin/tanzhaus"
args=(--headless --time-of-day 12:00:00)

# Seconds, to the microsecond, that the command takes.
wall() {
  local from=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local to=$EPOCHREALTIME
  echo "$to - $from" | bc -l
}
# The smaller of two numbers.
least() { if (($(echo "$1 < $2" | bc -l))); then echo "$1"; else echo "$2"; fi; }

whole=1000000 part=1000000
for _ in $(seq "$runs"); do
  whole=$(least "$whole" "$(wall "$show" "${args[@]}")")
  part=$(least "$part" "$(wall "$show" "${args[@]}" --start "$start")")
done
printf 'whole show %.3f s, --start %s %.3f s: %.2fx\n' "$whole" "$start" "$part" "$(echo "$part / $whole" | bc -l)"

frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
best=1000000
for _ in $(seq "$runs"); do
  best=$(least "$best" "$(wall "$show" "${args[@]}" --frames "$frames" --force)")
done
count=$(find "$frames" -name 'frame-*.png' | wc -l)
printf -- '--frames: %d pictures in %.3f s, %.0f a second, %s\n' "$count" "$best" "$(echo "$count / $best" | bc -l)" \
  "$(du -sh "$frames" | cut -f1)"

if [ -f "$site/tanzhaus.js" ]; then
  web=1000000 native=1000000
  for _ in $(seq "$runs"); do
    web=$(least "$web" "$(wall node "$site/tanzhaus.js" "${args[@]}")")
    native=$(least "$native" "$(wall "$show" "${args[@]}")")
  done
  printf 'under node %.3f s, native %.3f s: %.2fx\n' "$web" "$native" "$(echo "$web / $native" | bc -l)"
fi

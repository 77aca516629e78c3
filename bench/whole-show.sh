#!/usr/bin/env bash
# The whole-show figures: `tanzhaus --headless` with every frame scanned out
# and with --no-video, each run RUNS times (default 5), the fastest run
# reported with its speed line, and the peak memory of the headless show.
#
#   bench/whole-show.sh BUILD_DIR DATA_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
data=${2:?data directory}
runs=${3:-5}
show="$build/bin/tanzhaus"
args=(--headless --data "$data" --time-of-day 12:00:00)

# The run with the highest "x real time" of RUNS runs.
best() {
  local bestLine="" bestSpeed=0
  for _ in $(seq "$runs"); do
    local line speed
    line=$("$show" "${args[@]}" "$@" 2>&1 >/dev/null | grep '^tanzhaus: played')
    speed=$(sed -E 's/.*\(([0-9]+)x real time\).*/\1/' <<<"$line")
    if ((speed > bestSpeed)); then
      bestSpeed=$speed
      bestLine=$line
    fi
  done
  echo "$bestLine"
}

echo "with scan-out: $(best)"
echo "--no-video:    $(best --no-video)"
rssFile=$(mktemp)
/usr/bin/time -o "$rssFile" -f '%M' "$show" "${args[@]}" >/dev/null 2>&1
echo "peak RSS:      $(tail -1 "$rssFile") KB"
rm -f "$rssFile"

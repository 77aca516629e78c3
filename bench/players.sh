#!/usr/bin/env bash
# `tanzhaus-tool mod render --card-rate` side by side with `xmp -o` and
# `openmpt123 --render` on the same tunes: for each tune and player the
# fastest of RUNS renders (default 3), as seconds of sound produced per second
# of wall-clock time. Tunes: the given .mod files, or the benchmark tune.
#
#   bench/players.sh BUILD_DIR [RUNS] [TUNE.mod...]
set -euo pipefail
build=${1:?build directory}
runs=${2:-3}
shift $(($# >= 2 ? 2 : $#))
tool="$build/bin/tanzhaus-tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tunes=("$@")
if ((${#tunes[@]} == 0)); then
  mkdir "$work/made"
  # The benchmark program writes its tune before it looks for benchmarks.
  TANZHAUS_BENCH_TUNE="$work/made/benchtune.mod" "$build/bin/tanzhaus_bench" --benchmark_list_tests >/dev/null
  tunes=("$work/made/benchtune.mod")
fi

# Wall-clock seconds of the fastest of $runs runs of the command.
fastest() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

rate() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%8.0f", s / t }'; }

printf '%-16s %22s %12s %12s %12s %9s %9s\n' tune "sound s (thz/xmp/mpt)" tanzhaus xmp openmpt123 "vs xmp" "vs mpt"
for tune in "${tunes[@]}"; do
  name=$(basename "$tune")
  cp "$tune" "$work/$name"
  # The card's own stream: like the others, the player and its mixing alone.
  tThz=$(fastest "$tool" mod render "$work/$name" "$work/thz.wav" --card-rate)
  tXmp=$(fastest xmp -q -o "$work/xmp.wav" "$work/$name")
  tMpt=$(fastest openmpt123 -q --force --render "$work/$name")
  sThz=$(soxi -D "$work/thz.wav" 2>/dev/null)
  sXmp=$(soxi -D "$work/xmp.wav" 2>/dev/null)
  sMpt=$(soxi -D "$work/$name.wav" 2>/dev/null)
  rThz=$(rate "$sThz" "$tThz")
  rXmp=$(rate "$sXmp" "$tXmp")
  rMpt=$(rate "$sMpt" "$tMpt")
  printf '%-16s %8.1f/%6.1f/%6.1f %10sx %10sx %10sx %8.2fx %8.2fx\n' "$name" "$sThz" "$sXmp" "$sMpt" \
    "$rThz" "$rXmp" "$rMpt" \
    "$(awk -v a="$rThz" -v b="$rXmp" 'BEGIN { print a / b }')" \
    "$(awk -v a="$rThz" -v b="$rMpt" 'BEGIN { print a / b }')"
done
echo "(rates: seconds of sound produced per second of wall-clock time)"

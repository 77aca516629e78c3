#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them on copies of their
# corpora (fuzz/corpus/NAME, with the dictionary fuzz/NAME.dict where there is
# one; the whole show's corpus also starts from the data set's own files). Any
# crash, leak, hang or sanitizer report fails the run; its input is kept in
# fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS]       every target for SECONDS (60), several at once
#   scripts/fuzz.sh --long SECONDS  every target for SECONDS, going on past what
#                                   it finds; then each corpus in fuzz/corpus/ is
#                                   minimised together with the new inputs. The
#                                   whole show's finds (large, and slow to play
#                                   again) go to build/fuzz/corpus/wholeshow
#                                   instead: its corpus in the repository holds
#                                   only inputs kept by hand, the regressions.
#
# FUZZ_JOBS: how many fuzzing processes run at a time (the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
long=0
if [ "${1:-}" = "--long" ]; then
  long=1
  shift
  [ $# -eq 1 ] || { echo "usage: scripts/fuzz.sh --long SECONDS" >&2; exit 64; }
fi
seconds=${1:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANZHAUS_FUZZ=ON -DTANZHAUS_BENCH=OFF -DTANZHAUS_WINDOW=OFF >/dev/null
names=$(cd fuzz && ls Fuzz*.cpp | sed 's/^Fuzz\(.*\)\.cpp$/\1/' | tr 'A-Z' 'a-z')
cmake --build "$build" --target $(for n in $names; do echo "fuzz-$n"; done)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The slowest first, so that a run of a few at a time ends soonest.
names="$(for n in wholeshow figure modtune tunetext; do echo "$names" | grep -x "$n" || true; done)
$(echo "$names" | grep -vxE "wholeshow|figure|modtune|tunetext")"

# The options of every run of target $1: time-out, dictionary.
options() {
  if [ "$1" = wholeshow ]; then
    echo "-timeout=60"
    # Its inputs are all the show's kinds of file.
    cat fuzz/modtune.dict fuzz/figure.dict fuzz/pdtpicture.dict >"$work/wholeshow.dict"
    echo "-dict=$work/wholeshow.dict"
  elif [ "$1" = sourcefolder ]; then
    echo "-timeout=10"
    # Its inputs are the tunes', the instruments', the figure's and the textures' texts.
    cat fuzz/tunetext.dict fuzz/instruments.dict fuzz/figurerig.dict fuzz/texturesources.dict \
      >"$work/sourcefolder.dict"
    echo "-dict=$work/sourcefolder.dict"
  else
    echo "-timeout=10"
    [ -f "fuzz/$1.dict" ] && echo "-dict=fuzz/$1.dict"
  fi
  echo "-rss_limit_mb=2048"
}

# The data set's own files, as the whole show's inputs, into $1.
seed() {
  TANZHAUS_FUZZ_SEEDS="$1" "$build/bin/fuzz-wholeshow" >"$work/seeds.log" 2>&1 ||
    { cat "$work/seeds.log"; exit 1; }
}

# Fuzzes target $1 into $work/$1: new inputs in new/, what it found beside
# them. A long run starts again after a finding, for the time that is left.
fuzz() {
  local name=$1 dir=$work/$1
  mkdir -p "$dir/seeds" "$dir/new"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$dir/seeds/"; fi
  if [ "$name" = wholeshow ]; then
    seed "$dir/seeds"
    if [ $long = 1 ] && [ -d "$build/corpus/$name" ]; then cp -r "$build/corpus/$name/." "$dir/seeds/"; fi
  fi
  local end=$((SECONDS + seconds)) left=$seconds
  while :; do
    local found=$(ls "$dir" | grep -cE '^(crash|timeout|leak|oom)-' || true)
    "$build/bin/fuzz-$name" $(options "$name") -max_total_time="$left" -print_final_stats=1 \
      -artifact_prefix="$dir/" "$dir/new" "$dir/seeds" >>"$dir/log" 2>&1 || true
    left=$((end - SECONDS))
    [ $long = 1 ] && [ $left -gt 0 ] || break
    # Only a finding starts it again.
    [ "$(ls "$dir" | grep -cE '^(crash|timeout|leak|oom)-' || true)" -gt "$found" ] || break
  done
  local inputs stats
  inputs=$(grep -oE "^stat::number_of_executed_units: *[0-9]+" "$dir/log" | grep -oE "[0-9]+$" |
    awk '{n += $1} END {print n + 0}')
  stats=$(grep -E "cov: .*exec/s" "$dir/log" | tail -1 | grep -oE "cov: [0-9]+ ft: [0-9]+" || true)
  echo "== $name: $inputs inputs in $((seconds - left)) s ($((inputs / (seconds - left > 0 ? seconds - left : 1)))/s), $stats"
}

for name in $names; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz "$name" &
done
wait

found=0
for name in $names; do
  if ! grep -qE "^Done [0-9]+ runs" "$work/$name/log" 2>/dev/null &&
    ! ls "$work/$name" | grep -qE '^(crash|timeout|leak|oom)-'; then
    echo "fuzz target $name did not run to its end:"
    tail -5 "$work/$name/log" 2>/dev/null || true
    found=1
  fi
  for f in "$work/$name"/crash-* "$work/$name"/timeout-* "$work/$name"/leak-* "$work/$name"/oom-*; do
    [ -e "$f" ] || continue
    mkdir -p fuzz/findings
    cp "$f" "fuzz/findings/$name-${f##*/}"
    echo "fuzz target $name found a fault: fuzz/findings/$name-${f##*/}"
    grep -E "ERROR|SUMMARY|====" "$work/$name/log" | head -5
    found=1
  done
done

if [ $long = 1 ]; then
  # The smallest set of inputs that reach everything the old corpus and the
  # new inputs reach. The whole show's keeps only what goes beyond the data
  # set's own files, which every run starts from anyway.
  for name in $names; do
    dir=$work/$name
    mkdir -p "$dir/merged"
    if [ "$name" = wholeshow ]; then seed "$dir/merged"; fi
    seeds=$(ls "$dir/merged")
    "$build/bin/fuzz-$name" $(options "$name") -merge=1 "$dir/merged" "$dir/seeds" "$dir/new" \
      >"$dir/merge.log" 2>&1 || { echo "merging $name failed: see below"; tail -5 "$dir/merge.log"; exit 1; }
    for s in $seeds; do rm "$dir/merged/$s"; done
    corpus=fuzz/corpus/$name
    if [ "$name" = wholeshow ]; then corpus=$build/corpus/$name; fi
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp -r "$dir/merged/." "$corpus/"
    echo "== $name: $corpus, $(ls "$corpus" | wc -l) inputs, $(du -sk --apparent-size "$corpus" | cut -f1) KB"
  done
fi
exit $found

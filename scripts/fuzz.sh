#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded
# time on a copy of its seed corpus. Any crash, leak, hang or sanitizer
# report fails. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANZHAUS_FUZZ=ON -DTANZHAUS_BENCH=OFF -DTANZHAUS_WINDOW=OFF >/dev/null
cmake --build "$build" --target $(cd fuzz && ls Fuzz*.cpp | sed 's/^Fuzz\(.*\)\.cpp$/fuzz-\1/' | tr 'A-Z' 'a-z')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "$build"/bin/fuzz-*; do
  name=${target##*/fuzz-}
  mkdir -p "$work/$name"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/$name/"
  echo "== $name"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$name" 2>&1 | grep -E "stat::number_of_executed_units|ERROR|SUMMARY|crash-|timeout-|leak-" || true
  if ls "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* >/dev/null 2>&1; then
    echo "fuzz target $name found a fault; inputs:"
    mkdir -p fuzz/findings && cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* fuzz/findings/ 2>/dev/null || true
    ls fuzz/findings
    exit 1
  fi
done

#!/usr/bin/env bash
# Mutation check of the test suite: applies one small change at a time to the
# show's code (a line deleted, a constant changed, from a list), builds, runs
# the suite until a test fails and reports whether one did ("caught") or all
# passed ("missed"). The sources are restored after each change, and on Ctrl-C.
#
#   scripts/mutate.sh [LIST] [FILTER]
#
# LIST defaults to tests/mutation/mutations.txt; FILTER, a grep pattern, picks
# the mutations whose line matches it; MUTATE_SKIP=N skips the first N. Builds
# in build/mutate (Release, no benchmarks) and writes the report to
# build/mutate/report.txt. A mutation takes 15 s or more, the whole list most
# of an hour: not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
list=${1:-tests/mutation/mutations.txt}
filter=${2:-}
build=build/mutate
jobs=${MUTATE_JOBS:-8}
report=$build/report.txt
skip=${MUTATE_SKIP:-0}

# ccache, where there is one, makes each rebuild after a change a little quicker.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANZHAUS_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
ctest --test-dir "$build" -j "$jobs" --timeout 300 >/dev/null ||
  { echo "mutate: the suite fails without a mutation; fix that first" >&2; exit 1; }

backup=""
target=""
# The file's old contents with a new time, so that the next build compiles it again.
restore() {
  if [ -n "$backup" ]; then
    cp "$backup" "$target"
    rm -f "$backup"
    backup=""
  fi
}
trap 'restore; exit 130' INT TERM
trap restore EXIT

tried=0 caught=0 missed=0 broken=0
: >"$report"
say() { echo "$*" | tee -a "$report"; }

while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in '' | '#'*) continue ;; esac
  if [ -n "$filter" ] && ! grep -q -- "$filter" <<<"$line"; then continue; fi
  if [ "$skip" -gt 0 ]; then skip=$((skip - 1)); continue; fi
  # FILE[#N]: FROM => TO   (<NL> stands for a line end; #N picks the Nth match)
  where=${line%%: *}
  rest=${line#*: }
  if [ "${rest% =>}" != "$rest" ]; then
    from=${rest% =>} to=""
  else
    from=${rest%% => *} to=${rest#* => }
  fi
  file=${where%%#*} nth=1
  [ "$where" != "$file" ] && nth=${where#*#}
  from=${from//<NL>/$'\n'}
  to=${to//<NL>/$'\n'}
  if [ ! -f "$file" ]; then
    say "BAD     $line (no such file)"
    continue
  fi
  content=$(<"$file")$'\n'
  pre="" rem=$content found=1
  for ((i = 1; i <= nth; i++)); do
    if [[ "$rem" != *"$from"* ]]; then found=0; break; fi
    before=${rem%%"$from"*}
    rem=${rem#"$before$from"}
    pre+=$before
    ((i < nth)) && pre+=$from
  done
  if [ $found -eq 0 ]; then
    say "BAD     $line (not found $nth time(s))"
    continue
  fi
  target=$file
  backup=$(mktemp)
  cp "$file" "$backup"
  printf '%s' "$pre$to$rem" >"$file"
  tried=$((tried + 1))
  if ! cmake --build "$build" -j "$jobs" >/dev/null 2>&1; then
    broken=$((broken + 1))
    say "NOBUILD $line"
  else
    out=$(ctest --test-dir "$build" -j "$jobs" --timeout 120 --stop-on-failure 2>&1 || true)
    failed=$(grep -E '^\s+[0-9]+ - ' <<<"$out" | sed -E 's/^\s+[0-9]+ - //; s/  # GetParam.*//; s/ \(.*//' | head -3 |
      paste -sd ',' || true)
    if grep -q '100% tests passed' <<<"$out"; then
      missed=$((missed + 1))
      say "MISSED  $line"
    else
      caught=$((caught + 1))
      say "CAUGHT  $line   [$failed]"
    fi
  fi
  restore
done <"$list"
cmake --build "$build" -j "$jobs" >/dev/null 2>&1 || true
say "tried $tried: caught $caught, missed $missed, not built $broken"

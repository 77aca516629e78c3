#!/usr/bin/env bash
# Sets up, builds and plays Tanzhaus in a window. Arguments go to tanzhaus
# (try --help, --headless, --record show.mkv).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# A new tree has neither the tests nor the benchmarks (./test.sh brings their
# libraries and turns them on); a tree that has them keeps them.
fresh=()
[ -f build/release/CMakeCache.txt ] || fresh=(-DTANZHAUS_TESTS=OFF -DTANZHAUS_BENCH=OFF)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "${fresh[@]}" >/dev/null
cmake --build build/release --target tanzhaus tanzhaus-tool
exec build/release/bin/tanzhaus "$@"

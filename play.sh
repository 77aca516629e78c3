#!/usr/bin/env bash
# Sets up, builds and plays Tanzhaus in a window. Arguments go to tanzhaus
# (try --help, --headless, --record show.mkv).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANZHAUS_BENCH=OFF >/dev/null
cmake --build build/release --target tanzhaus tanzhaus-tool
exec build/release/bin/tanzhaus "$@"

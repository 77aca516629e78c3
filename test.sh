#!/usr/bin/env bash
# Sets up, builds and runs the tests three times: in a release build, in a
# release build with clang (the web build's compiler), and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails;
# then the Debian package's checks and the web build's tests. A pass that
# goes well shows a few lines: the compilers' warnings, the tests that failed
# with all their output, and ctest's summary.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
jobs=$(nproc)

# Builds the tree in $1 and runs its suite (further arguments go to ctest).
pass() {
  local dir=$1
  shift
  echo "== $dir"
  cmake --build "$dir" -- --quiet
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" |
    grep -Ev '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^ +Start +[0-9]+: |^Internal ctest|^Test project |^$'
}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANZHAUS_TESTS=ON -DTANZHAUS_BENCH=ON >/dev/null
pass build/release

# The whole tree with clang: it must build, and play the show to the byte.
CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
pass build/clang

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANZHAUS_SANITIZE=ON \
  -DTANZHAUS_BENCH=OFF >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The ten-run soak belongs to the release pass; here the whole show runs once
# under the sanitizers in the golden test.
pass build/sanitize -E '^SoakShow\.'

# The Debian package, unpacked and installed (as root), from the release build.
echo "== package"
scripts/package-test.sh

# The web build: the program under node and the page in headless Chromium.
echo "== web"
scripts/web-test.sh

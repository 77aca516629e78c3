#!/usr/bin/env bash
# Sets up, builds and runs the tests three times: in a release build, in a
# release build with clang (the web build's compiler), and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails;
# then the web build's tests.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The whole tree with clang: it must build, and play the show to the byte.
CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/clang
ctest --test-dir build/clang --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANZHAUS_SANITIZE=ON \
  -DTANZHAUS_BENCH=OFF >/dev/null
cmake --build build/sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The ten-run soak belongs to the release pass; here the whole show runs once
# under the sanitizers in the golden test.
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -E '^SoakShow\.'

# The web build: the program under node and the page in headless Chromium.
scripts/web-test.sh

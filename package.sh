#!/usr/bin/env bash
# Sets up, builds the Debian package of Tanzhaus in build/release and prints
# its path; `sudo apt-get install ./build/release/tanzhaus_*.deb` installs it.
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -gt 0 ]; then
  [ "$1" = --help ] || [ "$1" = -h ] || { echo "package.sh: unknown argument '$1'" >&2; exec >&2; status=64; }
  echo "Usage: ./package.sh"
  echo "Sets up (Debian's packages), builds tanzhaus_VERSION_ARCH.deb in build/release"
  echo "and prints its path."
  exit "${status:-0}"
fi
scripts/setup.sh package
# A new tree has neither the tests nor the benchmarks (./test.sh brings their
# libraries and turns them on); a tree that has them keeps them.
fresh=()
[ -f build/release/CMakeCache.txt ] || fresh=(-DTANZHAUS_TESTS=OFF -DTANZHAUS_BENCH=OFF)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "${fresh[@]}" >/dev/null
quiet=()
[ -t 1 ] || quiet=(-- --quiet)
cmake --build build/release --target tanzhaus tanzhaus-tool tanzhaus_packaged "${quiet[@]}" >&2
(cd build/release && cpack -G DEB >package.log 2>&1) || { cat build/release/package.log >&2; exit 1; }
ls -t build/release/tanzhaus_*.deb | head -1

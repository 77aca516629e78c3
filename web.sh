#!/usr/bin/env bash
# Sets up, builds the show for a browser tab into build/web/site and serves it
# on this machine (the address is printed).
set -euo pipefail
cd "$(dirname "$0")"
usage() {
  cat <<'TEXT'
Usage: ./web.sh [--build] [--port N]
Sets up (Debian's emscripten, node, npm and Chromium), builds Tanzhaus for a
browser tab into build/web/site and serves it at http://localhost:8000/.
  --build     build only, serve nothing
  --port N    serve on port N (1..65535) instead of 8000
  -h, --help  this help
TEXT
}
build_only=0
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --build) build_only=1 ;;
    --port | --port=*)
      if [ "$1" = --port ]; then
        [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; usage >&2; exit 64; }
        port=$2
        shift
      else
        port=${1#--port=}
      fi
      [[ "$port" =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] ||
        { echo "web.sh: --port takes a number in 1..65535, not '$port'" >&2; usage >&2; exit 64; }
      ;;
    *) echo "web.sh: unknown argument '$1'" >&2; usage >&2; exit 64 ;;
  esac
  shift
done

scripts/setup.sh web
# emcc's own scripts want Debian's node modules (acorn...).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# Ninja's line a step when nobody watches a terminal (the tests, CI): only
# what the compilers say.
quiet=()
[ -t 1 ] || quiet=(-- --quiet)

# The data set and the text font are made by native tools, the page's poster
# by the native program.
# A new tree has neither the tests nor the benchmarks (./test.sh brings their
# libraries and turns them on); a tree that has them keeps them.
fresh=()
[ -f build/release/CMakeCache.txt ] || fresh=(-DTANZHAUS_TESTS=OFF -DTANZHAUS_BENCH=OFF)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release "${fresh[@]}" >/dev/null
cmake --build build/release --target tanzhaus-assets tanzhaus-vgafont tanzhaus "${quiet[@]}"
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTANZHAUS_NATIVE_BIN="$PWD/build/release/bin" >/dev/null
cmake --build build/web "${quiet[@]}"
[ "$build_only" -eq 1 ] && exit 0

echo "Tanzhaus is at http://localhost:$port/ (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/site

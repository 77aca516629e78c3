#!/usr/bin/env bash
# Sets up, builds the show for a browser tab into build/web/site and serves it
# on this machine (the address is printed). --build builds only; --port N
# serves on another port than 8000.
set -euo pipefail
cd "$(dirname "$0")"
build_only=0
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build_only=1 ;;
    --port) port="$2"; shift ;;
    *) echo "usage: ./web.sh [--build] [--port N]" >&2; exit 64 ;;
  esac
  shift
done

scripts/setup-web.sh
# emcc's own scripts want Debian's node modules (acorn...).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# Ninja's line a step when nobody watches a terminal (the tests, CI): only
# what the compilers say.
quiet=()
[ -t 1 ] || quiet=(-- --quiet)

# The data set and the text font are made by native tools, the page's poster
# by the native program.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tanzhaus-assets tanzhaus-vgafont tanzhaus "${quiet[@]}"
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTANZHAUS_NATIVE_BIN="$PWD/build/release/bin" >/dev/null
cmake --build build/web "${quiet[@]}"
[ "$build_only" -eq 1 ] && exit 0

echo "Tanzhaus is at http://localhost:$port/ (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/site

#!/usr/bin/env bash
# Installs the Debian packages that Tanzhaus needs, as root or through sudo:
#
#   scripts/setup.sh [SET]...
#
# With no set, what building the programs and playing the show need (play.sh).
#   package  and what making the .deb needs (dpkg-shlibdeps, file)
#   test     and what the suites and the package's checks need (test.sh, fuzz.sh)
#   web      and the web build with its tests: emscripten, node, npm, Chromium
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libxxhash-dev libsoxr-dev nlohmann-json3-dev
  libavformat-dev libavcodec-dev libavutil-dev
  console-setup-linux
)
package_tools=(dpkg-dev file)
for set in "$@"; do
  case "$set" in
    package) packages+=("${package_tools[@]}") ;;
    test)
      packages+=("${package_tools[@]}"
        clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
        binutils ffmpeg xvfb xdotool
        lintian desktop-file-utils appstream zsh fish) ;;
    web) packages+=(emscripten nodejs npm chromium) ;;
    *) echo "usage: scripts/setup.sh [package] [test] [web]" >&2; exit 64 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  # Node may come from another distribution of it than Debian's.
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs what the web build and its tests need besides scripts/setup.sh:
# emscripten, and Chromium for the page's tests (puppeteer-core comes from
# npm, into build/web/node_modules, when the tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

packages=(emscripten nodejs npm chromium)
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

#!/usr/bin/env bash
# The web build's tests: sets up (emscripten, Chromium, puppeteer-core from
# npm), builds the native programs and the site, then runs the program under
# node and the page in headless Chromium against the native program.
set -euo pipefail
cd "$(dirname "$0")/.."
./web.sh --build
# puppeteer-core as the lock file pins it, installed again when that changes.
mkdir -p build/web/tests
if ! cmp -s tests/web/package-lock.json build/web/tests/installed.json; then
  cp tests/web/package.json tests/web/package-lock.json build/web/tests/
  (cd build/web/tests && npm ci --no-audit --no-fund --loglevel=error)
  cp tests/web/package-lock.json build/web/tests/installed.json
fi
# One file at a time: the page plays in real time and wants the processor.
# A dot a test; a failure in full at the end.
node --test --test-concurrency=1 --test-reporter=dot tests/web/

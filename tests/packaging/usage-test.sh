#!/usr/bin/env bash
# The project's scripts answer --help with their usage on standard output and
# a bad argument with one line and the usage on standard error, status 64,
# before they set up or build anything.
#
#   usage-test.sh SOURCE-DIR
set -uo pipefail
cd "$1"
failures=0
err_file=$(mktemp "${TMPDIR:-/tmp}/tanzhaus-usage-XXXXXX")
trap 'rm -f "$err_file"' EXIT
# The status, and what standard output and standard error begin with (empty:
# nothing at all).
begins() { if [ -z "$2" ]; then [ -z "$1" ]; else [[ $1 == "$2"* ]]; fi; }
check() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 3
  local out err status
  out=$("$@" 2>"$err_file")
  status=$?
  err=$(cat "$err_file")
  if [ "$status" -ne "$want_status" ] || ! begins "$out" "$want_out" || ! begins "$err" "$want_err"; then
    echo "FAILED: $* gave status $status, standard output '$out', standard error '$err'"
    failures=$((failures + 1))
  fi
}
check 0 'Usage: ./web.sh [--build] [--port N]' '' ./web.sh --help
check 0 'Usage: ./web.sh' '' ./web.sh -h
check 64 '' "web.sh: unknown argument '--bogus'"$'\n''Usage: ./web.sh' ./web.sh --bogus
check 64 '' "web.sh: --port needs a number"$'\n''Usage: ./web.sh' ./web.sh --port
check 64 '' "web.sh: --port takes a number in 1..65535, not '70000'"$'\n''Usage: ./web.sh' ./web.sh --port 70000
check 0 'Usage: ./package.sh' '' ./package.sh --help
check 64 '' "package.sh: unknown argument 'x'"$'\n''Usage: ./package.sh' ./package.sh x
check 64 '' 'usage: scripts/setup.sh [package] [test] [web]' scripts/setup.sh bogus
[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "usage: web.sh, package.sh and setup.sh as they must be"

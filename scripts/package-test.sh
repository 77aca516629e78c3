#!/usr/bin/env bash
# The Debian package as a user gets it. Builds it (./package.sh, in
# build/release), lints it (lintian: no error and no warning) and validates
# its desktop entry and AppStream metadata; then checks the programs out of
# it, first unpacked into a folder of their own, then, as root, installed with
# apt-get: from an empty folder elsewhere tanzhaus --headless gives the golden
# hashes (on its own data set and on the installed one) and plays in a window,
# tanzhaus-tool writes the show's sources and builds the data set from its
# own copy, and the completions answer. Without root the installation is
# skipped with a line (where CI is set it is needed, as root or through
# sudo -n). The package is removed again unless it was installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

deb=$(realpath "$(./package.sh)")
echo "$(basename "$deb"): $(($(stat -c %s "$deb") / 1024)) KB"

work=$(mktemp -d "${TMPDIR:-/tmp}/tanzhaus-package-XXXXXX")
installed=
cleanup() {
  if [ -n "$installed" ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 tanzhaus \
      >/dev/null || echo "could not remove the package tanzhaus again"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# What Debian's checks say.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian finds errors or warnings"
dpkg-deb -x "$deb" "$work/root"
root=$work/root
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml)"
version=$(dpkg-deb -f "$deb" Version)
[ "$(zcat "$root/usr/share/doc/tanzhaus/changelog.gz" | head -1)" = "tanzhaus ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first entry is not version $version"
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream metadata's release is not version $version"
for size in 16 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x$size/apps/tanzhaus.png" | grep -q "PNG image data, $size x $size," ||
    fail "no ${size}x$size icon"
done
for program in tanzhaus tanzhaus-tool; do
  file "$root/usr/games/$program" | grep -q ', stripped' || fail "$program is not stripped"
done

# The golden hashes, as the suite holds them.
golden() { grep -oE "$1 = 0x[0-9a-f]{16}" "$source/tests/golden/GoldenShowTest.cpp" | sed 's/.*0x//'; }
want="frame hash $(golden kFrameHash), audio hash $(golden kAudioHash)"

# The programs in GAMES with their files in SHARE, run from an empty folder.
check_programs() {
  local where=$1 games=$2 share=$3 run=$work/run-$1
  mkdir -p "$run"
  cd "$run"
  for data in "" "$share/tanzhaus"; do
    local got
    got=$("$games/tanzhaus" --headless --time-of-day 12:00:00 ${data:+--data "$data"} 2>&1 | tail -1) || true
    [[ $got == *"$want" ]] || fail "$where: tanzhaus --headless ${data:+--data $data }ends with '$got', not '$want'"
  done
  "$games/tanzhaus-tool" assets new sources >/dev/null || fail "$where: tanzhaus-tool assets new"
  diff -r "$source/assets" sources >/dev/null || fail "$where: assets new wrote other sources than assets/"
  "$games/tanzhaus-tool" assets build data >/dev/null || fail "$where: tanzhaus-tool assets build"
  diff -r "$share/tanzhaus" data >/dev/null || fail "$where: assets build made another data set than the installed one"
  "$source/tests/packaging/completions-test.sh" "$games/tanzhaus" "$games/tanzhaus-tool" \
    "$share/bash-completion/completions" "$share/zsh/vendor-completions" "$share/fish/vendor_completions.d" ||
    fail "$where: the completions"
  local status=0
  "$source/tests/host/window-keys.sh" "$games/tanzhaus" >window.log 2>&1 || status=$?
  case $status in
    0) ;;
    77) cat window.log ;;
    *) cat window.log; fail "$where: tanzhaus in a window" ;;
  esac
  cd "$source"
  echo "$where: the hashes, the sources, the data set, the completions and the window as they must be"
}
check_programs unpacked "$root/usr/games" "$root/usr/share"

# Installed as a user installs it.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if [ -n "${CI:-}" ] && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    [ -n "${CI:-}" ] && fail "installing the package needs root or sudo -n"
    echo "skipped: installing the package needs root (ran as $(id -un))"
    sudo=(false)
  fi
fi
if [ "${sudo[*]}" != false ]; then
  if dpkg-query -W -f='${Status}' tanzhaus 2>/dev/null | grep -q "install ok installed"; then
    echo "tanzhaus was installed already: replaced by $(basename "$deb"), and kept"
  else
    installed=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$deb" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "apt-get install $deb"; }
  # /usr/games is in the PATH of a login, not always in root's.
  export PATH=$PATH:/usr/games
  [ "$(command -v tanzhaus)" = /usr/games/tanzhaus ] || fail "tanzhaus is not /usr/games/tanzhaus"
  check_programs installed /usr/games /usr/share
fi

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package: $(basename "$deb") passed"

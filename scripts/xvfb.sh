# Sourced: `start_xvfb DIR [SCREEN]` starts a virtual X display of its own
# (the server picks its number; SCREEN is 1280x1024x24 unless given),
# exports DISPLAY and leaves the server's pid in $xvfb. `xvfb_session
# [SCREEN]` does it in a folder of its own, $dir, which goes with the server
# when the script exits.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${2:-1280x1024x24}" -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$1/display")"
}

xvfb_session() {
  dir=$(mktemp -d)
  xvfb=
  trap '{ [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$dir"; } || true' EXIT
  start_xvfb "$dir" "$@"
}

# Sourced: `start_xvfb DIR` starts a virtual X display of its own (the server
# picks its number), exports DISPLAY and leaves the server's pid in $xvfb.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$1/display")"
}

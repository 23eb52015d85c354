#!/usr/bin/env bash
# Runs the capture tests meant for a bare X server: 16-bit colour, no MIT-SHM (as
# on a remote display) and no window manager.
#   tests/display/capture/bare_server.sh path/to/vantrel_x11_tests
set -euo pipefail
session=$(mktemp -d)
mkfifo "$session/display"
Xvfb -displayfd 3 -screen 0 640x400x16 -noreset -nolisten tcp -extension MIT-SHM \
  3>"$session/display" >"$session/xvfb.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$session"' EXIT
read -r -t 20 number <"$session/display" || { cat "$session/xvfb.log" >&2; exit 1; }
export DISPLAY=:$number
VANTREL_TEST_SCREEN=bare-depth16 "$1" --gtest_filter="X11Bare.*"

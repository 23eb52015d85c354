#!/usr/bin/env bash
# Runs the capture tests meant for a bare X server: 16-bit colour, no MIT-SHM (as
# on a remote display) and no window manager.
#   tests/x11/bare_server.sh path/to/vantrel_x11_tests
set -euo pipefail
log=$(mktemp)
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 640x400x16 -noreset -nolisten tcp \
  -extension MIT-SHM >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -f "$log"' EXIT
read -r -t 10 -u "$display_fd" number || { cat "$log" >&2; exit 1; }
export DISPLAY=:$number
VANTREL_TEST_SCREEN=bare-depth16 "$1" --gtest_filter="X11Bare.*"

#!/usr/bin/env bash
# Runs the two-monitor capture tests on a 3840x2160 screen split into two
# 1920x2160 monitors: first with the right-hand one primary, then with neither.
#   tests/display/capture/two_monitors.sh path/to/vantrel_x11_tests
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../../tools/with-display" --screen 3840x2160 bash -c '
  set -euo pipefail
  xrandr --setmonitor MonA 1920/254x2160/286+0+0 screen
  xrandr --setmonitor "*MonB" 1920/254x2160/286+1920+0 none
  VANTREL_TEST_SCREEN=two-monitors "$1" --gtest_filter="X11TwoMonitors.*"
  xrandr --delmonitor MonB
  xrandr --setmonitor MonB 1920/254x2160/286+1920+0 none
  VANTREL_TEST_SCREEN=two-monitors-unflagged "$1" --gtest_filter="X11TwoMonitors.*"
' two_monitors "$1"

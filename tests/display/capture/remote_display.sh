#!/usr/bin/env bash
# Runs the full-screen capture test from another IPC namespace than the X server's,
# as on a remote display: the server offers MIT-SHM but cannot attach our segments,
# so the capture must fall back to plain GetImage.
#   tests/display/capture/remote_display.sh path/to/vantrel_x11_tests
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! unshare --ipc true 2>/dev/null; then
  echo "remote_display: this machine does not allow a private IPC namespace; skipped"
  exit 77
fi
exec "$here/../../../tools/with-display" unshare --ipc "$1" --gtest_filter="X11Screen.*"

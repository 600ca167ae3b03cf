#!/usr/bin/env bash
# run-under-xvfb.sh <command…>: runs a window test on a fresh virtual X display (1280x1024).
# Exits 77 (skipped) when no virtual display can be made here.
set -euo pipefail
for tool in xvfb-run xauth WebKitWebDriver xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (tools/install-deps.sh installs it)"; exit 77; }
done
# No session bus is needed; without one nothing outlives the test. Software rendering without
# DMA-BUF starts faster and draws the same pixels.
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
unset DBUS_SESSION_BUS_ADDRESS
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"

#!/bin/sh
# Installs what the demo needs, builds it and runs it: in a window where
# there is a display, otherwise offscreen into hello.png.
set -eu
cd "$(dirname "$0")/.."

tools/deps.sh demo
cmake --preset default -DMORVEL_TESTS=OFF -DMORVEL_BENCH=OFF
cmake --build --preset default --target demo nme
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/demo
else
  NME_OFFSCREEN=1 NME_SNAPSHOT=hello.png build/demo
  echo "No display found: the demo rendered one frame offscreen into hello.png" >&2
fi

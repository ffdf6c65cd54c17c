#!/bin/sh
# The demo's CPU time per frame while a glyph is dragged in a real window
# under Xvfb: a measurement to read, not a test.
#
#   tools/measure_drag.sh [BUILD_DIR] [SECONDS]      (default: build 10)
#   NME_PRESENT=texture tools/measure_drag.sh        (force the module's present path)
#
# Starts build/demo in a fresh Xvfb, lets it sit idle for 2 s (it should use
# no CPU then), presses on the filled H and moves the pointer every 10 ms
# for SECONDS, then releases. CPU is utime + stime from /proc/PID/stat, also
# as a share of one core over the time the moves took;
# frames are counted by a uprobe (perf) on the module's present function,
# one call per frame shown. Needs root for the probe, xvfb-run and xdotool.
set -eu
build=${1:-build}
seconds=${2:-10}
demo=$(realpath "$build/demo")
module=$(realpath "$build/libnme.so")

# The module's present entry: presentParts where there is one, else presentFrame.
symbol=$(nm "$module" | awk '$2 == "t" && /presentParts/ && !/cold/ {print $1; exit}')
[ -n "$symbol" ] || symbol=$(nm "$module" | awk '$2 == "t" && /presentFrame/ && !/cold/ {print $1; exit}')
perf probe -q -d 'probe_libnme:nme_present' 2>/dev/null || true
perf probe -q -x "$module" -a "nme_present=0x$symbol"
trap 'perf probe -q -d "probe_libnme:nme_present" 2>/dev/null || true' EXIT

NME_MODULE_PATH=$(dirname "$module") DEMO="$demo" SECONDS_DRAG="$seconds" \
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  set -eu
  cpu() { awk "{print \$14 + \$15}" /proc/$1/stat; }
  "$DEMO" > /dev/null &
  pid=$!
  # SDL may make the window again when it sets up the renderer: let it settle first.
  sleep 1.5
  window=$(xdotool search --name "^NME\$" 2>/dev/null | tail -n 1)
  idle0=$(cpu $pid); sleep 2; idle1=$(cpu $pid)
  # Moves every 10 ms, back and forth over 200 x 100 pixels from the H stem.
  steps=$((SECONDS_DRAG * 100))
  moves=$(awk -v n=$steps -v w=$window "BEGIN { for (i = 0; i < n; i++) { t = i % 200; d = t < 100 ? t : 200 - t;
                                   printf \"mousemove --window %s %d %d sleep 0.01 \", w, 230 + 2 * d, 280 + d } }")
  xdotool mousemove --window $window 230 280 sleep 0.1 mousedown 1
  count=$(mktemp)
  perf stat -x, -e probe_libnme:nme_present -p $pid -o $count -- sleep $((SECONDS_DRAG + 1)) &
  counter=$!
  sleep 0.2
  busy0=$(cpu $pid); t0=$(date +%s%N)
  xdotool $moves
  busy1=$(cpu $pid); t1=$(date +%s%N)
  xdotool mouseup 1
  wait $counter
  frames=$(awk -F, "/nme_present/ {print \$1}" $count)
  rm -f $count
  kill $pid
  tick=$(getconf CLK_TCK)
  awk -v i0=$idle0 -v i1=$idle1 -v b0=$busy0 -v b1=$busy1 -v f=$frames -v hz=$tick -v t0=$t0 -v t1=$t1 "BEGIN {
    printf \"idle: %.0f ms of CPU in 2 s\\n\", (i1 - i0) * 1000 / hz;
    printf \"drag: %.0f ms of CPU, %d frames, %.2f ms per frame\\n\", (b1 - b0) * 1000 / hz, f, f ? (b1 - b0) * 1000 / hz / f : 0;
    printf \"drag: %.1f%% of a core over %.1f s of moves\\n\", (b1 - b0) * 100 / hz / ((t1 - t0) / 1e9), (t1 - t0) / 1e9 }"
'

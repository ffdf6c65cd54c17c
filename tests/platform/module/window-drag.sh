#!/bin/sh
# window-drag.sh PROGRAM - fast drags out of the window and back, by the real
# pointer (xdotool), against window_drag (WindowDrag.cpp) under a virtual X
# server:
#
#     xvfb-run -a -s '-screen 0 1280x1024x24' sh tests/platform/window-drag.sh build/tests/window_drag
#
# Each round drags the box four times, every move in quick succession:
# out of the window and back in, released inside; far out, released just
# outside (the box's corner stays in the window); from there out and back,
# released inside; and back to where it started. A click at the end checks
# that the next press is placed right too. Every release must be reported
# where the pointer was let go, and the box must end there. Then the window
# is destroyed from outside (xdotool windowclose), which must end the run
# with status 1 and "Error : Lost the display: ...".
set -eu
program=$1
rounds=5
work=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# start RELEASES: runs the program in the background until its first frame is
# shown; sets pid, window, and X, Y (the window's top left on the screen).
start() {
  "$program" "$1" > "$work/out" 2> "$work/err" &
  pid=$!
  waited=0
  until grep -q '^ready$' "$work/out" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$waited" -ge 300 ]; then
      echo "window-drag: the window did not come up"; cat "$work/out" "$work/err"; exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  window=$(xdotool search --sync --onlyvisible --name '^window drag$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

start $((rounds * 4 + 1))

# drag FROM_X FROM_Y (TO_X TO_Y)... : press, move through the points, release at the last one.
drag() {
  args="mousemove $((X + $1)) $((Y + $2)) mousedown 1"
  shift 2
  while [ $# -gt 0 ]; do
    args="$args mousemove $((X + $1)) $((Y + $2))"
    shift 2
  done
  # shellcheck disable=SC2086
  xdotool $args mouseup 1
}

: > "$work/expected"
echo ready >> "$work/expected"
i=0
while [ "$i" -lt "$rounds" ]; do
  drag 60 70 400 300 700 550 200 150                 # box (40, 50) -> (180, 130)
  drag 200 150 500 300 700 550 330 250               # -> (310, 230), released outside
  drag 315 235 700 550 -150 -100 65 55               # -> (60, 50)
  drag 80 70 -150 -100 60 70                         # -> (40, 50)
  printf 'up 200 150 box 180 130\nup 330 250 box 310 230\nup 65 55 box 60 50\nup 60 70 box 40 50\n' >> "$work/expected"
  i=$((i + 1))
done
drag 10 10 10 10
echo 'up 10 10 box 40 50' >> "$work/expected"

status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ] || ! diff "$work/expected" "$work/out"; then
  echo "window-drag: exit status $status; releases and box positions above (expected <, reported >)"
  cat "$work/err"
  exit 1
fi
echo "window-drag: $((rounds * 4)) drags and a click ended where the pointer was released"

# Another program destroys the window: the run ends with status 1 and says so.
start 1000
xdotool windowclose "$window"
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 1 ] || [ "$(tail -n 1 "$work/out")" != "Error : Lost the display: the window was destroyed" ]; then
  echo "window-drag: after windowclose: exit status $status"; cat "$work/out" "$work/err"
  exit 1
fi
echo "window-drag: a window destroyed from outside ends the run with its error line"

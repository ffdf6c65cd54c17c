#!/bin/sh
# window-drag.sh PROGRAM - fast drags out of the window and back, by the real
# pointer (xdotool), against window_drag (WindowDrag.cpp) under a virtual X
# server:
#
#     xvfb-run -a -s '-screen 0 1280x1024x24' sh tests/platform/module/window-drag.sh build/tests/window_drag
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

# start ARGS: runs the program (RELEASES [trace]) in the background until its first frame is
# shown; sets pid, window, and X, Y (the window's top left on the screen).
start() {
  # shellcheck disable=SC2086
  "$program" $1 > "$work/out" 2> "$work/err" &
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

# Drags that leave the window and come back, each in a run of its own, the
# window at (300, 300) on the screen: press on the box, a move inside, out
# past one edge, back in, a move inside, out past an edge again, release
# there, and 30 ms later a click inside. Every move, press and release the
# window reports (window_drag's trace) must be the path itself, in order and
# at its exact places, as an offscreen replay of the same path reports it.
# The first path is the one of the report that found moves and the release
# lost after the first move back in; the others are random (WINDOW_DRAG_SEED
# repeats a run's).
seed=${WINDOW_DRAG_SEED:-$(date +%s)}
# path N: the steps of path N, one "move|down|up|click X Y" per line.
path() {
  if [ "$1" -eq 0 ]; then
    printf 'down 60 70\nmove 150 70\nmove 600 70\nmove 150 70\nmove 200 40\nmove 220 -150\nup 220 -150\nclick 250 200\n'
    return
  fi
  awk -v seed="$((seed + $1))" '
    function inside() { x = 5 + int(rand() * 311); y = 5 + int(rand() * 231) }
    function outside(side) {
      side = int(rand() * 4)
      if (side == 0) { x = 321 + int(rand() * 400); y = -250 + int(rand() * 740) }
      if (side == 1) { x = -1 - int(rand() * 280); y = -250 + int(rand() * 740) }
      if (side == 2) { y = -1 - int(rand() * 280); x = -280 + int(rand() * 1000) }
      if (side == 3) { y = 241 + int(rand() * 400); x = -280 + int(rand() * 1000) }
    }
    BEGIN {
      srand(seed)
      printf "down %d %d\n", 45 + int(rand() * 51), 55 + int(rand() * 31)
      inside(); printf "move %d %d\n", x, y
      outside(); printf "move %d %d\n", x, y
      inside(); printf "move %d %d\n", x, y
      inside(); printf "move %d %d\n", x, y
      outside(); printf "move %d %d\nup %d %d\n", x, y, x, y
      inside(); printf "click %d %d\n", x, y
    }'
}
paths=5
n=0
while [ "$n" -lt "$paths" ]; do
  path "$n" > "$work/path"
  # The pointer, by xdotool, starting outside the window.
  xdotool mousemove 0 0
  start "2 trace"
  xdotool windowmove --sync "$window" 300 300
  eval "$(xdotool getwindowgeometry --shell "$window")"
  args=$(awk -v X="$X" -v Y="$Y" '
    $1 == "down" { printf "mousemove %d %d mousedown 1 ", X + $2, Y + $3 }
    $1 == "move" { printf "mousemove %d %d ", X + $2, Y + $3 }
    $1 == "up" { printf "mouseup 1 sleep 0.03 " }
    $1 == "click" { printf "mousemove %d %d mousedown 1 mouseup 1 ", X + $2, Y + $3 }' "$work/path")
  # shellcheck disable=SC2086
  xdotool $args
  # A lost release would keep the window open: it gets 5 s to end.
  waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  pid=
  # The same path as a script: a press or release is a move there first.
  awk '$1 == "down" || $1 == "up" { print "move", $2, $3 } $1 != "click" { print }
       $1 == "click" { print "move", $2, $3; print "down", $2, $3; print "up", $2, $3 }' "$work/path" > "$work/script"
  NME_OFFSCREEN=1 NME_SCRIPT="$work/script" "$program" 2 trace > "$work/replayed" 2>> "$work/err" || status=$?
  grep -v '^ready$' "$work/out" > "$work/seen"
  if [ "$status" -ne 0 ] || ! diff "$work/replayed" "$work/seen"; then
    echo "window-drag: path $n (seed $seed): exit status $status; replayed <, seen in the window >"
    cat "$work/path" "$work/err"
    exit 1
  fi
  n=$((n + 1))
done
echo "window-drag: $paths paths out of the window and back (seed $seed) reported as their offscreen replays"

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

#!/bin/sh
# The time from launch to the first frame shown in a real window under Xvfb,
# of the demo and of a minimal SDL2 program (bench/StartupPeer.cpp: one white
# 1024 x 768 frame through the window surface, acceleration off), launched
# in turn: a measurement to read, not a test.
#
#   tools/measure_startup.sh [BUILD_DIR] [N]         (default: build 20)
#   NME_PRESENT=texture tools/measure_startup.sh     (force the module's present path)
#
# Needs a build with MORVEL_BENCH (build/bench/startup_peer and
# build/bench/libfirst_present.so), xvfb-run. Every launch runs with
# libfirst_present.so preloaded (bench/FirstPresent.cpp): at the program's
# first present through SDL it notes the time and the peak RSS so far and
# ends the program. The launch time is taken just before the program starts,
# the same way for both. One Xvfb serves all 2 x N launches, which
# alternate so that both see the same machine; the first round of each is
# run but not counted (files cold in the page cache). The server runs with
# -noreset: by default it resets when its last client leaves, recompiling
# its keymap, and the next launch would wait for that (tens of ms) as no
# program does on a desktop, where other clients stay connected. Prints, per program,
# the median and the spread (min - max) of the time and of the peak RSS,
# and the ratio of the medians.
set -eu
build=${1:-build}
rounds=${2:-20}
demo=$(realpath "$build/demo")
peer=$(realpath "$build/bench/startup_peer")
shim=$(realpath "$build/bench/libfirst_present.so")

DEMO="$demo" PEER="$peer" SHIM="$shim" ROUNDS="$rounds" \
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" sh -c '
  set -eu
  work=$(mktemp -d)
  trap "rm -rf \"\$work\"" EXIT
  # launch NAME PROGRAM: one launch to its first present; appends "MS KB" to $work/NAME.
  launch() {
    rm -f "$work/mark"
    t0=$(date +%s%N)
    FIRST_PRESENT_OUT="$work/mark" LD_PRELOAD="$SHIM" "$2" > /dev/null 2> "$work/err" || true
    if [ ! -s "$work/mark" ]; then echo "measure_startup: $2 showed no frame"; cat "$work/err"; exit 1; fi
    read -r t1 kb < "$work/mark"
    echo "$(( (t1 - t0) / 1000 )) $kb" >> "$work/$1"
  }
  launch demo "$DEMO"; launch peer "$PEER"; : > "$work/demo"; : > "$work/peer"
  i=0
  while [ "$i" -lt "$ROUNDS" ]; do
    launch demo "$DEMO"
    launch peer "$PEER"
    i=$((i + 1))
  done
  # stats NAME: "median min max" of the time (ms) and of the peak RSS (MB).
  stats() {
    sort -n "$work/$1" | awk "{ t[NR] = \$1 / 1000 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
                                 printf \"%.1f %.1f %.1f\", m, t[1], t[NR] }"
    printf " "
    sort -n -k2 "$work/$1" | awk "{ r[NR] = \$2 / 1024 } END { m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
                                     printf \"%.1f %.1f %.1f\n\", m, r[1], r[NR] }"
  }
  d=$(stats demo); p=$(stats peer)
  echo "$d" "$p" | awk -v n="$ROUNDS" "{
    printf \"first frame, %d launches each (median, min - max):\\n\", n;
    printf \"  demo          %6.1f ms (%.1f - %.1f)   peak RSS %5.1f MB (%.1f - %.1f)\\n\", \$1, \$2, \$3, \$4, \$5, \$6;
    printf \"  startup_peer  %6.1f ms (%.1f - %.1f)   peak RSS %5.1f MB (%.1f - %.1f)\\n\", \$7, \$8, \$9, \$10, \$11, \$12;
    printf \"  demo / peer   %6.2fx\\n\", \$1 / \$7 }"
'

#!/bin/sh
# The Windows test run's session under Wine:
#   tests/wine-session.sh start PREFIX   an X server (Xvfb) on $DISPLAY, and one
#                                        wineserver for every test process
#   tests/wine-session.sh stop PREFIX    ends both again
#
# Wine's desktop process binds to the display of the first process that
# needs it and stays for the server's lifetime; with an X server per test
# (xvfb-run) it would keep the first, dead one, and every later window would
# fail. So all Windows tests share this one X server, whose number the test
# preset sets in DISPLAY; the window tests lock it in turn. The screen takes
# a window of the stage at twice its size whole (demo_scaled_window).
set -eu
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
: "${DISPLAY:?DISPLAY must name the display for the Windows tests, e.g. :42}"
pidfile=$WINEPREFIX/xvfb.pid

# Whether an X server answers on $DISPLAY.
display_answers() { xdotool getdisplaygeometry > /dev/null 2>&1; }

case $action in
start)
  if display_answers; then
    echo "wine-session: display $DISPLAY is already in use; run the tests with DISPLAY set to a free one" >&2
    exit 1
  fi
  Xvfb "$DISPLAY" -screen 0 2560x1600x24 -nolisten tcp < /dev/null > /dev/null 2>&1 &
  echo $! > "$pidfile"
  tries=0
  until display_answers; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { echo "wine-session: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  wineserver -p < /dev/null > /dev/null 2>&1 &
  # One process on its own first: it waits for the server and starts Wine's
  # services, which several test processes starting at once can deadlock on.
  wine cmd /c exit < /dev/null > /dev/null 2>&1
  ;;
stop)
  wineserver -k || true  # already gone is fine
  if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2> /dev/null || true
    rm -f "$pidfile"
  fi
  ;;
*)
  echo "usage: tests/wine-session.sh start|stop PREFIX" >&2
  exit 2
  ;;
esac

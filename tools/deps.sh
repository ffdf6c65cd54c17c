#!/bin/sh
# Installs the Debian packages the build needs: `tools/deps.sh demo` for
# building and running the demo, `tools/deps.sh test` for everything the
# tests, the fuzz run, the font check, the Windows build under Wine, the
# package tests (dpkg-dev for CPack's dpkg-shlibdeps, lintian; man-db for the apropos check, file for the icons' sizes) and the web
# build with emscripten and its browser tests in Chromium (puppeteer-core,
# pinned in package-lock.json, through `npm ci`) use (wine32 is an i386
# package: the architecture is added first). Runs apt-get as root, or
# through `sudo -n` where that works; otherwise names what to install. When
# another apt-get or dpkg holds the package locks (a second copy of this
# script, say), it waits for them, up to MORVEL_APT_LOCK_WAIT seconds (600
# unless set), instead of failing.
set -eu

BUILD="cmake ninja-build g++ pkg-config libsdl2-dev libstb-dev zlib1g-dev libfast-float-dev"
TEST="$BUILD libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev libfreetype-dev rapidjson-dev \
libsimdjson-dev python3 python3-fonttools fonts-dancingscript clang-16 libclang-rt-16-dev xvfb xauth xdotool \
g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 googletest x11-xserver-utils dpkg-dev lintian man-db file desktop-file-utils appstream emscripten chromium"
# Debian's npm, unless a node installed otherwise brought its own.
command -v npm >/dev/null 2>&1 || TEST="$TEST npm"
LOCK_WAIT=${MORVEL_APT_LOCK_WAIT:-600}

case "${1:-test}" in
  demo) PACKAGES=$BUILD ;;
  test) PACKAGES=$TEST ;;
  *) echo "usage: tools/deps.sh [demo|test]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# The browser tests' puppeteer-core, into node_modules/ of the source tree.
npm_ci() {
  [ "${1:-test}" = test ] || return 0
  [ -d "$(dirname "$0")/../node_modules/puppeteer-core" ] && return 0
  (cd "$(dirname "$0")/.." && npm ci --no-audit --no-fund >&2)
}
[ -z "$missing" ] && { npm_ci "${1:-test}"; exit 0; }

if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO="sudo -n"
else
  echo "Please install these Debian packages:$missing" >&2
  exit 1
fi
APT="$SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$LOCK_WAIT"

# apt-get waits for dpkg's lock with the option above, but `apt-get update`
# takes the lock of the package lists, for which it does not wait: try again
# while another process holds it.
update_package_lists() {
  waited=0
  until messages=$($APT update -qq 2>&1); do
    case "$messages" in
      *"Could not get lock"*) ;;
      *) waited=$LOCK_WAIT ;;  # any other failure: no use waiting
    esac
    if [ "$waited" -ge "$LOCK_WAIT" ]; then
      printf '%s\n' "$messages" >&2
      return 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
  [ -z "$messages" ] || printf '%s\n' "$messages" >&2
}

echo "Installing:$missing" >&2
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
esac
update_package_lists
# shellcheck disable=SC2086
$APT install -y -qq --no-install-recommends $missing >&2
npm_ci "${1:-test}"

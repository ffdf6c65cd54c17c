#!/bin/sh
# Installs the Debian packages the build needs: `tools/deps.sh demo` for
# building and running the demo, `tools/deps.sh test` for everything the
# tests, the fuzz run, the font check and the Windows build under Wine use
# (wine32 is an i386 package: the architecture is added first). Runs apt-get
# as root, or through `sudo -n` where that works; otherwise names what to
# install.
set -eu

BUILD="cmake ninja-build g++ pkg-config libsdl2-dev libstb-dev"
TEST="$BUILD libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev libfreetype-dev rapidjson-dev \
libsimdjson-dev python3 python3-fonttools fonts-dancingscript clang-16 libclang-rt-16-dev xvfb xauth xdotool \
g++-mingw-w64-i686 wine wine32:i386 googletest"

case "${1:-test}" in
  demo) PACKAGES=$BUILD ;;
  test) PACKAGES=$TEST ;;
  *) echo "usage: tools/deps.sh [demo|test]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO="sudo -n"
else
  echo "Please install these Debian packages:$missing" >&2
  exit 1
fi
echo "Installing:$missing" >&2
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
esac
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >&2

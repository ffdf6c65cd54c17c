#!/bin/sh
# Installs what the tests need, builds the release and the sanitizer builds,
# the Windows x86 build and the web build, runs every test in them (the
# Windows ones under Wine, the web ones under node and in headless Chromium;
# among them the package tests, which make, unpack and run each package),
# checks that the font generator reproduces the embedded font and checks the
# font data on its own (tools/check_font.py, a reader written apart from the
# generator), and runs the fuzz targets (the decoder's for 60 seconds, the
# replay scripts' for 30; tools/fuzz.sh).
set -eu
cd "$(dirname "$0")/.."

tools/deps.sh test
/usr/bin/python3 tools/make_font.py --check
/usr/bin/python3 tools/check_font.py

cmake --preset default -DMORVEL_TESTS=ON -DMORVEL_BENCH=ON
cmake --build --preset default
ctest --preset default

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# After the default build: the Windows tests compare their demo's frame with its.
cmake --preset windows
cmake --build --preset windows
ctest --preset windows

# After the default build too: the web tests compare with its programs.
cmake --preset web
cmake --build --preset web
ctest --preset web

if [ -x tools/fuzz.sh ]; then tools/fuzz.sh; fi
echo "All tests passed."

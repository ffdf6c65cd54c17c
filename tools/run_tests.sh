#!/bin/sh
# Installs what the tests need, builds the release and the sanitizer builds,
# runs every test in both, checks that the font generator reproduces the
# embedded font, and runs the decoder's fuzz target for 60 seconds.
set -eu
cd "$(dirname "$0")/.."

tools/deps.sh test
/usr/bin/python3 tools/make_font.py --check

cmake --preset default -DMORVEL_TESTS=ON -DMORVEL_BENCH=ON
cmake --build --preset default
ctest --preset default

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

if [ -x tools/fuzz.sh ]; then tools/fuzz.sh; fi
echo "All tests passed."

#!/bin/sh
# Builds the decoder's libFuzzer target (preset fuzz: clang-16, ASan + UBSan,
# into build-fuzz/) and runs it for 60 seconds on a copy of the seed corpus
# and the font text, with leak detection on. A failing input is written to
# build-fuzz/ and the script exits non-zero. The font text stays a seed, but
# inputs are capped at 8 KiB: left to itself libFuzzer would take the
# longest seed (137 KB) as the cap, and mutate inputs that long at a tenth
# of the speed. The final statistics include the executions per second.
# ASan's stack-use-after-return check is off (as in the GCC sanitizer build):
# the decoder reports bad input by exception, and after every throw that
# check sweeps its whole fake stack, a third of the run time.
set -eu
cd "$(dirname "$0")/.."

cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_unserializer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/fuzz/corpus/* "$work"/
if [ -f font/morvel.txt ]; then cp font/morvel.txt "$work"/font; fi

ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  build-fuzz/fuzz_unserializer -max_total_time=60 -max_len=8192 -rss_limit_mb=2048 -timeout=5 \
    -artifact_prefix=build-fuzz/ -print_final_stats=1 "$work"

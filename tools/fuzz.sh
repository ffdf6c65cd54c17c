#!/bin/sh
# Builds the libFuzzer targets (preset fuzz: clang-16, ASan + UBSan, into
# build-fuzz/) and runs each on a copy of its seed corpus, with leak
# detection on: the decoder's for 60 seconds (its seeds and the font text),
# the replay scripts' on the demo's offscreen stage for 30. A failing input
# is written to build-fuzz/ and the script exits non-zero; at the end it
# prints each target's executions per second.
# Inputs are capped at 8 KiB: left to itself libFuzzer would take the
# longest seed (the font text, 137 KB) as the cap, and mutate inputs that
# long at a tenth of the speed.
# ASan's stack-use-after-return check is off (as in the GCC sanitizer build):
# the decoder reports bad input by exception, and after every throw that
# check sweeps its whole fake stack, a third of the run time.
set -eu
cd "$(dirname "$0")/.."

cmake --preset fuzz
cmake --build --preset fuzz --target fuzz_unserializer fuzz_script

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fuzz TARGET SECONDS CORPUS [SEED]: one run; its output is shown whole when
# it fails, else its last lines, and kept for the summary.
fuzz() {
  mkdir "$work/$1"
  cp "$3"/* "$work/$1"/
  if [ $# -gt 3 ] && [ -f "$4" ]; then cp "$4" "$work/$1"/; fi
  status=0
  ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    build-fuzz/"$1" -max_total_time="$2" -max_len=8192 -rss_limit_mb=2048 -timeout=5 \
      -artifact_prefix=build-fuzz/ -print_final_stats=1 "$work/$1" > "$work/$1.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/$1.log"
    echo "$1 failed with status $status"
    exit "$status"
  fi
  tail -n 8 "$work/$1.log"
}

fuzz fuzz_unserializer 60 tests/fuzz/corpus font/morvel.txt
fuzz fuzz_script 30 tests/fuzz/script-corpus

for target in fuzz_unserializer fuzz_script; do
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  echo "$target: $rate executions per second ($runs in all)"
done

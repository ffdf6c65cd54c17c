# Sourced by the package tests: a scratch folder of the test's own, removed
# at exit, and offscreen runs of an unpacked demo checked against the build
# tree's first frame.
#
#   run_demo PNG COMMAND...   runs COMMAND (the demo, or an emulator and the
#                             demo) offscreen with NME_SNAPSHOT=PNG and no
#                             NME_MODULE_PATH; sets $status, output in $out
#   expect_first_frame NAME REFERENCE.png LINE_END SAME_PIXELS...
#                             the last run exited 0, wrote the log line alone
#                             (ending in LINE_END) and drew REFERENCE's pixels
#   expect_files DIR FILE...  each FILE exists under DIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/stdout.txt
status=0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run_demo() {
  png=$1
  shift
  rm -f "$png"
  if env -u NME_MODULE_PATH -u NME_SCRIPT NME_OFFSCREEN=1 NME_SNAPSHOT="$png" "$@" > "$out" 2> "$work/stderr.txt"; then
    status=0
  else
    status=$?
  fi
}

expect_first_frame() {
  name=$1 reference=$2 line_end=$3
  shift 3
  [ "$status" = 0 ] || { cat "$out" "$work/stderr.txt" >&2; fail "$name: exit status $status, not 0"; }
  printf 'Test.cpp:26: [width:, 464, height:, 116]%b' "$line_end" > "$work/expected.txt"
  cmp -s "$out" "$work/expected.txt" || { cat "$out" >&2; fail "$name: not the log line alone"; }
  [ -f "$png" ] || fail "$name: no snapshot written"
  "$@" "$reference" "$png" || fail "$name: the first frame differs from the build tree's"
}

expect_files() {
  dir=$1
  shift
  for file in "$@"; do
    [ -f "$dir/$file" ] || fail "$file is missing from $dir"
  done
}

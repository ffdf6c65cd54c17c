# Sourced by the package tests: a scratch folder of the test's own, removed
# at exit, and offscreen runs of an unpacked demo checked against the build
# tree's.
#
#   run_demo PNG COMMAND...   runs COMMAND (the demo, or an emulator and the
#                             demo) offscreen with NME_SNAPSHOT=PNG and no
#                             NME_MODULE_PATH; sets $status, output in $out
#   reference_run DEMO [crlf] runs the build tree's DEMO, whose output (its
#                             line ends made CR LF with crlf) and first frame
#                             the unpacked demos must give
#   expect_reference NAME SAME_PIXELS...
#                             the last run exited 0 with the reference's
#                             output and, by SAME_PIXELS, its first frame
#   expect_files DIR FILE...  each FILE exists under DIR
#   expect_user_readme DIR    DIR/README.md is the users' guide (not the
#                             developers' README), and every picture it
#                             shows lies beside it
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

reference_run() {
  run_demo "$work/reference.png" "$1"
  [ "$status" = 0 ] && [ -s "$out" ] && [ -f "$work/reference.png" ] ||
    { cat "$out" "$work/stderr.txt" >&2; fail "the build tree's demo $1 did not run (status $status)"; }
  if [ "${2:-}" = crlf ]; then sed 's/$/\r/' "$out" > "$work/reference.txt"; else cp "$out" "$work/reference.txt"; fi
}

expect_reference() {
  name=$1
  shift
  [ "$status" = 0 ] || { cat "$out" "$work/stderr.txt" >&2; fail "$name: exit status $status, not 0"; }
  cmp -s "$out" "$work/reference.txt" || { cat "$out" >&2; fail "$name: not the build tree's output"; }
  [ -f "$png" ] || fail "$name: no snapshot written"
  "$@" "$work/reference.png" "$png" || fail "$name: the first frame differs from the build tree's"
}

expect_files() {
  dir=$1
  shift
  for file in "$@"; do
    [ -f "$dir/$file" ] || fail "$file is missing from $dir"
  done
}

expect_user_readme() {
  readme=$1/README.md
  [ -f "$readme" ] || fail "no README.md in $1"
  for section in '## Running it' '## Settings' '## Exit statuses' '## Where the files are'; do
    grep -qx "$section" "$readme" || fail "$readme has no section $section"
  done
  ! grep -q '^## Contributing' "$readme" || fail "$readme is the developers' README"
  for picture in $(sed -n 's/.*!\[[^]]*\](\([^)]*\)).*/\1/p' "$readme"); do
    [ -f "$1/$picture" ] || fail "$readme shows $picture, which is not beside it"
  done
}

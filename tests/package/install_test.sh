#!/bin/sh
# tests/package/install_test.sh BUILD SAME_PIXELS
# `cmake --install BUILD` into a temporary prefix, the tree then moved
# elsewhere: the installed demo finds its module in the prefix's lib/morvel/
# with no variable set and draws the first frame the build tree's demo does
# (itself found beside the executable). NME_MODULE_PATH still overrides, and
# empty counts as unset.
set -eu
. "$(dirname "$0")/common.sh"
build=$1 same_pixels=$2

reference_run "$build/demo"

"${CMAKE:-cmake}" --install "$build" --prefix "$work/prefix" > "$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
mv "$work/prefix" "$work/moved"
expect_files "$work/moved" bin/morvel-demo bin/tagdump bin/glyphsheet lib/morvel/libnme.so \
  share/doc/morvel-text/README.md share/doc/morvel-text/LICENSE share/doc/morvel-text/LICENSE-outlines

expect_user_readme "$work/moved/share/doc/morvel-text"

cd "$work"  # any working directory but the prefix's
run_demo "$work/installed.png" "$work/moved/bin/morvel-demo"
expect_reference "installed" "$same_pixels"

run_demo "$work/installed.png" env NME_MODULE_PATH= "$work/moved/bin/morvel-demo"
expect_reference "installed, NME_MODULE_PATH empty" "$same_pixels"

mkdir "$work/empty"
run_demo "$work/overridden.png" env NME_MODULE_PATH="$work/empty" "$work/moved/bin/morvel-demo"
[ "$status" = 1 ] || fail "NME_MODULE_PATH naming an empty folder: exit status $status, not 1"
grep -q "^Error : .*libnme.so.*$work/empty/libnme.so" "$out" || { cat "$out" >&2; fail "no loader error naming the empty folder"; }

# Missing from both places, the error names both, in the order looked in.
mv "$work/moved/lib/morvel/libnme.so" "$work/libnme.so"
run_demo "$work/none.png" "$work/moved/bin/morvel-demo"
[ "$status" = 1 ] || fail "no module anywhere: exit status $status, not 1"
grep -q "^Error : Could not load native module nme (libnme.so): $work/moved/bin/libnme.so: .* (also looked for $work/moved/lib/morvel/libnme.so)\$" "$out" ||
  { cat "$out" >&2; fail "the loader's error does not name both places"; }
mv "$work/libnme.so" "$work/moved/lib/morvel/libnme.so"

printf 'i42' | "$work/moved/bin/tagdump" > "$work/tagdump.txt"
[ "$(cat "$work/tagdump.txt")" = 42 ] || fail "the installed tagdump printed $(cat "$work/tagdump.txt")"
"$work/moved/bin/glyphsheet" "$work/sheet.png" > /dev/null
[ -s "$work/sheet.png" ] || fail "the installed glyphsheet wrote no sheet"
echo "installed tree: demo, tagdump and glyphsheet run where it was moved"

#!/bin/sh
# tests/package/windows_zip_test.sh BUILD LINUX_DEMO SAME_PIXELS EMULATOR...
# The Windows .zip CPack makes of BUILD, unpacked into a folder whose path
# has spaces and characters outside ASCII, its demo.exe run under EMULATOR
# (Wine) from another working directory: exit 0, the Linux build's log line
# (LINUX_DEMO's, with CR LF) and its first frame (compared by SAME_PIXELS;
# exit 77, skipped, when the default preset has not been built); its
# tagdump.exe decodes. Without nme.dll beside the demo: the loader's error naming the
# file, and exit 1.
set -eu
. "$(dirname "$0")/common.sh"
build=$1 linux_demo=$2 same_pixels=$3
shift 3
[ -x "$linux_demo" ] || { echo "no Linux demo: build the default preset first"; exit 77; }
reference_run "$linux_demo" crlf

"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
zip=$(echo "$work"/packages/morvel-text-*.zip)
[ -f "$zip" ] || fail "cpack made no .zip: $(ls "$work/packages")"

unpacked="$work/dir é ☃"
mkdir "$unpacked"
(cd "$unpacked" && "${CMAKE:-cmake}" -E tar xf "$zip")
app=$(echo "$unpacked"/morvel-text-*)
expect_files "$app" demo.exe nme.dll tagdump.exe README.md LICENSE LICENSE-outlines
expect_user_readme "$app"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
run_demo "$work/windows.png" "$@" "$app/demo.exe"  # the snapshot on an ASCII path
expect_reference "unpacked .zip" "$@" "$same_pixels"

printf 'i42' | "$@" "$app/tagdump.exe" > "$work/tagdump.txt"
printf '42\r\n' | cmp -s - "$work/tagdump.txt" || fail "the unpacked tagdump.exe printed $(cat "$work/tagdump.txt")"

rm "$app/nme.dll"
run_demo "$work/no-module.png" "$@" "$app/demo.exe"
[ "$status" = 1 ] || fail "without nme.dll: exit status $status, not 1"
grep -q '^Error : .*nme\.dll' "$out" || { cat "$out" >&2; fail "without nme.dll: no loader error naming it"; }
[ ! -e "$work/no-module.png" ] || fail "without nme.dll: a snapshot was written"
echo "$(basename "$zip"): $(wc -c < "$zip") bytes"

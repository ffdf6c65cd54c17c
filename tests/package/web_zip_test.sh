#!/bin/sh
# tests/package/web_zip_test.sh BUILD LINUX_DEMO NODE BROWSER_JS
# The web .zip CPack makes of BUILD, unpacked into a new folder two levels
# below the one a server on 127.0.0.1 serves (the path has a space and
# characters outside ASCII, so the page's URL is not the server's root): it
# holds the page (demo.html, and index.html the same), its script and wasm,
# README.txt and the licenses, nothing else, and the page, opened as the
# folder's URL (by NODE running BROWSER_JS, once in headless Chromium),
# shows LINUX_DEMO's log line and first frame, having asked for no file
# outside its folder. Exit 77, skipped, when the default preset has not
# been built.
set -eu
. "$(dirname "$0")/common.sh"
build=$1 linux_demo=$2 node=$3 browser_js=$4
[ -x "$linux_demo" ] || { echo "no Linux demo: build the default preset first"; exit 77; }

"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
zip=$(echo "$work"/packages/morvel-text-*.zip)
[ -f "$zip" ] || fail "cpack made no .zip: $(ls "$work/packages")"

site=$work/site
unpacked="$site/a folder/é ☃"
mkdir -p "$unpacked"
(cd "$unpacked" && "${CMAKE:-cmake}" -E tar xf "$zip")
app=$(echo "$unpacked"/morvel-text-*)
expect_files "$app" index.html demo.html demo.js demo.wasm README.txt LICENSE LICENSE-outlines
held=$(cd "$app" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "./LICENSE ./LICENSE-outlines ./README.txt ./demo.html ./demo.js ./demo.wasm ./index.html " ] ||
  fail "the .zip holds $held"

"$node" "$browser_js" "$site" "$linux_demo" --page "${app#"$site"/}/" --first-frame-only ||
  fail "the unpacked page in Chromium"
echo "$(basename "$zip"): $(wc -c < "$zip") bytes"

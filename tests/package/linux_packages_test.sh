#!/bin/sh
# tests/package/linux_packages_test.sh BUILD SAME_PIXELS
# The Linux packages CPack makes of BUILD: the .deb names its dependencies
# (SDL2 among them, found in the binaries), carries Debian's copyright and
# changelog (the copyright in Debian's machine-readable format, with the
# code's license and the outlines'), unpacks with dpkg-deb -x into a folder
# where its demo runs and draws the build tree's first frame, and lintian
# --pedantic finds nothing in it, not even an informational tag; the
# .tar.gz unpacks into a tree that runs the same and carries both licenses.
set -eu
. "$(dirname "$0")/common.sh"
build=$1 same_pixels=$2

reference_run "$build/demo"

"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(echo "$work"/packages/morvel-text_*.deb)
tgz=$(echo "$work"/packages/morvel-text-*.tar.gz)
[ -f "$deb" ] && [ -f "$tgz" ] || fail "cpack made no .deb and .tar.gz: $(ls "$work/packages")"

dpkg-deb --info "$deb" > "$work/info.txt"
grep -q '^ Depends: .*libsdl2-2\.0-0' "$work/info.txt" || { cat "$work/info.txt" >&2; fail "the .deb does not depend on SDL2"; }
grep -q '^ Maintainer: .*<.*@.*>' "$work/info.txt" || fail "the .deb has no maintainer"
dpkg-deb -x "$deb" "$work/deb"
expect_files "$work/deb/usr" bin/morvel-demo bin/tagdump bin/glyphsheet lib/morvel/libnme.so \
  share/doc/morvel-text/copyright share/doc/morvel-text/changelog.gz share/doc/morvel-text/LICENSE-outlines
copyright=$work/deb/usr/share/doc/morvel-text/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
for license in Expat OFL-1.1; do
  grep -q "^License: $license\$" "$copyright" || fail "the copyright file has no License: $license paragraph"
done
grep -q '^ Permission is hereby granted, free of charge' "$copyright" || fail "the copyright file lacks the MIT text"
grep -q '^ SIL OPEN FONT LICENSE Version 1.1' "$copyright" || fail "the copyright file lacks the outline license"
# The installed program's name cannot collide; the desktop finds it by its
# menu entry, its icon at hicolor's sizes and its AppStream metadata, each
# valid under its own checker, without a single remark.
[ ! -e "$work/deb/usr/bin/demo" ] || fail "the .deb installs a program named just demo"
app=org.example.morvel_demo
entry=$work/deb/usr/share/applications/$app.desktop
metainfo=$work/deb/usr/share/metainfo/$app.metainfo.xml
expect_files "$work/deb/usr" share/man/man1/morvel-demo.1.gz "share/applications/$app.desktop" \
  "share/metainfo/$app.metainfo.xml"
desktop-file-validate "$entry" > "$work/entry.txt" 2>&1 && [ ! -s "$work/entry.txt" ] ||
  { cat "$work/entry.txt" >&2; fail "desktop-file-validate finds fault with $app.desktop"; }
grep -qx 'Exec=morvel-demo' "$entry" && grep -qx 'Icon=morvel-demo' "$entry" &&
  grep -qx 'StartupWMClass=morvel-demo' "$entry" || fail "the entry does not name morvel-demo, its icon and its windows"
appstreamcli validate --pedantic --no-net "$metainfo" > "$work/metainfo.txt" 2>&1 &&
  ! grep -q '^[EWIP]:' "$work/metainfo.txt" ||
  { cat "$work/metainfo.txt" >&2; fail "appstreamcli validate --pedantic finds fault with the metainfo"; }
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $app.desktop"
grep -q '<image[^>]*>https://.*/docs/hello.png</image>' "$metainfo" || fail "the metainfo has no screenshot"
for size in 16 22 24 32 48 64 128 256; do
  icon=$work/deb/usr/share/icons/hicolor/${size}x$size/apps/morvel-demo.png
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "no $size x $size icon: $(file "$icon")"
done

# The users' guide with its picture; manual pages for every program, which
# apropos finds by the project's name once they are indexed as mandb does
# on installation, each stating every exit status.
expect_user_readme "$work/deb/usr/share/doc/morvel-text"
man=$work/deb/usr/share/man
(cd "$work" && mandb -q "$man" > /dev/null 2>&1) || fail "mandb could not index the manual pages"
found=$(apropos -M "$man" morvel | sed 's/ .*//' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "glyphsheet morvel-demo tagdump " ] || fail "apropos morvel finds: $found"
zcat "$man/man1/morvel-demo.1.gz" | grep -q '^\.B 3$' || fail "morvel-demo(1) has no exit status 3"
zcat "$man/man1/morvel-demo.1.gz" | grep -q 'NME_PRESENT' || fail "morvel-demo(1) does not name NME_PRESENT"
for page in tagdump glyphsheet; do
  zcat "$man/man1/$page.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "$page(1) has no exit statuses"
  zcat "$man/man1/$page.1.gz" | grep -q '^\.B 3$' || fail "$page(1) has no exit status 3"
done
rm -f "$man/index.db"

cd "$work"
run_demo "$work/deb.png" "$work/deb/usr/bin/morvel-demo"
expect_reference ".deb" "$same_pixels"

# lintian warns when run as root; its findings go to standard output.
if ! lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" > "$work/lintian.txt" 2> /dev/null ||
  grep -q '^[EWIP]:' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian --pedantic reports tags"
fi
echo "lintian --pedantic --display-info: no tags"

mkdir "$work/tgz"
(cd "$work/tgz" && tar xzf "$tgz")
tree=$(echo "$work"/tgz/morvel-text-*)
expect_files "$tree" bin/morvel-demo lib/morvel/libnme.so share/doc/morvel-text/LICENSE share/doc/morvel-text/LICENSE-outlines
expect_user_readme "$tree/share/doc/morvel-text"
run_demo "$work/tgz.png" "$tree/bin/morvel-demo"
expect_reference ".tar.gz" "$same_pixels"
echo "$(basename "$deb"): $(wc -c < "$deb") bytes, $(basename "$tgz"): $(wc -c < "$tgz") bytes"

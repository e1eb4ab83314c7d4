#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION MATE_THEME_DIR XSCREENSAVER_HACK_DIR: makes the Debian
# package from the build (cpack) and checks it without installing it: its name and version,
# that its Depends were computed from the binaries' libraries, that it holds what the desktop
# and the daemons look for under /usr (the links in the folders the build was given), that
# its desktop entries validate, that its manual pages have no warnings, that its copyright
# file is the licence in Debian's machine-readable format, and that the packaged program runs.
set -euo pipefail
build=$1
version=$2
mate_dir=${3#/}
hack_dir=${4#/}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/out/vortel_${version}_amd64.deb
[ -f "$deb" ] || fail "no vortel_${version}_amd64.deb (made: $(ls "$work/out"))"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libx11-6 libxext6 libcrypt1 libfreetype6 libfontconfig1 fonts-dejavu-extra; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
for file in usr/bin/vortel usr/bin/vortel-trace usr/bin/vortel-panel usr/share/man/man1/vortel.1.gz \
  usr/share/man/man1/vortel-panel.1.gz usr/share/man/man1/vortel-trace.1.gz usr/share/doc/vortel/copyright \
  usr/share/icons/hicolor/32x32/apps/vortel.png usr/share/applications/vortel.desktop \
  usr/share/applications/vortel-panel.desktop \
  usr/share/applications/screensavers/vortel.desktop usr/share/xscreensaver/config/vortel.xml; do
  [ -e "$root/$file" ] || fail "the package has no /$file"
done
# The links where the screen-saver daemons look for the programs they run.
for link in "$mate_dir/vortel" "$hack_dir/vortel"; do
  [ -L "$root/$link" ] && [ "$(readlink -f "$root/$link")" = "$(readlink -f "$root/usr/bin/vortel")" ] \
    || fail "the package's /$link is not a link to /usr/bin/vortel"
done
# Nothing outside /usr, and nothing of the build or the tests.
outside=$(dpkg-deb -c "$deb" | sed 's/ -> .*//' | awk '{ print $NF }' | grep -Ev '^\./(usr/.*)?$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
if dpkg-deb -c "$deb" | grep -Eq 'test|bench|fuzz'; then
  fail "test programs in the package: $(dpkg-deb -c "$deb" | grep -E 'test|bench|fuzz')"
fi

for entry in "$root"/usr/share/applications/*.desktop "$root"/usr/share/applications/screensavers/*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done
for page in vortel vortel-panel vortel-trace; do
  warnings=$(man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page $page(1) has warnings: $warnings"
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" \
    || fail "the manual page $page(1) shows no NAME"
done
# The copyright file: Debian's machine-readable format, the licence word for word.
copyright=$root/usr/share/doc/vortel/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file does not name the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
licence_body() { sed -n '/^ *Permission is hereby granted/,$p' "$1" | sed 's/^ *//; s/^\.$//' | tr -s ' \n' ' '; }
[ "$(licence_body "$copyright")" = "$(licence_body "$source_dir/LICENSE")" ] \
  || fail "the copyright file's licence text differs from LICENSE"
MANWIDTH=80 man -l "$root/usr/share/man/man1/vortel.1.gz" 2>/dev/null | grep -q -- '-window-id' \
  || fail "the manual page does not list -window-id"

packaged_version=$("$root/usr/bin/vortel" --version) || fail "the packaged vortel --version fails"
[[ $packaged_version == "vortel $version "* ]] || fail "the packaged vortel --version says: $packaged_version"
[[ $packaged_version == *"MIT licence"* ]] || fail "the packaged vortel --version names no licence: $packaged_version"
"$root/usr/bin/vortel-trace" --width 16 --height 12 --tornadoes 1 --quiet \
  || fail "the packaged vortel-trace does not run"
echo "package_test: ok ($(basename "$deb"), Depends: $depends)"

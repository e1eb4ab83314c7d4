#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: makes the Debian package from the build (cpack) and
# checks it without installing it: its name, that its Depends were computed from the
# binaries' libraries, that it holds what the desktop and the daemons look for under /usr,
# that its desktop entries validate, that its manual page has no warnings, and that the
# packaged program runs.
set -euo pipefail
build=$1
version=$2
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
for file in usr/bin/vortel usr/bin/vortel-trace usr/bin/vortel-panel usr/share/man/man1/vortel.1.gz \
  usr/share/icons/hicolor/32x32/apps/vortel.png usr/share/applications/vortel.desktop \
  usr/share/applications/vortel-panel.desktop \
  usr/share/applications/screensavers/vortel.desktop usr/share/xscreensaver/config/vortel.xml; do
  [ -e "$root/$file" ] || fail "the package has no /$file"
done
# The links where the screen-saver daemons look for the programs they run.
for link in usr/lib/mate-screensaver/mate-screensaver/vortel usr/libexec/xscreensaver/vortel; do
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
warnings=$(man --warnings -l "$root/usr/share/man/man1/vortel.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
MANWIDTH=80 man -l "$root/usr/share/man/man1/vortel.1.gz" 2>/dev/null | grep -q -- '-window-id' \
  || fail "the manual page does not list -window-id"

packaged_version=$("$root/usr/bin/vortel" --version) || fail "the packaged vortel --version fails"
[[ $packaged_version == "vortel $version"* ]] || fail "the packaged vortel --version says: $packaged_version"
"$root/usr/bin/vortel-trace" --width 16 --height 12 --tornadoes 1 --quiet \
  || fail "the packaged vortel-trace does not run"
echo "package_test: ok ($(basename "$deb"), Depends: $depends)"

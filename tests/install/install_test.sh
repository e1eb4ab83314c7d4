#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs the build into a scratch prefix and checks what the
# desktop's screen-saver daemons read there: every desktop entry passes desktop-file-validate,
# the screen-saver theme is in applications/screensavers with Categories=Screensaver and a
# TryExec that names the installed program, XScreenSaver's settings file is well-formed XML
# that runs the preview mode with a draw speed from 1 to 9, and the programs: line runs the
# same command.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

apps=$prefix/share/applications
theme=$apps/screensavers/vortel.desktop
[ -x "$prefix/bin/vortel" ] || fail "bin/vortel is not installed"
[ -f "$theme" ] || fail "no screen-saver theme in share/applications/screensavers"
for entry in "$apps"/*.desktop "$apps"/screensavers/*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done

key() { sed -n "s/^$1=//p" "$theme"; }
[ "$(key Categories)" = "Screensaver;" ] || fail "Categories is '$(key Categories)'"
tryexec=$(key TryExec)
[ -n "$tryexec" ] || fail "no TryExec"
# TryExec is looked up in PATH, as the daemons do; the installed bin/ must provide it.
PATH="$prefix/bin" command -v "$tryexec" >/dev/null || fail "TryExec=$tryexec is not in bin/"
[ "$(key Exec)" = "vortel /p env" ] || fail "Exec is '$(key Exec)'"

xml=$prefix/share/xscreensaver/config/vortel.xml
[ -f "$xml" ] || fail "no XScreenSaver settings file"
python3 - "$xml" <<'PY' || fail "$xml is not what XScreenSaver reads"
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "vortel", root.attrib
assert [c.get("arg") for c in root.findall("command")] == ["/p env"]
speed = root.find("number[@id='speed']")
assert speed is not None and speed.get("arg") == "-speed %", "no speed"
assert (speed.get("low"), speed.get("high"), speed.get("default")) == ("1", "9", "9")
PY

programs=$prefix/share/vortel/xscreensaver-programs
grep -Eq '^[[:space:]]+vortel /p env[[:space:]]+\\n\\$' "$programs" \
  || fail "the programs: line is not 'vortel /p env'"
echo "install_test: ok"

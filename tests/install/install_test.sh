#!/usr/bin/env bash
# install_test.sh BUILD_DIR MATE_THEME_DIR XSCREENSAVER_HACK_DIR: installs the build into a
# scratch prefix and checks what the desktop's screen-saver daemons read there: every desktop
# entry passes desktop-file-validate, the screen-saver theme is in applications/screensavers
# with Categories=Screensaver, no NoDisplay, and an Exec and TryExec that name the program's
# link in XScreenSaver's folder (which MATE's and Xfce's daemons both run programs from),
# shown in MATE and Xfce; XScreenSaver's settings file is well-formed XML that runs
# vortel as a hack (-root) with a draw speed from 1 to 9 in XScreenSaver's own switch form
# (-speed), and the programs: line runs the same command.
# The links: a prefix other than /usr says in one line which it could not make; an install
# for /usr under DESTDIR makes both there, relative, to its bin/vortel, lists them among the
# installed files, and leaves a file there that is not a link as it was.
set -euo pipefail
build=$1
mate_dir=$2
hack_dir=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

log=$(cmake --install "$build" --prefix "$prefix")
[ "$(grep -c 'not linked' <<<"$log")" = 1 ] || fail "no one line on the links not made: $log"
grep 'not linked' <<<"$log" | grep -qF "$mate_dir/vortel and $hack_dir/vortel not linked" \
  || fail "the line does not name both links: $log"
[ ! -e "$prefix$mate_dir/vortel" ] || fail "linked outside the prefix"

apps=$prefix/share/applications
theme=$apps/screensavers/vortel.desktop
[ -x "$prefix/bin/vortel" ] || fail "bin/vortel is not installed"
[ -f "$theme" ] || fail "no screen-saver theme in share/applications/screensavers"
for entry in "$apps"/*.desktop "$apps"/screensavers/*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done

# The menu entry opens the dialog; its Preview action runs the saver full screen.
menu=$apps/vortel.desktop
[ "$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$menu")" = "vortel /c" ] \
  || fail "the menu entry does not run vortel /c"
[ "$(sed -n '/^\[Desktop Action Preview\]/,/^\[/s/^Exec=//p' "$menu")" = "vortel /s" ] \
  || fail "the menu entry's Preview action does not run vortel /s"
[ -x "$prefix/bin/vortel-trace" ] || fail "bin/vortel-trace is not installed"
[ -f "$prefix/share/man/man1/vortel.1.gz" ] || fail "the manual page is not installed"
# The panel: installed beside the program, listed among the desktop's settings.
panel=$apps/vortel-panel.desktop
[ -x "$prefix/bin/vortel-panel" ] || fail "bin/vortel-panel is not installed"
[ -f "$panel" ] || fail "no desktop entry for the panel"
[ "$(sed -n 's/^Categories=//p' "$panel")" = "Settings;DesktopSettings;" ] \
  || fail "the panel's Categories is '$(sed -n 's/^Categories=//p' "$panel")'"
[ "$(sed -n 's/^Exec=//p' "$panel")" = "vortel-panel" ] || fail "the panel's Exec is wrong"

key() { sed -n "s/^$1=//p" "$theme"; }
[ "$(key Categories)" = "Screensaver;" ] || fail "Categories is '$(key Categories)'"
# MATE's daemon lists its themes from a menu, which leaves out entries with NoDisplay.
[ -z "$(key NoDisplay)" ] || fail "NoDisplay=$(key NoDisplay)"
[ "$(key TryExec)" = "$hack_dir/vortel" ] || fail "TryExec is '$(key TryExec)'"
[ "$(key Exec)" = "$hack_dir/vortel /p env" ] || fail "Exec is '$(key Exec)'"
[ "$(key OnlyShowIn)" = "MATE;XFCE;" ] || fail "OnlyShowIn is '$(key OnlyShowIn)'"

xml=$prefix/share/xscreensaver/config/vortel.xml
[ -f "$xml" ] || fail "no XScreenSaver settings file"
python3 - "$xml" <<'PY' || fail "$xml is not what XScreenSaver reads"
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "vortel", root.attrib
# The settings app wants every switch to begin with a hyphen, and appends its own
# (--window-id for the preview pane) to them.
assert [c.get("arg") for c in root.findall("command")] == ["-root"]
speed = root.find("number[@id='speed']")
assert speed is not None and speed.get("arg") == "-speed %", "no speed"
assert (speed.get("low"), speed.get("high"), speed.get("default")) == ("1", "9", "9")
PY

programs=$prefix/share/vortel/xscreensaver-programs
grep -Eq '^[[:space:]]+vortel -root[[:space:]]+\\n\\$' "$programs" \
  || fail "the programs: line is not 'vortel -root'"
# For /usr under DESTDIR, as a package is built: the links, the theme's program among them.
stage=$prefix/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
for dir in "$mate_dir" "$hack_dir"; do
  link=$stage$dir/vortel
  [ -L "$link" ] || fail "no link $dir/vortel"
  case $(readlink "$link") in /*) fail "$dir/vortel links to an absolute path" ;; esac
  [ "$(readlink -f "$link")" = "$(readlink -f "$stage/usr/bin/vortel")" ] \
    || fail "$dir/vortel links to $(readlink "$link")"
  grep -qxF "$link" "$build/install_manifest.txt" || fail "$link is not in the install manifest"
done
[ -x "$stage$(sed -n 's/^TryExec=//p' "$stage/usr/share/applications/screensavers/vortel.desktop")" ] \
  || fail "the theme's TryExec is not the program in the package"
# A second install replaces its own links; a file of another that stands there is kept.
rm "$stage$hack_dir/vortel"
echo "not ours" >"$stage$hack_dir/vortel"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null 2>&1
[ "$(cat "$stage$hack_dir/vortel")" = "not ours" ] || fail "a file that is not a link was replaced"
[ -L "$stage$mate_dir/vortel" ] || fail "the second install lost its link"
echo "install_test: ok"

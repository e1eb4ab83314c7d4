#!/usr/bin/env bash
# make_mate_shot.sh [BUILD_DIR]: docs/mate-xvfb.png, Vortel as the theme of MATE's real
# screen-saver daemon under Xvfb, as the x11 test runs it: the build installed for /usr under
# DESTDIR and shown at /usr to the daemon alone (tests/x11/mate_session.sh, as root), a
# wallpaper set with feh and a window over it, then mate-screensaver-command --activate and
# a picture of the screen some seconds in (speed 5). Needs the test packages of
# scripts/packages. scripts/make_pictures.sh runs it with the other pictures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d /tmp/vortel-shot-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
mkdir -p "$work/home/.config/vortel"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"Speed"="5"\n' \
  >"$work/home/.config/vortel/registry.reg"
chown -R 65534:65534 "$work/home"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

python3 "$top/docs/pictures.py" desktop "$work/wallpaper.bmp" 1024 768
HOME=$work feh --no-fehbg --bg-center "$work/wallpaper.bmp"
setsid unshare --mount --propagation private -- \
  sh "$top/tests/x11/mate_session.sh" "$work/stage" "$work/home" >"$work/daemon.log" 2>&1 &
pids+=($!)
command() {
  setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    env DBUS_SESSION_BUS_ADDRESS="$(cat "$work/home/bus" 2>/dev/null)" mate-screensaver-command "$@"
}
for _ in $(seq 100); do command --query >/dev/null 2>&1 && break; sleep 0.1; done
command --activate
sleep 14
xwd -root -silent -out "$work/shot.xwd"
python3 "$top/docs/pictures.py" xwd "$work/shot.xwd" "$top/docs/mate-xvfb.png"
command --exit || true
echo "make_mate_shot.sh: docs/mate-xvfb.png"

#!/usr/bin/env bash
# make_wayland_shot.sh [BUILD_DIR]: docs/saver-wayland.png, vortel /s on its own Wayland
# backend under a headless sway (1280 x 720) over the desktop picture of docs/pictures.py,
# shown by the wayland tests' desktop client, taken with grim twelve seconds in (speed 5).
# Sway refuses root: as root, everything runs as user 65534. Needs the test packages of
# scripts/packages (sway, grim). scripts/make_pictures.sh runs it with the other pictures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
# The desktop client is one of the tests' tools: built with the tests (GoogleTest present).
[ -x "$build/tests/vortel-test-desktop" ] || {
  echo "make_wayland_shot.sh: $build/tests/vortel-test-desktop is not built (the tests are not)" >&2
  exit 1
}
work=$(mktemp -d /tmp/vortel-shot-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
mkdir -p "$work/run" "$work/.config/vortel"
chmod 700 "$work/run"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"Speed"="5"\n' \
  >"$work/.config/vortel/registry.reg"
printf 'xwayland disable\nseat * hide_cursor 100\noutput HEADLESS-1 mode 1280x720 position 0 0\n' \
  >"$work/sway.config"
python3 "$top/docs/pictures.py" desktop "$work/desktop.bmp" 1280 720
cp "$build/vortel" "$build/tests/vortel-test-desktop" "$work/"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work"

# Runs a command of the session in place of the (sub)shell, so that the pid of a `session ... &`
# is the command's own and the clean-up ends it.
session() {
  exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/.config" "$@"
}
session WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway --config "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
socket=
for _ in $(seq 100); do
  socket=$(find "$work/run" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
  [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "$socket" ] || { cat "$work/sway.log" >&2; echo "make_wayland_shot.sh: sway did not start" >&2; exit 1; }
export WAYLAND_DISPLAY=$socket
session WAYLAND_DISPLAY="$socket" "${as_user[@]}" "$work/vortel-test-desktop" "$work/desktop.bmp" \
  >"$work/desktop.out" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/desktop.out" 2>/dev/null && break; sleep 0.1; done
sleep 0.5
session WAYLAND_DISPLAY="$socket" "${as_user[@]}" "$work/vortel" /s &
pids+=($!)
sleep 12
(session WAYLAND_DISPLAY="$socket" "${as_user[@]}" grim "$work/shot.png")
cp "$work/shot.png" "$top/docs/saver-wayland.png"
echo "make_wayland_shot.sh: docs/saver-wayland.png"

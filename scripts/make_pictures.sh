#!/usr/bin/env bash
# make_pictures.sh: remakes every picture in docs/ that the README shows.
#   headless (vortel-trace and the sprite generator): sprites.png, tornado.png,
#     tornado-strip.png, storm-front.png;
#   on Xvfb servers of its own (never the user's display):
#     saver-landscape.png  vortel /s at 1920 x 1080 over a desktop picture (docs/pictures.py's),
#     saver-desktop.png    the same over an ordinary desktop: xterm with coloured text, xclock
#                          and xcalc under openbox over a plain background,
#     dialog-96dpi.png, dialog-144dpi.png                  vortel /c,
#     change-password-96dpi.png, change-password-144dpi.png  vortel /a,
#                          each with its openbox frame and caption,
#     password-prompt-96dpi.png, password-prompt-144dpi.png  the prompt over vortel /s, four
#                          characters typed, with a margin of the saver round it;
#     display-properties-96dpi.png, display-properties-144dpi.png  vortel-panel with its live
#                          preview, framed by openbox, over a desktop picture (feh sets it);
#     mate-xvfb.png        Vortel as the theme of MATE's daemon, by docs/make_mate_shot.sh (as
#                          root, with the test packages of scripts/packages installed);
#   on a headless sway of its own: saver-wayland.png, vortel /s on the Wayland backend
#                          (docs/make_wayland_shot.sh; sway and grim from the test packages).
# Usage: scripts/make_pictures.sh [BUILD_DIR]   (default build/; the program and its tools are
# built there first). As root it installs the packages it needs (the build and pictures parts
# of scripts/packages). Takes a few minutes: the X pictures wait for the animation.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# shellcheck source=packages.sh
. "$top/scripts/packages.sh"
vortel_install_packages scripts/make_pictures.sh build pictures

build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${VORTEL_JOBS:-$(nproc)}" >/dev/null
vortel=$top/$build/vortel
panel=$top/$build/vortel-panel
trace=$top/$build/tools/vortel-trace
[ -x "$vortel" ] || vortel=$build/vortel
[ -x "$panel" ] || panel=$build/vortel-panel
[ -x "$trace" ] || trace=$build/tools/vortel-trace
pictures() { python3 "$top/docs/pictures.py" "$@"; }

work=$(mktemp -d)
xvfb_pid=
children=()
stop_x() {
  local pid
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  children=()
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=
}
trap 'stop_x; rm -rf "$work"; vortel_give_back "$build" docs' EXIT

# ---- Headless pictures ----------------------------------------------------------------------
python3 resources/make_sprites.py --preview docs/sprites.png
pictures desktop "$work/desktop.bmp" 1024 768
# Full screen, speed 9 (one pump a frame), seed 5. The pumps: 206 the last cloud (the set-up's
# pump, then one a cloud), 520 level 3 joining the funnel, 990 the chunk whirling up, 1600 the
# fall with the funnel dissolving, 4888 the third tornado's pause: holes and landed chunks.
frames=(206 520 990 1600 4888)
for pump in "${frames[@]}"; do
  "$trace" --width 1024 --height 768 --screen-width 1024 --screen-height 768 \
    --desktop "$work/desktop.bmp" --seed 5 --tornadoes 3 --close-at-pump "$pump" --quiet \
    --out "$work/$pump.bmp"
done
pictures png "$work/990.bmp" docs/tornado.png
strip=()
for pump in "${frames[@]}"; do strip+=("$work/$pump.bmp"); done
pictures strip docs/tornado-strip.png 4 "${strip[@]}"
# The piled clouds of a 1920 x 1080 run (seed 1, pump 700: the clouds are done, the first
# funnel has begun), shown at half size.
pictures desktop "$work/desktop1920.bmp" 1920 1080
"$trace" --width 1920 --height 1080 --screen-width 1920 --screen-height 1080 \
  --desktop "$work/desktop1920.bmp" --seed 1 --close-at-pump 700 --quiet --out "$work/front.bmp"
pictures strip docs/storm-front.png 2 "$work/front.bmp"

# ---- Pictures on Xvfb -----------------------------------------------------------------------
# start_x WIDTH HEIGHT DPI: a new server, its DISPLAY, Xft.dpi, a plain background, and the
# settings folder of that size and DPI (made with speed 7 the first time).
start_x() {
  local displayfile=$work/display
  : >"$displayfile"
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -ac -noreset 3>"$displayfile" \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  local i
  for i in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || { echo "make_pictures.sh: Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$displayfile")"
  export DISPLAY
  printf 'Xft.dpi:\t%s\n' "$3" | xrdb -nocpp -merge
  xsetroot -solid '#3a6ea5'
  export XDG_CONFIG_HOME=$work/config.$1.$3
  [ -f "$XDG_CONFIG_HOME/vortel/registry.reg" ] && return 0
  mkdir -p "$XDG_CONFIG_HOME/vortel"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"Speed"="7"\n' \
    >"$XDG_CONFIG_HOME/vortel/registry.reg"
  chmod 600 "$XDG_CONFIG_HOME/vortel/registry.reg"
}
run() { "$@" >/dev/null 2>&1 & children+=($!); }
# The id of the window named $1, once it is mapped (10 s at most).
window() {
  local i id
  for i in $(seq 100); do
    id=$(xwininfo -name "$1" 2>/dev/null | awk '/Window id/ { print $4 }' || true)
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q 'IsViewable'; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "make_pictures.sh: no window \"$1\"" >&2
  return 1
}
# The window manager's frame round a client window (the child of the root above it).
frame() {
  local id=$1 root parent
  root=$(xwininfo -root | awk '/Window id/ { print $4 }')
  while parent=$(xwininfo -children -id "$id" | awk '/Parent window id/ { print $4 }') \
    && [ "$parent" != "$root" ]; do
    id=$parent
  done
  echo "$id"
}
shoot() { xwd -silent -id "$1" -out "$work/shot.xwd" && pictures xwd "$work/shot.xwd" "$2"; }
# A wait for the window manager and the windows to settle, and for the dialog's preview.
settle() { sleep "${1:-2}"; }

# The saver at 1920 x 1080: over a desktop picture, then over an ordinary desktop.
pictures toxwd "$work/desktop1920.bmp" "$work/desktop1920.xwd"
start_x 1920 1080 96
run xwud -in "$work/desktop1920.xwd" -geometry +0+0 -noclick
window "xwud: vortel" >/dev/null
settle 1
run "$vortel" /s
window "Vortel Screen Saver" >/dev/null
sleep 12
xwd -silent -root -out "$work/shot.xwd" && pictures xwd "$work/shot.xwd" docs/saver-landscape.png
stop_x

start_x 1920 1080 96
run openbox
settle 1
# shellcheck disable=SC2016 # the terminal's shell expands it
colours='for c in 31 32 33 34 35 36 91 92 93 94 95 96; do printf "\033[1;${c}m%s \033[0m" "colour $c"; done; echo'
run xterm -geometry 110x40+80+70 -fa "DejaVu Sans Mono" -fs 11 -T "xterm" -e sh -c \
  "$colours; echo; ls -l --color=always /etc | head -24; echo; $colours; exec sleep 3600"
run xclock -geometry 260x260+1180+90 -update 1
run xcalc -geometry +1300+470
window xterm >/dev/null
window xclock >/dev/null
window Calculator >/dev/null
settle 2
run "$vortel" /s
window "Vortel Screen Saver" >/dev/null
sleep 12
xwd -silent -root -out "$work/shot.xwd" && pictures xwd "$work/shot.xwd" docs/saver-desktop.png
stop_x

# The dialogs under openbox, with their frames and captions, at 96 and 144 DPI.
for dpi in 96 144; do
  start_x 1024 768 "$dpi"
  run openbox
  settle 1
  run "$vortel" /c
  id=$(window "Cyclonia Configure")
  settle 3
  shoot "$(frame "$id")" "docs/dialog-${dpi}dpi.png"
  stop_x

  start_x 1024 768 "$dpi"
  run openbox
  settle 1
  # A password is set through the dialog itself: the picture shows the old password's row.
  "$vortel" /a >/dev/null 2>&1 &
  change=$!
  window "Change Screen Saver Password" >/dev/null
  settle 1
  xdotool type --delay 40 secret && xdotool key Tab && xdotool type --delay 40 secret
  xdotool key Return
  wait "$change"
  run "$vortel" /a
  id=$(window "Change Screen Saver Password")
  settle 1
  xdotool type --delay 40 abc
  settle 1
  shoot "$(frame "$id")" "docs/change-password-${dpi}dpi.png"
  stop_x

  # The prompt over the saver, with the password that the dialog set (the same settings).
  start_x 1024 768 "$dpi"
  run "$vortel" /s
  window "Vortel Screen Saver" >/dev/null
  settle 3
  for i in 1 2 3 4 5 6; do xdotool mousemove $((200 + 30 * i)) $((200 + 20 * i)); sleep 0.1; done
  id=$(window "Screen Saver Password")
  settle 1
  xdotool type --delay 60 abcd
  settle 1
  geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { print x, y, w, h }')
  read -r x y w h <<<"$geometry"
  margin=$((24 * dpi / 96))
  xwd -silent -root -out "$work/shot.xwd"
  pictures zoom "$work/shot.xwd" "docs/password-prompt-${dpi}dpi.png" \
    $((x - margin)) $((y - margin)) $((w + 2 * margin)) $((h + 2 * margin)) 1
  stop_x

  # The panel over a desktop picture; its monitor shows the preview (the desktop as the
  # preview took it, the panel included) once the clouds have piled up.
  start_x 1024 768 "$dpi"
  feh --no-fehbg --bg-fill "$work/desktop.bmp"
  run openbox
  settle 1
  run "$panel"
  id=$(window "Display Properties")
  settle 8
  shoot "$(frame "$id")" "docs/display-properties-${dpi}dpi.png"
  stop_x
done
unset XDG_CONFIG_HOME
if [ "$(id -u)" = 0 ] && command -v mate-screensaver >/dev/null && command -v feh >/dev/null; then
  bash docs/make_mate_shot.sh "$build" >/dev/null
else
  echo "make_pictures.sh: docs/mate-xvfb.png left as it is (it needs root and the test" \
    "packages of scripts/packages: mate-screensaver, feh)" >&2
fi
if command -v sway >/dev/null && command -v grim >/dev/null; then
  bash docs/make_wayland_shot.sh "$build" >/dev/null
else
  echo "make_pictures.sh: docs/saver-wayland.png left as it is (it needs the test packages" \
    "of scripts/packages: sway, grim)" >&2
fi
echo "make_pictures.sh: the pictures in docs/ are made"

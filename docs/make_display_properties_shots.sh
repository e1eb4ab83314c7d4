#!/usr/bin/env bash
# make_display_properties_shots.sh: docs/display-properties-96dpi.png and -144dpi.png, the
# panel (vortel-panel) with its live preview, framed by openbox, over a desktop picture on
# an Xvfb of its own, at 96 DPI and at 144 DPI (Xft.dpi in the X resources).
# Usage: docs/make_display_properties_shots.sh [BUILD_DIR]   (needs Xvfb, openbox, xrdb,
# ImageMagick's display and import)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ -x "$build/vortel-panel" ] || { echo "make_display_properties_shots.sh: build vortel-panel first" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 "$top/docs/pictures.py" desktop "$work/desktop.bmp" 1024 768
for dpi in 96 144; do
  pids=()
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
  : >"$work/display"
  echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
  # display sets the root picture and may still end with status 1.
  display -window root "$work/desktop.bmp" || true
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  XDG_CONFIG_HOME=$work/config "$build/vortel-panel" &
  pids+=($!)
  # Long enough for the clouds to pile up in the preview.
  sleep 8
  client=$(xprop -root _NET_ACTIVE_WINDOW | sed "s/.*# //")
  # The frame openbox put round it: the client's parent.
  frame=$(xwininfo -tree -id "$client" | sed -n "s/.*Parent window id: \\(0x[0-9a-f]*\\).*/\\1/p")
  import -window root -crop "$(xwininfo -id "$frame" | awk '/Width:/{w=$2} /Height:/{h=$2} /Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{printf "%dx%d+%d+%d", w, h, x, y}')" \
    "$top/docs/display-properties-${dpi}dpi.png"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
done
echo "wrote docs/display-properties-96dpi.png and docs/display-properties-144dpi.png"

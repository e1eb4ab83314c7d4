#!/usr/bin/env bash
# make_panel_shots.sh: docs/panel-96.png and docs/panel-144.png, a sample panel of controls
# drawn by the toolkit's painter (headless, tools/panel_shot) at 96 and 144 DPI.
# Usage: docs/make_panel_shots.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shot=$build/tools/panel_shot
[ -x "$shot" ] || { echo "make_panel_shots.sh: build panel_shot first ($shot)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for dpi in 96 144; do
  "$shot" "$work/panel-$dpi.bmp" "$dpi"
  python3 "$top/docs/pictures.py" png "$work/panel-$dpi.bmp" "$top/docs/panel-$dpi.png"
done

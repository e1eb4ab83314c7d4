#!/usr/bin/env bash
# make_pictures.sh: the README's pictures, from headless runs of vortel-trace on a generated
# desktop picture: docs/tornado.png (a frame in the middle of the first lift),
# docs/tornado-strip.png (a run's phases side by side) and docs/storm-front.png (the clouds of
# a 1920 x 1080 run). Usage: docs/make_pictures.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
trace=$build/tools/vortel-trace
[ -x "$trace" ] || { echo "make_pictures.sh: build vortel-trace first ($trace)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$top/docs/pictures.py" desktop "$work/desktop.bmp" 1024 768
# Full screen, speed 9 (one pump a frame), seed 5. The pumps: 206 the last cloud (the set-up's
# pump, then one a cloud), 520 level 3 joining the funnel, 990 the chunk whirling up, 1600 the
# fall with the funnel dissolving, 4888 the third tornado's pause: holes and landed chunks.
frames=(206 520 990 1600 4888)
for pump in "${frames[@]}"; do
  "$trace" --width 1024 --height 768 --screen-width 1024 --screen-height 768 \
    --desktop "$work/desktop.bmp" --seed 5 --tornadoes 3 --close-at-pump "$pump" --quiet \
    --out "$work/$pump.bmp"
done
python3 "$top/docs/pictures.py" png "$work/990.bmp" "$top/docs/tornado.png"
python3 "$top/docs/pictures.py" strip "$top/docs/tornado-strip.png" 4 \
  $(for pump in "${frames[@]}"; do echo "$work/$pump.bmp"; done)

# docs/storm-front.png: the piled clouds of a 1920 x 1080 full-screen run (seed 1, pump 700: the
# clouds are done, the first funnel has begun), shown at half size.
python3 "$top/docs/pictures.py" desktop "$work/desktop1920.bmp" 1920 1080
"$trace" --width 1920 --height 1080 --screen-width 1920 --screen-height 1080 \
  --desktop "$work/desktop1920.bmp" --seed 1 --close-at-pump 700 --quiet --out "$work/front.bmp"
python3 "$top/docs/pictures.py" strip "$top/docs/storm-front.png" 2 "$work/front.bmp"

#!/usr/bin/env bash
# readme_commands.sh: the README's commands work, in the order the README gives them, on a
# clean clone of the repository. Opt-in (it builds the whole program afresh, which takes
# minutes): runs only when VORTEL_README_TEST=1, else reports a skip (status 77).
#   VORTEL_README_TEST=1 scripts/test -L readme ... or, with DISPLAY set, by hand:
#   VORTEL_README_TEST=1 tests/readme/readme_commands.sh SOURCE_DIR
# The commands are the README's indented lines that start with scripts/, build/ or python3.
# `scripts/run /s` must build, start the saver (its window appears) and end with status 0
# on SIGTERM; `scripts/test` is what runs this test and is passed over; every other command
# must end with status 0 (a pipeline fails when any part fails).
set -euo pipefail
source_dir=${1:?usage: readme_commands.sh SOURCE_DIR}
if [ "${VORTEL_README_TEST:-0}" != 1 ]; then
  echo "readme_commands.sh: skipped (set VORTEL_README_TEST=1 to run it)"
  exit 77
fi
[ -n "${DISPLAY:-}" ] || { echo "readme_commands.sh: needs DISPLAY" >&2; exit 1; }

work=$(mktemp -d)
saver=
cleanup() {
  [ -n "$saver" ] && kill "$saver" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
git clone --quiet "$source_dir" "$work/clone"
git -C "$work/clone" checkout --quiet "$(git -C "$source_dir" rev-parse HEAD)"
cd "$work/clone"

mapfile -t commands < <(sed -n 's/^    \(\(scripts\/\|build\/\|python3 \).*\)$/\1/p' README.md)
[ "${#commands[@]}" -ge 2 ] || { echo "readme_commands.sh: found no commands in README.md" >&2; exit 1; }

# Polls (up to `seconds`) until the command succeeds.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq 1 $((seconds * 2))); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
saver_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"Vortel Screen Saver"'; }
shown_or_gone() { saver_shown || ! kill -0 "$saver" 2>/dev/null; }

ran=0
for command in "${commands[@]}"; do
  echo "readme_commands.sh: \$ $command"
  case "$command" in
  "scripts/test"*)
    echo "readme_commands.sh: (passed over: it is what runs this test)"
    continue ;;
  "scripts/run /s")
    scripts/run /s > "$work/run.log" 2>&1 &
    saver=$!
    # scripts/run builds first (minutes on a cold clone), then becomes the saver.
    if ! wait_for 1800 shown_or_gone; then
      echo "readme_commands.sh: no saver window" >&2; tail -n 40 "$work/run.log" >&2; exit 1
    fi
    saver_shown || { echo "readme_commands.sh: scripts/run ended without a saver window" >&2; tail -n 40 "$work/run.log" >&2; exit 1; }
    kill -TERM "$saver"
    status=0; wait "$saver" || status=$?
    saver=
    [ "$status" = 0 ] || { echo "readme_commands.sh: the saver ended with status $status" >&2; exit 1; }
    ;;
  *)
    bash -o pipefail -c "$command" > "$work/out.log" 2>&1 < /dev/null \
      || { echo "readme_commands.sh: failed: $command" >&2; tail -n 40 "$work/out.log" >&2; exit 1; }
    case "$command" in
    build/tools/vortel-trace*)
      grep -q '^canvas hwnd=' "$work/out.log" && grep -q '^DoEvents$' "$work/out.log" \
        || { echo "readme_commands.sh: no trace from: $command" >&2; exit 1; } ;;
    esac ;;
  esac
  ran=$((ran + 1))
done
echo "readme_commands.sh: $ran commands of README.md worked in order"

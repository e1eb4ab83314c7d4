#!/usr/bin/env bash
# mate_from_package.sh BUILD_DIR X11_TESTS: MATE's real daemon test (MateX11) over the
# Debian package made from this build (cpack), unpacked, instead of a cmake --install; and
# Xfce's where its daemon is installed (the x11 suite says it skipped where it is not).
set -euo pipefail
build=$1
tests=$2
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; echo "mate_from_package: cpack failed" >&2; exit 1; }
debs=("$work"/out/vortel_*_amd64.deb)
dpkg-deb -x "${debs[0]}" "$work/root"
filter='MateX11.AsMatesTheme*'
command -v xfce4-screensaver >/dev/null && filter="$filter:MateX11.AsXfcesTheme*"
VORTEL_INSTALLED_TREE=$work/root "$tests" --gtest_filter="$filter"

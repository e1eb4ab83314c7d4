#!/usr/bin/env bash
# version_test.sh SOURCE_DIR: the version (cmake/version.cmake) grows with each commit in the
# order dpkg sorts versions, so a package built at one commit installs over the one before:
# a clone of the checkout, its version, one commit more, its version again. Outside a git
# checkout it is the project's version with .0.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "version_test: $*" >&2; exit 1; }
# As root in another user's checkout (git would refuse it): this one is meant, for git and
# the git it starts.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*'
version_of() { cmake -DSOURCE_DIR="$1" -DBASE=0.1 -P "$source_dir/cmake/version.cmake" 2>&1; }

if ! git -C "$source_dir" rev-parse --verify --quiet HEAD >/dev/null 2>&1; then
  echo "version_test: skipped: $source_dir is not a git checkout"
  exit 77
fi
git clone -q --no-checkout --upload-pack='git -c safe.directory=* upload-pack' "$source_dir" "$work/clone"
git -C "$work/clone" checkout -q --detach
before=$(version_of "$work/clone")
[[ $before =~ ^0\.1\.[0-9]+\+g[0-9a-f]{7,}$ ]] || fail "not of the form 0.1.N+gHASH: $before"
for step in 1 2; do
  git -C "$work/clone" -c user.name=test -c user.email=test@localhost commit -q --allow-empty -m "step $step"
  after=$(version_of "$work/clone")
  dpkg --compare-versions "$after" gt "$before" || fail "$after does not sort above $before"
  echo "version_test: $before < $after"
  before=$after
done
# The count is a number to dpkg: 9 commits sort below 10.
dpkg --compare-versions 0.1.10+gaaaaaaa gt 0.1.9+gfffffff || fail "dpkg sorts 0.1.10 below 0.1.9"
mkdir "$work/tarball"
[ "$(version_of "$work/tarball")" = 0.1.0 ] || fail "outside a checkout: $(version_of "$work/tarball")"
echo "version_test: ok"

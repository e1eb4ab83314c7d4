# Sourced by the scripts: what they share about the machine they run on.
#   vortel_packages PART...            the packages of scripts/packages in those parts, for this
#                                      Debian release;
#   vortel_install_packages WHO PART...  installs the missing ones (as root), or names them with
#                                      the command that installs them and fails (as a user);
#   vortel_check_writable WHO DIR...   fails, saying why, when a build folder is not the user's;
#   vortel_give_back DIR...            as root in a checkout of another user's, gives the
#                                      folders to that user, so the user's next build works.
# WHO names the script in messages.

# The release's code name (bookworm, trixie, ...), empty when /etc/os-release has none.
vortel_suite() {
  local line
  while IFS= read -r line; do
    case $line in VERSION_CODENAME=*) line=${line#VERSION_CODENAME=}; echo "${line//\"/}"; return 0 ;; esac
  done </etc/os-release 2>/dev/null
  return 0
}

vortel_packages() {
  local part kind name rest suite
  suite=$(vortel_suite)
  for part in "$@"; do
    while read -r kind name rest; do
      [ "$kind" = "$part" ] && [ -n "$name" ] || continue
      # "unless bookworm ...": a package those releases do not have.
      if [[ $rest == unless\ * ]] && [[ " ${rest#unless } " == *" $suite "* ]]; then
        continue
      fi
      echo "$name"
    done <"$(dirname "${BASH_SOURCE[0]}")/packages"
  done
  return 0
}

vortel_install_packages() {
  local who=$1
  shift
  local missing=() p
  for p in $(vortel_packages "$@"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local install="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" = 0 ]; then
    echo "$who: installing ${missing[*]}" >&2
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    return 0
  fi
  echo "$who: missing Debian packages: ${missing[*]}" >&2
  echo "$who: install them as root, then run $who again:" >&2
  if command -v sudo >/dev/null 2>&1; then
    echo "    sudo sh -c '$install'" >&2
  else
    echo "    su -c '$install'" >&2
  fi
  exit 1
}

# A build folder left by a run as root can't take the user's build: say so instead of
# letting the compiler fail on every file.
vortel_check_writable() {
  local who=$1 dir
  shift
  [ "$(id -u)" = 0 ] && return 0
  for dir in "$@"; do
    if [ -e "$dir" ] && { [ ! -w "$dir" ] || [ -n "$(find "$dir" ! -user "$(id -u)" -print -quit 2>/dev/null)" ]; }; then
      echo "$who: $dir has files that are not yours (a run as root made them); as root:" \
        "chown -R $(id -un): $dir" >&2
      exit 1
    fi
  done
}

vortel_give_back() {
  [ "$(id -u)" = 0 ] || return 0
  local top owner dir
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  owner=$(stat -c %u:%g "$top")
  [ "${owner%%:*}" = 0 ] && return 0
  for dir in "$@"; do
    [ -e "$dir" ] && chown -R "$owner" "$dir"
  done
  return 0
}

# Sourced by scripts/run and scripts/test: vortel_install_packages PART... installs the
# packages of scripts/packages in those parts that are missing (as root), or names them and
# fails (otherwise). WHO names the script in messages.
vortel_packages() {
  local part kind name rest
  for part in "$@"; do
    while read -r kind name rest; do
      [ "$kind" = "$part" ] && [ -n "$name" ] && echo "$name"
    done <"$(dirname "${BASH_SOURCE[0]}")/packages"
  done
  return 0
}

vortel_install_packages() {
  local who=$1 required=$2
  shift 2
  local missing=() p
  for p in $(vortel_packages "$@"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "$who: installing ${missing[*]}" >&2
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  elif [ "$required" = required ]; then
    echo "$who: missing packages (run as root to install): ${missing[*]}" >&2
    return 1
  else
    echo "$who: missing packages (sudo $0 installs them): ${missing[*]}" >&2
  fi
}

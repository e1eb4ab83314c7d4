#!/bin/sh
# mate_session.sh STAGE HOME: MATE's screen-saver daemon over an installed tree, for the x11
# tests. Run as root in a private mount namespace (unshare -m): shows STAGE/usr at /usr (a
# read-only overlay on the system's own, seen by this namespace alone), then, as user 65534
# with HOME, starts a D-Bus session in which mode "single" and the theme are set through
# gsettings (keyfile backend), writes the session's address to HOME/bus and runs the daemon.
set -eu
stage=$1
home=$2
mount -t overlay vortel-stage -o "lowerdir=$stage/usr:/usr" /usr
exec setpriv --reuid=65534 --regid=65534 --clear-groups -- \
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" GSETTINGS_BACKEND=keyfile \
  XDG_CURRENT_DESKTOP=MATE NO_AT_BRIDGE=1 \
  dbus-run-session -- sh -c '
    set -e
    gsettings set org.mate.screensaver mode single
    gsettings set org.mate.screensaver themes "[\"screensavers-vortel\"]"
    gsettings set org.mate.screensaver lock-enabled false
    gsettings set org.mate.screensaver idle-activation-enabled false
    echo "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus"
    exec mate-screensaver --no-daemon --debug'

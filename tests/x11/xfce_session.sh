#!/bin/sh
# xfce_session.sh STAGE HOME: Xfce's screen-saver daemon (xfce4-screensaver) over an
# installed tree, for the x11 tests, as mate_session.sh does for MATE's: run as root in a
# private mount namespace, it shows STAGE/usr at /usr, then as user 65534 with HOME starts a
# D-Bus session in which the single theme is set through xfconf, writes the session's
# address to HOME/bus and runs the daemon.
set -eu
stage=$1
home=$2
mount -t overlay vortel-stage -o "lowerdir=$stage/usr:/usr" /usr
exec setpriv --reuid=65534 --regid=65534 --clear-groups -- \
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CURRENT_DESKTOP=XFCE NO_AT_BRIDGE=1 \
  dbus-run-session -- sh -c '
    set -e
    set_property() { xfconf-query -c xfce4-screensaver -p "$1" -n -t "$2" -s "$3" ${4:-}; }
    set_property /saver/mode int 2
    set_property /saver/themes/list string screensavers-vortel -a
    set_property /lock/enabled bool false
    set_property /saver/idle-activation/enabled bool false
    echo "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus"
    exec xfce4-screensaver --debug'

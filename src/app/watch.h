// watch.h: `vortel --watch`, the idle watcher: starts `vortel /s` whenever the X server's own
// screen saver turns on.
//
// The server's saver timeout (`xset s N`) says when the desktop is idle; the watcher sets it
// at its start from the panel's Wait where one is stored ("Wait" in the settings store), so
// that the Wait lasts across logins. A program that holds the server's saver off (a video
// player's XScreenSaverSuspend or XResetScreenSaver) keeps the watcher from starting the
// saver, because the server's saver then never turns on; so does an inhibitor over D-Bus
// (org.freedesktop.ScreenSaver, watch_bus.h). A watcher started while the server's saver is
// on already starts the saver at once. The saver runs as a child; when it ends, the next
// idle period starts it again. The watcher blocks on the connection, the session bus and
// a signal pipe in one poll: waiting costs no CPU.
//
// One watcher per display: under a server grab it looks for the unmapped window captioned
// "Vortel Idle Watcher" and makes its own when there is none (a second watcher says so in
// one line and ends at once, status 0). SIGTERM, SIGINT and SIGHUP end it and its saver
// child; so does another client destroying its window (the panel stops the watcher so).
#pragma once

namespace app {

// Runs the watcher on the current (X11) backend until it is told to end. Returns the
// process's exit status: 0, or 1 (with one line on stderr) when the server cannot report
// its saver's state (no MIT-SCREEN-SAVER extension).
int RunWatcher();

} // namespace app

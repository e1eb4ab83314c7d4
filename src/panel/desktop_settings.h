// desktop_settings.h: what the panel's controls stand for, read and written: the session's
// autostart entry of the idle watcher, the screen-saver password's switch, and Wait: the X
// server's saver timeout in whole minutes, also kept in the settings store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panel {

// ---- The autostart entry ----
// $XDG_CONFIG_HOME/autostart/vortel-watch.desktop ($HOME/.config when XDG_CONFIG_HOME is
// unset or not absolute); empty when neither says where.
std::string AutostartPath();

// The entry that runs `vortelPath --watch` at the session's start. It carries
// "X-Vortel-Watch=true", by which the panel knows the file for its own.
std::string AutostartEntry(std::string_view vortelPath);

// An Exec= argument as desktop entries want it: as it is when it holds only plain
// characters, else in double quotes with ", `, $ and \ escaped; then every \ doubled (the
// value is a string) and every % doubled (field codes).
std::string DesktopExecArgument(std::string_view argument);

enum class EntryState { Absent, Ours, Foreign };
// Whether the file is there and whether it is ours.
EntryState ReadAutostart();
// Writes the entry (atomically: a temporary file renamed over it), making the folder when
// needed. A file there that is not ours is left alone: false then, and when it cannot be
// written.
bool WriteAutostart(std::string_view vortelPath);
// Removes the entry when it is ours; a file that is not ours stays. True when no entry of
// ours is there afterwards.
bool RemoveAutostart();

// ---- The password switch ("ScreenSaveUsePassword" under Control Panel\Desktop) ----
// True only when it holds the number 1, as the saver reads it.
bool ReadUsePassword();
bool WriteUsePassword(bool on);

// ---- Wait ----
// Wait is in whole minutes, 1 to 60, or 0: "(None)", the server's saver never starts.
constexpr int NoWait = 0;
constexpr int MinWaitMinutes = 1;
constexpr int MaxWaitMinutes = 60;
// The minutes that Wait shows for the server's timeout: whole minutes rounded up, within 1
// to 60; a timeout of 0 (the server's saver off) shows as NoWait.
int WaitMinutesFor(int timeoutSeconds);
// The server's timeout, in seconds (as `xset s` takes it) for `minutes` (brought into
// range; NoWait: 0, off).
int TimeoutFor(int minutes);
// Reads the server's timeout (600 when it cannot be read) / sets it; false on failure.
int ServerTimeoutSeconds();
bool SetServerTimeout(int seconds);
// Wait as the settings store keeps it (application "Feldane", section "Vortel", "Wait"),
// which the watcher applies when it starts; nothing when none or no valid one is stored.
std::optional<int> ReadStoredWait();
// False when it could not be stored (the file busy, unreadable or not ours).
bool WriteStoredWait(int minutes);
// What Wait shows: the stored one, else the server's.
int ShownWait();

} // namespace panel

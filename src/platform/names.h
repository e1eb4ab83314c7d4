// names.h: the names other programs, other starts of this program and stored files know
// Vortel by, defined once. Every layer may include it; nothing else spells them.
#pragma once

namespace names {

// The program's title, also the class hint (WM_CLASS) of every window it makes.
inline constexpr char kProgramTitle[] = "SCRNSAVE:Vortel";

// Window captions that identify windows across processes (FindWindowA).
inline constexpr char kConfigureCaption[] = "Cyclonia Configure"; // the configuration dialog
inline constexpr char kSaverCaption[] = "Vortel Screen Saver"; // the full-screen saver
inline constexpr char kHostCaption[] = "Display Properties"; // the control panel's window
inline constexpr char kPreviewCaption[] = "Vortel Preview"; // the preview's hidden form
inline constexpr char kPasswordPromptCaption[] = "Screen Saver Password"; // asks at the close
inline constexpr char kChangePasswordCaption[] = "Change Screen Saver Password"; // "/a"
// The idle watcher's unmapped window: one watcher per display, and ending it is destroying it.
inline constexpr char kWatcherCaption[] = "Vortel Idle Watcher";

// What screen-saver daemons name the window they run a saver in by (hex or decimal id).
inline constexpr char kDaemonWindowVariable[] = "XSCREENSAVER_WINDOW";

// The draw speed in the settings store (GetSetting / SaveSetting).
inline constexpr char kSettingsApplication[] = "Feldane";
inline constexpr char kSettingsSection[] = "Vortel";
inline constexpr char kSpeedKey[] = "Speed";
// The panel's Wait in whole minutes, "0" to "60" (0: the server's saver never starts); the
// watcher sets the server's saver timeout from it when it starts.
inline constexpr char kWaitKey[] = "Wait";

// The desktop settings under HKEY_CURRENT_USER.
inline constexpr char kDesktopKey[] = "Control Panel\\Desktop";
inline constexpr char kUsePasswordValue[] = "ScreenSaveUsePassword"; // dword, 1: password on
inline constexpr char kPasswordHashValue[] = "ScreenSave_Data"; // the password's hash

} // namespace names

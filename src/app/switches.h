// switches.h: the switches XScreenSaver's hacks take, which vortel takes beside its own.
//
//   -root, --root                  draw into the daemon's window ($XSCREENSAVER_WINDOW)
//                                  when it is set, else into the root window
//   -window-id ID, --window-id ID  the preview in the window ID, as "/p ID"
//   -speed N, --speed N            the draw speed of this run, 1 to 9 (nothing is stored)
//
// They come in any order, as separate arguments (XScreenSaver's daemon passes "-root" on as
// "--root"). -window-id wins over -root: a daemon's settings app appends it to the saver's
// command for its preview pane.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct HackSwitches {
    bool root = false;
    std::optional<std::string> windowId; // its text, read as a handle argument
    std::int16_t speed = 0; // 0: the stored setting
};

// Whether the first argument is one of these switches (then all of them are read so).
bool StartsWithHackSwitch(int argc, char** argv);

// Reads argv[1..] as hack switches. False when they cannot run: *error is then the one
// line to say (without the program's name), empty for an unknown switch (the usage line
// says that).
bool ParseHackSwitches(int argc, char** argv, HackSwitches* switches, std::string* error);

// The draw speed a switch's value gives: a whole number from 1 to 9; nothing otherwise.
std::optional<std::int16_t> SpeedValue(std::string_view text);

// What to say of a speed value that is not one (without the program's name).
std::string BadSpeedLine(std::string_view option, std::string_view text);

} // namespace app

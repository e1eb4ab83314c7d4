// switches.cpp: XScreenSaver's hack switches.
#include "app/switches.h"

namespace app {
namespace {

bool IsRoot(std::string_view word) { return word == "-root" || word == "--root"; }
bool IsWindowId(std::string_view word) { return word == "-window-id" || word == "--window-id"; }
bool IsSpeed(std::string_view word) { return word == "-speed" || word == "--speed"; }

} // namespace

bool StartsWithHackSwitch(int argc, char** argv)
{
    // Keeps argv[1] from being read when the program was started without arguments.
    if (argc < 2)
        return false;
    const std::string_view first = argv[1];
    return IsRoot(first) || IsWindowId(first) || IsSpeed(first);
}

std::optional<std::int16_t> SpeedValue(std::string_view text)
{
    // The length test comes first, so an empty text never reaches text[0]; "10", "05" and "+5"
    // fail on length, "0" on range.
    if (text.size() != 1 || text[0] < '1' || text[0] > '9')
        return std::nullopt;
    return std::int16_t(text[0] - '0');
}

std::string BadSpeedLine(std::string_view option, std::string_view text)
{
    return std::string(option) + " takes a draw speed from 1 to 9, not \"" + std::string(text)
        + "\"";
}

// A repeated switch overwrites its earlier value. After a false return *switches may hold what was
// read before the failing word.
bool ParseHackSwitches(int argc, char** argv, HackSwitches* switches, std::string* error)
{
    *switches = {};
    // An unknown word returns without touching *error, so it must start out empty.
    error->clear();
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (IsRoot(word)) {
            switches->root = true;
            continue;
        }
        if (!IsWindowId(word) && !IsSpeed(word))
            return false; // the usage line says it
        if (i + 1 >= argc) {
            *error = std::string(word)
                + (IsSpeed(word) ? " needs a draw speed from 1 to 9"
                                 : " needs the id of the window to draw in");
            return false;
        }
        // Takes the next word whatever it looks like: "-window-id -root" gives the id text "-root"
        // and leaves root false.
        const std::string_view value = argv[++i];
        if (IsWindowId(word)) {
            switches->windowId = std::string(value);
            continue;
        }
        const std::optional<std::int16_t> speed = SpeedValue(value);
        if (!speed) {
            *error = BadSpeedLine(word, value);
            return false;
        }
        switches->speed = *speed;
    }
    // "-speed 5" alone passes StartsWithHackSwitch and the loop, then ends here because it names
    // nowhere to draw.
    if (!switches->root && !switches->windowId) {
        *error = "-speed goes with -root or -window-id ID";
        return false;
    }
    return true;
}

} // namespace app

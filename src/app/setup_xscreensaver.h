// setup_xscreensaver.h: `vortel --setup xscreensaver`, which puts Vortel's line among the
// programs of the user's XScreenSaver settings (~/.xscreensaver) in one step.
//
// The settings file is X resources without the leading star: `name: value` lines, a value
// going on over lines that end in a backslash, "#" or "!" comments. The programs setting
// holds one command an entry, the entries ended by the two characters \n. Only that setting
// changes: Vortel's entry goes after its last one, and every other line stays byte for byte.
// Without the file, it is made from the daemon's own defaults (the programs of its
// app-defaults file, read from the system at run time), so the daemon's list stays whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The entry the daemon runs: the program by name (on PATH), drawing in the daemon's window.
inline constexpr std::string_view kXScreenSaverCommand = "vortel -root";

// Where the daemon's defaults are, in the order it reads them.
inline const std::vector<std::string>& XScreenSaverDefaultsFiles()
{
    static const std::vector<std::string> files { "/etc/X11/app-defaults/XScreenSaver",
        "/usr/share/X11/app-defaults/XScreenSaver" };
    return files;
}

enum class ProgramsEdit { Added, AlreadyListed, Refused };

struct ProgramsResult {
    ProgramsEdit edit = ProgramsEdit::Refused;
    std::string text; // Added: the whole new text
    std::string why; // Refused: what is wrong with the text, in a few words
};

// The settings text with Vortel's entry added to its programs. A text that has no programs
// setting gets `defaultPrograms` (a programs setting as ProgramsOfDefaults gives it; empty:
// none) at its end, with Vortel's entry added. Refused when a line is not a setting, a
// comment or blank, when there are two programs settings, or when the text holds a NUL.
ProgramsResult AddToPrograms(std::string_view settings, std::string_view defaultPrograms);

// The programs setting of the daemon's defaults file (its "*programs:" resource and the lines
// it goes on over), without the star; empty when it has none.
std::string ProgramsOfDefaults(std::string_view defaults);

// The whole step on files: reads `settingsPath` (a link is followed) or, when there is none,
// makes it from the first of `defaultsFiles` there is; writes it (a new file in the same
// folder, then renamed over it) only when it changes, keeping its mode. A file of another
// user's, or not a regular file, is left alone. Returns the exit status (0 added or already
// there, 1 nothing written) and puts the one line to say into *said.
int SetUpXScreenSaver(const std::string& settingsPath,
    const std::vector<std::string>& defaultsFiles, std::string* said);

// `vortel --setup xscreensaver` (argv as main's, argv[1] "--setup"): the exit status; a
// missing or other target prints the usage line on stderr, status 2.
int RunSetup(int argc, char** argv);

} // namespace app

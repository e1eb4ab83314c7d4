// main.h: the program's entry.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The argument text: argv[1..] joined by single spaces.
std::string ArgumentText(int argc, char** argv);

// The mode an argument text selects: its first two characters, upper-cased ("" counts
// as "/c").
enum class Mode { Configure, Preview, ChangePassword, FullScreen, None };
Mode SelectMode(std::string_view argumentText);

// Hands the lower layers what the program's top provides: the engine's draw speed
// (app/speed.h) and the dialog's Test action (the full-screen saver). Main does it first;
// the tests of a layer on its own do it too.
void ConnectLayers();

// Main: selects the mode from the argument text and starts it. Only loads windows; each
// shows itself. Returns the process's exit status: 0, or the preview's status for a host
// it cannot draw in (see preview.h).
int Main(const std::string& argumentText);

// "--help" prints the usage on stdout (status 0), "--version" the version (status 0); a
// switch that selects no mode prints the usage line on stderr and does nothing else (status
// 2). Otherwise opens the X11 display (exit status 1 with a line on stderr when it cannot),
// runs Main, then pumps until no form is loaded. Returns the process's exit status.
int RunProgram(int argc, char** argv);

} // namespace app

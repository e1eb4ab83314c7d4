// main.cpp: the program's entry: the argument text, the mode switch and the run loop.
#include "app/main.h"

#include "app/preview.h"
#include "app/root.h"
#include "app/setup_xscreensaver.h"
#include "app/signals.h"
#include "app/speed.h"
#include "app/switches.h"
#include "app/watch.h"
#include "config/vortel_cfg.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "saver/password_services.h"
#include "saver/vortel_svr.h"
#include "toolkit/command_line.h"
#include "toolkit/pump.h"

#include <cstdio>
#include <sys/prctl.h>

namespace app {
namespace {

constexpr const char* UsageLine
    = "usage: vortel [/s | /c | /p HANDLE | /a [HANDLE] | --watch | -root | -window-id ID | "
      "--setup xscreensaver | --help | --version] [-speed N]\n";
constexpr const char* SwitchHelp
    = "  /s          run the screen saver full screen\n"
      "  /c          the configuration dialog (also with no switch)\n"
      "  /p HANDLE   the preview inside the window HANDLE (decimal or 0x hex); /p env: the\n"
      "              window in XSCREENSAVER_WINDOW\n"
      "  /a [HANDLE] set, change or switch off the screen-saver password\n"
      "  --watch     start the saver whenever the X server's own screen saver turns on\n"
      "  --setup xscreensaver\n"
      "              add vortel to XScreenSaver's programs in ~/.xscreensaver (made from the\n"
      "              daemon's defaults when there is none); nothing else in it changes\n"
      "  --help, -h  this text\n"
      "  --version   the program's version\n"
      "Only the first two characters of a switch count, in any case.\n"
      "As XScreenSaver's hacks take them:\n"
      "  -root, --root                  draw in XSCREENSAVER_WINDOW when it is set, else on\n"
      "                                 the root window (no window of its own, no grabs)\n"
      "  -window-id ID, --window-id ID  as /p ID\n"
      "  -speed N, --speed N            the draw speed of this run, 1 to 9 (after /p HANDLE,\n"
      "                                 -root or -window-id ID)\n";

constexpr const char* LicenceLine = "Copyright (c) 2026-2027 The Vortel developers; free "
                                    "software under the MIT licence (LICENSE, or "
                                    "/usr/share/doc/vortel/copyright), with no warranty.\n";

// Brings an open window of ours with this caption (of any process) forward. True when
// there is one.
bool BringForward(const char* caption)
{
    const win32::HWND window = win32::FindWindowA(nullptr, caption);
    if (!window)
        return false;
    win32::BringWindowToTop(window);
    win32::SetForegroundWindow(window);
    return true;
}

bool BringConfigureForward() { return BringForward(names::kConfigureCaption); }

// Holds the display's other clients off for as long as it lives (or until the next pump).
class ServerHold {
public:
    ServerHold() { platform::Backend().HoldServer(true); }
    ~ServerHold() { platform::Backend().HoldServer(false); }
    ServerHold(const ServerHold&) = delete;
    ServerHold& operator=(const ServerHold&) = delete;
};

} // namespace

std::string ArgumentText(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

Mode SelectMode(std::string_view argumentText)
{
    std::string key(argumentText.empty() ? std::string_view("/c") : argumentText.substr(0, 2));
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (key == "/C")
        return Mode::Configure;
    if (key == "/P")
        return Mode::Preview;
    if (key == "/A")
        return Mode::ChangePassword;
    if (key == "/S")
        return Mode::FullScreen;
    return Mode::None;
}

void ConnectLayers()
{
    engine::SetSpeedSource(&SpeedForTheEngine());
    // The saver runs its own animation inside the preview's pumps; the dialog stays below.
    config::SetTestAction([] { saver::VortelSvr.Load(); });
}

int Main(const std::string& argumentText)
{
    ConnectLayers();
    switch (SelectMode(argumentText)) {
    case Mode::Configure: {
        // An open dialog (of this or another start) comes forward instead of a second one.
        // The search and the dialog's creation are one step for other clients, as for "/s".
        ServerHold hold;
        if (BringConfigureForward())
            return 0;
        config::VortelCfg.Load();
        return 0;
    }
    case Mode::Preview:
        return RunPreview(argumentText);
    case Mode::ChangePassword: {
        // One change dialog at a time: an open one comes forward instead.
        ServerHold hold;
        if (BringForward(names::kChangePasswordCaption))
            return 0;
        // A handle that cannot be one is said; the dialog then opens in the middle.
        if (argumentText.size() > 3 && argumentText.find_first_not_of(" \t", 3) != std::string::npos
            && !toolkit::HandleArgument(argumentText))
            std::fprintf(stderr,
                "vortel: \"%s\" is not a window id (decimal, or 0x hex as xwininfo prints it); "
                "the dialog opens in the middle of the screen\n",
                argumentText.substr(3).c_str());
        saver::ChangePassword(argumentText);
        return 0;
    }
    case Mode::FullScreen: {
        // Two starts at once: the search and the saver window's creation with its caption
        // are one step for every other client, so exactly one of them runs. The hold ends
        // at the first pump of the window's Load at the latest, before anything waits.
        ServerHold hold;
        if (BringConfigureForward())
            return 0;
        if (win32::FindWindowA(nullptr, names::kSaverCaption))
            return 0;
        saver::VortelSvr.Load();
        return 0;
    }
    case Mode::None:
        return 0;
    }
    return 0;
}

int RunProgram(int argc, char** argv)
{
    // Asking for help or the version, and a switch the program does not know, need no display.
    const std::string text = ArgumentText(argc, argv);
    if (text == "--help" || text == "-h") {
        std::fputs(UsageLine, stdout);
        std::fputs(SwitchHelp, stdout);
        return 0;
    }
    if (text == "--version") {
        std::printf(
            "vortel %s (display backends: %s)\n", VORTEL_VERSION, platform::BuiltBackends());
        std::fputs(LicenceLine, stdout);
        return 0;
    }
    if (text == "--watch")
        return platform::UseX11Backend() ? RunWatcher() : 1;
    if (argc > 1 && std::string_view(argv[1]) == "--setup")
        return RunSetup(argc, argv);
    // XScreenSaver's hack switches: as its hacks do, drawing in the daemon's window (or the
    // root) or in a given window.
    if (StartsWithHackSwitch(argc, argv)) {
        HackSwitches hack;
        std::string error;
        if (!ParseHackSwitches(argc, argv, &hack, &error)) {
            if (error.empty())
                std::fputs(UsageLine, stderr);
            else
                std::fprintf(stderr, "vortel: %s\n", error.c_str());
            return 2;
        }
        if (!platform::UseX11Backend())
            return 1;
        CloseFormsOnSignals();
        ConnectLayers();
        const int status
            = hack.windowId ? RunPreview("/p " + *hack.windowId, hack.speed) : RunRoot(hack.speed);
        toolkit::RunUntilNoFormLoaded();
        return status;
    }
    if (SelectMode(text) == Mode::None) {
        // The program still does nothing with it, but says so.
        std::fputs(UsageLine, stderr);
        return 2;
    }
    // Typed passwords pass through this process in every mode but the preview (a trial run
    // from the dialog asks too): no core file and no debugger of the same user reads them.
    if (SelectMode(text) != Mode::Preview)
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!platform::UseDisplayBackend())
        return 1;
    CloseFormsOnSignals();
    saver::RegisterPasswordServices();
    const int status = Main(text);
    toolkit::RunUntilNoFormLoaded();
    return status;
}

} // namespace app

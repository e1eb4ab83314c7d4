// The vortel-panel executable: the "Display Properties" panel on the X11 display. It takes
// no switch; it ends when the panel closes (its preview goes with it, the dialogs and the
// saver it started go on). One panel a display: a second start brings the first forward
// and ends.
#include "panel/display_properties.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/timer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The longest idle sleep: a bound only, every wake-up that matters ends it sooner.
constexpr std::int32_t IdleWakeMs = 1000;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("usage: vortel-panel\n"
                   "The \"Display Properties\" panel of the Vortel screen saver on the X11 "
                   "display: when\nit starts, its password, its settings and its preview "
                   "(see vortel-panel(1)).\n",
            stdout);
        return 0;
    }
    if (argc > 1) {
        std::fputs("usage: vortel-panel\n", stderr);
        return 2;
    }
    if (!platform::UseX11Backend())
        return 1;
    // The search and the window made on its result are one step for every other client:
    // of two panels started at once exactly one opens (the hold ends at the first pump).
    platform::Backend().HoldServer(true);
    if (const win32::HWND open = win32::FindWindowA(nullptr, names::kHostCaption)) {
        platform::Backend().HoldServer(false);
        win32::BringWindowToTop(open);
        win32::SetForegroundWindow(open);
        platform::Backend().Flush();
        return 0;
    }
    panel::DisplayProperties.Load();
    // The panel runs no animation of its own (its preview is another process): idle, it
    // sleeps until input, a signal or its next timer, not a millisecond at a time.
    while (toolkit::AnyFormLoaded()) {
        const win32::DWORD now = win32::GetTickCount();
        std::optional<std::uint32_t> due = toolkit::NextTimerDue();
        if (!due || std::int32_t(*due - now) > IdleWakeMs)
            due = now + IdleWakeMs;
        toolkit::DoEventsUntil(*due);
    }
    return 0;
}

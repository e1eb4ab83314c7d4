// The vortel-panel executable: the "Display Properties" panel on the X11 display. It takes
// no switch; it ends when the panel closes (its preview goes with it, the dialogs and the
// saver it started go on). One panel a display: a second start brings the first forward
// and ends.
#include "panel/display_properties.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "toolkit/pump.h"

#include <cstdio>

int main(int argc, char**)
{
    if (argc > 1) {
        std::fputs("usage: vortel-panel\n", stderr);
        return 2;
    }
    if (!platform::UseX11Backend())
        return 1;
    if (const win32::HWND open = win32::FindWindowA(nullptr, names::kHostCaption)) {
        win32::BringWindowToTop(open);
        win32::SetForegroundWindow(open);
        platform::Backend().Flush();
        return 0;
    }
    panel::DisplayProperties.Load();
    toolkit::RunUntilNoFormLoaded();
    return 0;
}

// The vortel-panel executable: the "Display Properties" panel on the X11 display. It takes
// no switch; it ends when the panel closes (its preview goes with it, the dialogs and the
// saver it started go on).
#include "panel/display_properties.h"
#include "platform/backend.h"
#include "toolkit/pump.h"

#include <cstdio>
#include <cstring>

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
    panel::DisplayProperties.Load();
    toolkit::RunUntilNoFormLoaded();
    return 0;
}

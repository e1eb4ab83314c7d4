// root.h: "-root", as XScreenSaver's hacks take it.
//
// The animation is drawn straight into the daemon's window, named by XSCREENSAVER_WINDOW,
// when that is set, else into the root window under every other window: full size, with
// no window of its own, no grabs and no password (the daemon owns those). It ends when the
// daemon's window goes, or at SIGTERM, SIGINT or SIGHUP (the root window never goes). A
// daemon's window of another visual than the one we draw with gets the preview's child
// window instead (RunPreview).
#pragma once

#include "toolkit/form.h"

#include <cstdint>

namespace app {

// The form drawn into the daemon's window or the root: borderless, pixel scale, no
// controls, never a window of its own (Form::SetDrawInto).
class VortelRootForm : public toolkit::Form {
public:
    VortelRootForm();

protected:
    // The desktop into its image first, then shown: no black between the two.
    void Load() override;
};

// The process's one reference to it.
extern toolkit::FormRef<VortelRootForm> VortelRoot;

// The -root mode, with the draw speed of this run (0: the stored one). Returns the
// process's exit status: 0 once the window has gone (also while it starts) or the process
// was asked to end; 2 with one line on stderr when XSCREENSAVER_WINDOW holds no window id;
// 1 with one line when the root window cannot be drawn into.
int RunRoot(std::int16_t speed);

} // namespace app

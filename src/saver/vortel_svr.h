// vortel_svr.h: VortelSvr, the full-screen saver window.
//
// Borderless, not in the task bar, pixel scale, without a window manager, grabbing pointer
// and keyboard while shown. Load covers the screen with a picture of the desktop, hides
// the cursor and switches the server's screen saver off; the first activation runs the
// animation on the window until it is gone; mouse activity (the fourth move, any button)
// or a key closes it; Unload switches the screen saver back on and shows the cursor.
#pragma once

#include "toolkit/form.h"

#include <cstdint>

namespace saver {

class VortelSvrForm : public toolkit::Form {
public:
    VortelSvrForm();

    // Mouse-move events since the load (or since a refused password).
    std::int16_t MouseMoves = 0;
    // The screen-saver password is switched on (-1 true, 0 false).
    std::int16_t UsePassword = 0;
    // The platform id that GetVersionExA reports.
    std::int32_t PlatformId = 0;

protected:
    void Load() override;
    void Activate() override;
    void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
    void MouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;
    void KeyDown(std::int16_t& keyCode, std::int16_t shift) override;
    void QueryUnload(std::int16_t& cancel, std::int16_t unloadMode) override;
    void Unload(std::int16_t& cancel) override;

private:
    bool m_animationStarted = false;
};

// The process's one reference to the saver window.
extern toolkit::FormRef<VortelSvrForm> VortelSvr;

// The loop of Load: pump, then hide the cursor, until the display count is below 0.
void HideCursorLoop();
// The loop of Unload: pump, then show the cursor, until the display count is above 0.
void ShowCursorLoop();

} // namespace saver

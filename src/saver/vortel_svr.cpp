// vortel_svr.cpp: the full-screen saver window's handlers.
#include "saver/vortel_svr.h"

#include "engine/animate.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"

#include <limits>

namespace saver {

toolkit::FormRef<VortelSvrForm> VortelSvr;

void HideCursorLoop()
{
    do {
        toolkit::DoEvents();
    } while (win32::ShowCursor(win32::FALSE) >= 0);
}

void ShowCursorLoop()
{
    do {
        toolkit::DoEvents();
    } while (win32::ShowCursor(win32::TRUE) <= 0);
}

VortelSvrForm::VortelSvrForm()
    : Form("VortelSvr")
{
    SetBorderStyle(toolkit::BorderStyle::None);
    SetShowInTaskbar(false);
    SetScaleMode(toolkit::ScaleMode::Pixels);
    SetOverrideRedirect(true);
    SetGrabsInput(true);
    // The window covers the screen from Load to Unload and is never cleared: the engine's
    // Picture = Image would keep a screen-sized copy that nothing reads.
    SetKeepsPictureCopy(false);
}

void VortelSvrForm::Load()
{
    m_animationStarted = false;
    SetCaption(names::kSaverCaption);
    win32::SystemParametersInfoA(win32::SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    ReadPasswordSwitch(*this);
    MouseMoves = 0;
    Move(0, 0, toolkit::Screen::Width(), toolkit::Screen::Height());
    HideCursorLoop();
    toolkit::DoEvents();
    // Still hidden: the picture is the desktop without this window.
    engine::CaptureDesktop(*this);
    Show();
}

void VortelSvrForm::Activate()
{
    // One run per window: an activation while the run goes on starts no second one.
    if (m_animationStarted)
        return;
    m_animationStarted = true;
    engine::AnimateTornadoes(*this);
}

void VortelSvrForm::MouseMove(std::int16_t, std::int16_t, float, float)
{
    if (MouseMoves < std::numeric_limits<std::int16_t>::max())
        ++MouseMoves;
    if (MouseMoves > 3)
        toolkit::Unload(*this);
}

void VortelSvrForm::MouseDown(std::int16_t, std::int16_t, float, float) { toolkit::Unload(*this); }

// A key press ends the saver as a mouse button does.
void VortelSvrForm::KeyDown(std::int16_t&, std::int16_t) { toolkit::Unload(*this); }

void VortelSvrForm::QueryUnload(std::int16_t& cancel, std::int16_t) { PasswordGate(*this, cancel); }

void VortelSvrForm::Unload(std::int16_t&)
{
    win32::SystemParametersInfoA(win32::SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
    ShowCursorLoop();
    VortelSvr.Reset();
}

} // namespace saver

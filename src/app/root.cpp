// root.cpp: the -root mode and its form.
#include "app/root.h"

#include "app/preview.h"
#include "app/speed.h"
#include "engine/animate.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace app {

toolkit::FormRef<VortelRootForm> VortelRoot;

VortelRootForm::VortelRootForm()
    : Form("VortelRoot")
{
    SetBorderStyle(toolkit::BorderStyle::None);
    SetShowInTaskbar(false);
    SetScaleMode(toolkit::ScaleMode::Pixels);
    // Never cleared: the engine's Picture = Image would keep a copy nothing reads.
    SetKeepsPictureCopy(false);
}

void VortelRootForm::Load()
{
    engine::CaptureDesktop(*this);
    Show();
}

namespace {

void EndRootForm()
{
    if (VortelRoot)
        toolkit::Unload(*VortelRoot);
    VortelRoot.Reset();
    platform::Backend().UseDesktopPictureOf(0);
    platform::Backend().HonourPowerSaving(false);
}

bool CoversScreen(win32::HWND window)
{
    platform::DisplayBackend& backend = platform::Backend();
    win32::RECT rect {};
    return backend.GetRootRect(window, &rect) && rect.left <= 0 && rect.top <= 0
        && rect.right >= backend.ScreenWidth() && rect.bottom >= backend.ScreenHeight();
}

} // namespace

int RunRoot(std::int16_t speed)
{
    const char* variable = std::getenv(names::kDaemonWindowVariable);
    win32::HWND window = win32::GetDesktopWindow();
    if (variable) {
        const std::optional<win32::HWND> named = PreviewHostArgument("/p env", variable);
        if (!named) {
            std::fprintf(
                stderr, "vortel: XSCREENSAVER_WINDOW=\"%s\" is not a window id\n", variable);
            return BadHostStatus;
        }
        // A daemon's window that went before we looked no longer wants a saver.
        if (!win32::IsWindow(*named))
            return 0;
        window = *named;
    }
    const bool daemonWindow = window != win32::GetDesktopWindow();
    // The landscape is the desktop even where the daemon has blanked the screen for its
    // window; a window over the whole screen keeps the monitor's power-saving times.
    platform::Backend().UseDesktopPictureOf(daemonWindow ? window : 0);
    platform::Backend().HonourPowerSaving(daemonWindow && CoversScreen(window));
    SetSpeedForThisProcess(speed);

    VortelRoot.Make().SetDrawInto(window);
    VortelRoot.Load();
    if (!VortelRoot->IsLoaded()) {
        EndRootForm();
        if (!win32::IsWindow(window))
            return 0; // gone while we started
        if (daemonWindow)
            return RunPreview("/p env", speed); // a child window of ours can take the pictures
        std::fputs("vortel: cannot draw on the root window\n", stderr);
        return 1;
    }
    engine::AnimateTornadoes(*VortelRoot);
    EndRootForm();
    return 0;
}

} // namespace app

// capture.cpp: CaptureDesktop, the whole screen stretched into a canvas's persistent image.
//
// The sizes come from twips: the screen's and the canvas's outer size, each divided by the
// twips per pixel (a whole 15 at 96 DPI, 7.5 at 192). A canvas with a border gets a slightly larger
// destination than its drawing area; the blit clips the excess.
#include "engine/animate.h"
#include "engine/numeric.h"
#include "toolkit/screen.h"

namespace engine {

using namespace win32;

void CaptureDesktop(Canvas& canvas)
{
    // Twips per pixel, as the screen gives them (not rounded: 7.5 at 192 DPI would become 8
    // and the capture would copy only part of the screen).
    const double tx = toolkit::Screen::TwipsPerPixelX();
    const double ty = toolkit::Screen::TwipsPerPixelY();
    // The whole screen, in pixels.
    const std::int32_t sw = Round(double(toolkit::Screen::Width()) / tx);
    const std::int32_t sh = Round(double(toolkit::Screen::Height()) / ty);
    // The canvas's outer size, in pixels.
    const std::int32_t dw = Round(double(canvas.Width()) / tx);
    const std::int32_t dh = Round(double(canvas.Height()) / ty);

    const HWND desktop = GetDesktopWindow();
    const HDC dc = GetDC(desktop);
    StretchBlt(canvas.hdc(), 0, 0, dw, dh, dc, 0, 0, sw, sh, SRCCOPY);
    ReleaseDC(desktop, dc);
}

} // namespace engine

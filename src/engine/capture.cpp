// capture.cpp: CaptureDesktop, the whole screen stretched into a canvas's persistent image.
//
// The sizes come from twips: the screen's and the canvas's outer size, each divided by the
// rounded twips per pixel. A canvas with a border gets a slightly larger destination than its
// drawing area; the blit clips the excess.
#include "engine/animate.h"
#include "engine/numeric.h"
#include "toolkit/screen.h"

namespace engine {

using namespace win32;

void CaptureDesktop(Canvas& canvas)
{
    // Twips per pixel, rounded from their single-precision values.
    const std::int32_t tx = Round(toolkit::Screen::TwipsPerPixelX());
    const std::int32_t ty = Round(toolkit::Screen::TwipsPerPixelY());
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

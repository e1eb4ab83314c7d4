// screen.cpp: the screen object over the backend: twips are 1/1440 inch, so a pixel is
// 1440 / dpi twips (15 at 96 DPI).
#include "toolkit/screen.h"

#include "platform/backend.h"

namespace toolkit {
namespace {

double Dpi()
{
    const double dpi = platform::HasBackend() ? platform::Backend().Dpi() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

int Pixels(bool horizontal)
{
    if (!platform::HasBackend())
        return 0;
    return horizontal ? platform::Backend().ScreenWidth() : platform::Backend().ScreenHeight();
}

} // namespace

float Screen::TwipsPerPixelX() { return float(1440.0 / Dpi()); }

float Screen::TwipsPerPixelY() { return float(1440.0 / Dpi()); }

float Screen::Width() { return float(Pixels(true)) * TwipsPerPixelX(); }

float Screen::Height() { return float(Pixels(false)) * TwipsPerPixelY(); }

} // namespace toolkit

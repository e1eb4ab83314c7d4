// screen.cpp: the screen object over the backend. Twips are 1/1440 inch; a pixel is 1440 / DPI
// of them, a fraction (7.5 at 192 DPI), so that every length laid out in twips grows exactly
// with the DPI: 192 DPI is twice 96 in every window. Pixels times the value in single precision
// is exact for the common DPIs (15, 12, 10, 7.5), and sizes convert back to pixels by rounding.
// The desktop's DPI counts only as far as the program's largest window (the panel, framed:
// about five inches square) still fits the screen: a DPI set for a larger screen, or a
// wrong one (Xft.dpi: 960), makes the windows smaller, never larger than the screen.
#include "toolkit/screen.h"

#include "platform/backend.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

int Pixels(bool horizontal)
{
    if (!platform::HasBackend())
        return 0;
    return horizontal ? platform::Backend().ScreenWidth() : platform::Backend().ScreenHeight();
}

float TwipsPerPixel() { return float(std::max(1.0, 1440.0 / Screen::Dpi())); }

} // namespace

// The largest window, in twips, that must fit both ways.
constexpr double LargestWindowTwips = 7200;

double Screen::Dpi()
{
    double dpi = platform::HasBackend() ? platform::Backend().Dpi() : 96.0;
    if (!std::isfinite(dpi) || dpi <= 0)
        dpi = 96.0;
    // The largest window must fit the shorter side: at most that side's pixels per
    // LargestWindowTwips. (One twip a pixel is the least there is anyway.)
    const int shorter = std::min(Pixels(true), Pixels(false));
    const double most = shorter > 0 ? 1440.0 * double(shorter) / LargestWindowTwips : 1440.0;
    return std::min({ dpi, most, 1440.0 });
}

float Screen::TwipsPerPixelX() { return TwipsPerPixel(); }

float Screen::TwipsPerPixelY() { return TwipsPerPixel(); }

float Screen::Width() { return float(Pixels(true)) * TwipsPerPixelX(); }

float Screen::Height() { return float(Pixels(false)) * TwipsPerPixelY(); }

} // namespace toolkit

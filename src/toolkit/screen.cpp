// screen.cpp: the screen object over the backend. Twips are 1/1440 inch; a pixel is a whole
// number of them, the nearest to 1440 / DPI. A fractional value (7.5 at 192 DPI) would make
// every size in twips a rounding away from its pixels: the full-screen capture, which divides
// the screen's twips by the rounded value, would then copy only part of the screen.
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

float TwipsPerPixel()
{
    const double exact = 1440.0 / Screen::Dpi();
    // Nearest integer, halves to the even neighbour.
    double whole = std::floor(exact);
    const double rest = exact - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return float(std::max(1.0, whole));
}

} // namespace

// The largest window, in twips, that must fit both ways.
constexpr double LargestWindowTwips = 7200;

double Screen::Dpi()
{
    double dpi = platform::HasBackend() ? platform::Backend().Dpi() : 96.0;
    if (!std::isfinite(dpi) || dpi <= 0)
        dpi = 96.0;
    // At least this many twips a pixel (a whole number, as TwipsPerPixel takes it).
    // (One twip a pixel is the least there is anyway.)
    const int shorter = std::min(Pixels(true), Pixels(false));
    const double least = shorter > 0 ? std::ceil(LargestWindowTwips / double(shorter)) : 1.0;
    return least > 1.0 ? std::min(dpi, 1440.0 / least) : dpi;
}

float Screen::TwipsPerPixelX() { return TwipsPerPixel(); }

float Screen::TwipsPerPixelY() { return TwipsPerPixel(); }

float Screen::Width() { return float(Pixels(true)) * TwipsPerPixelX(); }

float Screen::Height() { return float(Pixels(false)) * TwipsPerPixelY(); }

} // namespace toolkit

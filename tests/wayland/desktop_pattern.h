// desktop_pattern.h: the picture the wayland tests' desktop client draws, by screen pixel.
#pragma once

#include <cstdint>

namespace wayland_session {

// Colour bands that change every few pixels in both directions, and a chequer of single
// pixels, so a shifted, scaled or mirrored copy differs from it almost everywhere. XRGB.
inline std::uint32_t DesktopPixel(int x, int y)
{
    const std::uint32_t r = std::uint32_t(40 + (x / 4) * 23 % 200);
    const std::uint32_t g = std::uint32_t(40 + (y / 4) * 31 % 200);
    // A chequer of single pixels too: a copy at another scale loses it.
    const std::uint32_t b = std::uint32_t(((x / 16) + (y / 16)) % 2 ? 200 : 60) + (x + y) % 2 * 20;
    return (r << 16) | (g << 8) | b;
}

} // namespace wayland_session

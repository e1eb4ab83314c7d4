// screen.h: the screen object: size in twips, twips per pixel, and the desktop's DPI.
#pragma once

namespace toolkit {

struct Screen {
    static float Width(); // twips
    static float Height(); // twips
    // Whole twips a pixel: 1440 / DPI rounded to the nearest integer, halves to even (15 at
    // 96 DPI, 12 at 120, 10 at 144, 8 at 192), at least 1. Being whole, a size in twips
    // converts back to the exact pixels it came from.
    static float TwipsPerPixelX();
    static float TwipsPerPixelY();
    // The desktop's real DPI (Xft.dpi, 96 when it says nothing), for sizing text.
    static double Dpi();
};

} // namespace toolkit

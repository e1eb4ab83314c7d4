// screen.h: the screen object: size in twips and twips per pixel.
#pragma once

namespace toolkit {

struct Screen {
    static float Width();   // twips
    static float Height();  // twips
    static float TwipsPerPixelX();  // 15 at 96 DPI
    static float TwipsPerPixelY();
};

}  // namespace toolkit

// clouds.cpp: the storm-cloud phase.
//
// One cloud a frame, as fast as drawing allows (no FrameWait): the first clouds, up to
// EdgeMargin, are large storm-sky patches, the rest small clouds drawn over them. Each is
// composed in WorkSurface (the canvas area it covers, the mask cut in black, the picture ORed
// in) and reaches the canvas in one copy. The finished pile is copied into the Backdrop.
#include "engine/numeric.h"
#include "engine/run.h"
#include "toolkit/pump.h"

#include <cmath>

namespace engine {

using namespace win32;

void Run::StormClouds()
{
    // Cube divisors of the two kinds: the patches stay lower than the small clouds.
    constexpr double kCubeDivisor[2] = { 343.0, 125.0 };
    const double scaleHeight = m_scaleHeight;
    const double heightCubed = scaleHeight * scaleHeight * scaleHeight;

    Enter(Stage::Clouds);
    // The cloud number; 16-bit in the program's design, but wider so that no canvas width can
    // wrap it (the count is the same for every width a 16-bit counter can reach).
    std::int32_t i = 0;
    while (double(i) < double(m_scaleWidth) / 5.0 && Alive()) {
        // Spread evenly from -EdgeMargin to ScaleWidth - 1 - EdgeMargin.
        const std::int32_t x = Round(Floor(double(NextRnd()) * m_scaleWidth) - m_edgeMargin);
        // Storm-sky patches first, compared in single precision.
        const int kind = float(i) > m_edgeMargin ? 1 : 0;
        // Higher places are likelier: the cube root (decimal 0.333) of a uniform number.
        const double rise = std::pow(double(NextRnd()) * heightCubed / kCubeDivisor[kind], 0.333);
        const std::int32_t y = Round(scaleHeight / 6.0 - rise);
        const std::int32_t dw = Round(double(m_spriteWidth[std::size_t(kind)]) / m_shrinkDivisor);
        const std::int32_t dh = Round(double(m_spriteHeight[std::size_t(kind)]) / m_shrinkDivisor);
        const HDC mask = m_spriteDC[std::size_t(2 * kind)];
        const HDC image = m_spriteDC[std::size_t(2 * kind + 1)];
        const int sw = m_spriteWidth[std::size_t(kind)];
        const int sh = m_spriteHeight[std::size_t(kind)];

        // Take the canvas area under the cloud, cut the shape black, fill it, put it back.
        BitBlt(m_workDC, 0, 0, dw, dh, m_canvas.hdc(), x, y, SRCCOPY);
        StretchBlt(m_workDC, 0, 0, dw, dh, mask, 0, 0, sw, sh, SRCAND);
        StretchBlt(m_workDC, 0, 0, dw, dh, image, 0, 0, sw, sh, SRCPAINT);
        BitBlt(m_canvas.hdc(), x, y, dw, dh, m_workDC, 0, 0, SRCCOPY);

        m_canvas.Refresh();
        toolkit::DoEvents();
        i = i + 1;
    }
    // The scene every funnel is made of.
    if (Alive())
        BitBlt(m_backdropDC, 0, 0, m_scaleWidth, m_scaleHeight, m_canvas.hdc(), 0, 0, SRCCOPY);
}

} // namespace engine

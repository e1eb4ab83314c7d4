// text_fallback.cpp: the built-in bitmap font used when no face is found.
#include "platform/text_internal.h"

#include <algorithm>

namespace platform::text::detail {
namespace {

// Gives each character outside the control ranges and the space the same hollow box, scaled by one
// whole factor. The constructor fixes that factor and the metrics. SizedFont::Get then calls Make
// once a character and keeps the glyph.
class BuiltInFont final : public SizedFont {
public:
    // Rounds to the nearest multiple of 12 pixels, halves up: 17 pixels (1088) give scale 1, 18
    // pixels (1152) give 2.
    explicit BuiltInFont(int pixelSize64)
        : m_scale(std::max(1, (pixelSize64 + 6 * 64) / (12 * 64)))
    {
        m_metrics.ascent = 8 * m_scale;
        m_metrics.descent = 3 * m_scale;
        m_metrics.lineHeight = 11 * m_scale + 1;
        m_metrics.underlineOffset = 1 * m_scale;
        m_metrics.underlineThickness = m_scale;
    }
    int Kerning(const Glyph&, const Glyph&) override { return 0; }

protected:
    void Make(char32_t c, Glyph& glyph) override
    {
        // Control characters keep the empty glyph: no mask and no advance.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return;
        // The advance is in 1/64 pixel, the mask in whole pixels; the cell of 6 leaves one column
        // free after the box's 5.
        glyph.advance = 6 * m_scale * 64;
        if (c == ' ')
            return;
        // A box for now.
        glyph.width = 5 * m_scale;
        glyph.height = 7 * m_scale;
        glyph.top = 7 * m_scale;
        glyph.coverage.assign(std::size_t(glyph.width) * glyph.height, 0);
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x)
                if (x < m_scale || y < m_scale || x >= glyph.width - m_scale
                    || y >= glyph.height - m_scale)
                    glyph.coverage[std::size_t(y) * glyph.width + x] = 255;
    }

private:
    int m_scale;
};

} // namespace

std::unique_ptr<SizedFont> MakeBuiltInFont(int pixelSize64)
{
    return std::make_unique<BuiltInFont>(pixelSize64);
}

} // namespace platform::text::detail

// text_internal.h: what the text_*.cpp files share: glyph bitmaps, the glyphs of one pixel
// size (from the FreeType face or the built-in font), and the UTF-8 reader.
#pragma once

#include "platform/text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::text::detail {

// One glyph as a coverage mask (one byte a pixel, rows of `width` bytes) placed relative to
// the pen on the baseline.
struct Glyph {
    std::vector<std::uint8_t> coverage;
    int width = 0;
    int height = 0;
    int left = 0; // pen to the mask's first column
    int top = 0; // rows of the mask above the baseline (its first row is at baseline - top)
    int advance = 0; // pen step, 1/64 pixel
    unsigned index = 0; // the face's glyph index (for kerning); 0 in the built-in font
};

// The glyphs and measures of one pixel size. Glyphs are made on first use and kept; the
// references stay valid while the size lives.
class SizedFont {
public:
    virtual ~SizedFont() = default;
    const Glyph& Get(char32_t c)
    {
        if (c < m_ascii.size()) {
            if (!m_asciiMade[c]) {
                Make(c, m_ascii[c]);
                m_asciiMade[c] = true;
            }
            return m_ascii[c];
        }
        auto found = m_others.find(c);
        if (found == m_others.end()) {
            found = m_others.emplace(c, Glyph {}).first;
            Make(c, found->second);
        }
        return found->second;
    }
    // Pen adjustment between two neighbours, 1/64 pixel.
    virtual int Kerning(const Glyph& left, const Glyph& right) = 0;
    const Metrics& metrics() const { return m_metrics; }

protected:
    virtual void Make(char32_t c, Glyph& glyph) = 0;
    Metrics m_metrics;

private:
    std::array<Glyph, 128> m_ascii {};
    std::array<bool, 128> m_asciiMade {};
    std::unordered_map<char32_t, Glyph> m_others;
};

// The glyphs of `font` at its pixel size (26.6 fixed point) and weight, from the face when
// there is one, else from the built-in font (which has one weight). Looks for the faces on
// the first call.
SizedFont& Sized(const Font& font);

// The built-in bitmap font at a pixel size (26.6), scaled by a whole factor.
std::unique_ptr<SizedFont> MakeBuiltInFont(int pixelSize64);

// The character at `pos`, advancing pos past it (see text.h for the decoding rule).
char32_t DecodeAt(std::string_view text, std::size_t& pos);

// Pixel size of a font in 1/64 pixel: points * dpi / 72, at least one pixel.
int PixelSize64(const Font& font);

} // namespace platform::text::detail

// text.cpp: measuring and drawing one line of text with the glyphs of text_face.cpp (or the
// built-in font), and the UTF-8 reader with its Latin-1 fallback.
#include "platform/gdi.h"
#include "platform/text_internal.h"

#include <algorithm>

namespace platform::text {
namespace detail {

// Every path moves pos on by at least one byte, which is what ends the loops that call this. pos
// must be below text.size(), as the first byte is read unchecked. The bytes C3 A9 give (0x03 << 6)
// | 0x29 = 0xE9 and move pos by 2; a lone E9 at the end fails the length check and gives 0xE9 too,
// moving it by 1.
char32_t DecodeAt(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t b0 = byte(pos);
    int length = 0;
    char32_t c = 0, minimum = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    }
    // length is still 0 for a stray continuation byte or one from 0xF8 up. Testing the end here
    // keeps the loop below inside the text.
    bool valid = length > 0 && pos + length <= text.size();
    for (int i = 1; valid && i < length; ++i) {
        const std::uint8_t b = byte(pos + i);
        valid = (b & 0xC0) == 0x80;
        c = (c << 6) | (b & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80, so C0 is returned alone
    // and 80 is read next.
    valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
        ++pos;
        return b0; // a Latin-1 character
    }
    pos += length;
    return c;
}

} // namespace detail

namespace {

// Walks the glyphs of a line: calls visit(glyph, penX in 1/64 pixel) for each and returns
// the pen's end, 1/64 pixel.
template <typename Visit>
long long WalkLine(detail::SizedFont& sized, std::string_view text, Visit visit)
{
    long long pen = 0;
    const detail::Glyph* previous = nullptr;
    for (std::size_t pos = 0; pos < text.size();) {
        const detail::Glyph& glyph = sized.Get(detail::DecodeAt(text, pos));
        if (previous)
            pen += sized.Kerning(*previous, glyph);
        // Stopping here leaves the pen at the start of this glyph, its kerning included but not
        // its advance.
        if (!visit(glyph, pen))
            break;
        pen += glyph.advance;
        previous = &glyph;
    }
    return pen;
}

// Rounds to nearest, halves upward: 95 gives 1, 96 gives 2.
int Pixels(long long pen64) { return int((pen64 + 32) >> 6); }

} // namespace

Metrics GetMetrics(const Font& font) { return detail::Sized(font).metrics(); }

int MeasureText(const Font& font, std::string_view text)
{
    // Rounding once at the end keeps fractions: three advances of 90 make 270, which is 4 pixels,
    // where rounding each would give 3.
    return Pixels(
        WalkLine(detail::Sized(font), text, [](const detail::Glyph&, long long) { return true; }));
}

std::size_t NextChar(std::string_view text, std::size_t pos)
{
    detail::DecodeAt(text, pos);
    return pos;
}

std::size_t FitText(const Font& font, std::string_view text, int maxWidth)
{
    detail::SizedFont& sized = detail::Sized(font);
    std::size_t fits = 0;
    long long pen = 0;
    const detail::Glyph* previous = nullptr;
    for (std::size_t pos = 0; pos < text.size();) {
        const detail::Glyph& glyph = sized.Get(detail::DecodeAt(text, pos));
        if (previous)
            pen += sized.Kerning(*previous, glyph);
        pen += glyph.advance;
        // The rounded width is compared, so the result agrees with MeasureText: for maxWidth 10 a
        // pen of 671 fits and 672 does not.
        if (Pixels(pen) > maxWidth)
            break;
        // DecodeAt has already moved pos past this character, so the cut never splits a sequence.
        fits = pos;
        previous = &glyph;
    }
    return fits;
}

win32::RECT InkBounds(const Font& font, std::string_view text)
{
    detail::SizedFont& sized = detail::Sized(font);
    const int baseline = sized.metrics().ascent;
    win32::RECT box { 0, 0, 0, 0 };
    bool any = false;
    WalkLine(sized, text, [&](const detail::Glyph& glyph, long long pen) {
        const int left = Pixels(pen) + glyph.left;
        const int top = baseline - glyph.top;
        // Only pixels with coverage count: a glyph's bitmap may have empty edges.
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                if (!glyph.coverage[std::size_t(y) * glyph.width + x])
                    continue;
                const win32::RECT p { left + x, top + y, left + x + 1, top + y + 1 };
                // The first inked pixel replaces the box; a union with the initial zeros would
                // stretch it to the origin.
                box = any ? win32::RECT { std::min(box.left, p.left), std::min(box.top, p.top),
                    std::max(box.right, p.right), std::max(box.bottom, p.bottom) }
                          : p;
                any = true;
            }
        return true;
    });
    return box;
}

int DrawText(win32::HDC hdc, const Font& font, int x, int top, std::string_view text,
    win32::COLORREF color, const win32::RECT& clip)
{
    if (!gdi::SelectedBitmap(hdc))
        return 0;
    detail::SizedFont& sized = detail::Sized(font);
    const int baseline = top + sized.metrics().ascent;
    const long long end = WalkLine(sized, text, [&](const detail::Glyph& glyph, long long pen) {
        if (glyph.width > 0) {
            // Each glyph is placed from the unrounded pen, so rounding errors do not add up along
            // the line.
            const int gx = x + Pixels(pen) + glyph.left;
            gdi::BlendCoverage(hdc, gx, baseline - glyph.top, glyph.coverage.data(), glyph.width,
                glyph.height, glyph.width, color, &clip);
        }
        return true;
    });
    return Pixels(end);
}

} // namespace platform::text

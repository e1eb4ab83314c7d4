// The text module: measures (growth, repeatability, advances and kerning, line height, DPI),
// the UTF-8 and Latin-1 reading, drawing inside the clip only, one-bit glyphs at 96 DPI and
// grey above, the bold weight, the ink's bounds, and the missing-face path (the built-in
// font draws, the error line comes once).
#include "platform/gdi.h"
#include "platform/text.h"
#include "raster_fixture.h"

#include <gmock/gmock.h>

namespace {

using namespace rastertest;
namespace text = platform::text;

constexpr text::Font k96 { 8.0f, 96 };
constexpr text::Font k144 { 8.0f, 144 };

class Text : public RasterTest {
protected:
    void TearDown() override
    {
        text::ForceMissingFace(false);
        RasterTest::TearDown();
    }
};

// A white 32 bpp surface.
struct Page {
    Surface surface;
    Page(int w, int h)
        : surface(Format::Xrgb32, w, h)
    {
        platform::gdi::FillSolidRect(surface.dc(), RECT { 0, 0, w, h }, 0xFFFFFF);
    }
};

// The bounding box of the pixels that are not white; empty when there are none.
RECT Ink(const Pixels& p)
{
    RECT r { p.width, p.height, 0, 0 };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) != 0xFFFFFF) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

TEST_F(Text, WidthGrowsWithTheTextAndRepeats)
{
    for (const text::Font& font : { k96, k144 }) {
        const std::string line = "Cyclonia Screensaver for Cyclonia Theme";
        int previous = 0;
        for (std::size_t n = 1; n <= line.size(); ++n) {
            const int w = text::MeasureText(font, std::string_view(line).substr(0, n));
            if (line[n - 1] == ' ')
                EXPECT_GE(w, previous) << n;
            else
                EXPECT_GT(w, previous) << n;
            previous = w;
        }
        EXPECT_EQ(text::MeasureText(font, line), previous);
        EXPECT_EQ(text::MeasureText(font, ""), 0);
        EXPECT_EQ(text::MeasureText(font, "\r\n\t"), 0);
    }
}

TEST_F(Text, AdvancesKerningAndLineHeightAreSane)
{
    const struct {
        const char* narrow;
        const char* wide;
    } pairs[] = { { "iiii", "WWWW" }, { "1", "11" }, { "l", "m" }, { ".", "M" } };
    for (const auto& p : pairs)
        EXPECT_LT(text::MeasureText(k96, p.narrow), text::MeasureText(k96, p.wide)) << p.narrow;
    // Kerning only ever tightens these pairs; a pair is never wider than its two letters.
    for (const char* pair : { "AV", "To", "Ty", "LT" }) {
        const std::string s(pair);
        EXPECT_LE(text::MeasureText(k96, s),
            text::MeasureText(k96, s.substr(0, 1)) + text::MeasureText(k96, s.substr(1)) + 1)
            << pair;
    }
    for (const text::Font& font : { k96, k144 }) {
        const text::Metrics m = text::GetMetrics(font);
        const double pixels = font.points * font.dpi / 72.0;
        EXPECT_GE(m.lineHeight, m.ascent + m.descent);
        EXPECT_NEAR(m.lineHeight, pixels * 1.2, pixels * 0.25) << font.dpi;
        EXPECT_GT(m.ascent, m.descent);
        EXPECT_GE(m.underlineOffset, 1);
        EXPECT_GE(m.underlineThickness, 1);
    }
    // 144 DPI is one and a half times 96 DPI, give or take the rounding of each advance.
    const int w96 = text::MeasureText(k96, "Not recommended for pre-Pentium machines.");
    const int w144 = text::MeasureText(k144, "Not recommended for pre-Pentium machines.");
    EXPECT_NEAR(w144, w96 * 1.5, w96 * 0.08);
}

TEST_F(Text, Utf8AndLatin1ReadTheSameCharacters)
{
    const struct {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        { "caf\xC3\xA9", "caf\xE9" }, // é
        { "\xC2\xA9 2026", "\xA9 2026" }, // ©
        { "\xC3\x9F", "\xDF" }, // ß
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::MeasureText(k96, c.utf8), text::MeasureText(k96, c.latin1)) << c.latin1;
        EXPECT_GT(text::MeasureText(k96, c.latin1), 0);
    }
    // A truncated sequence, a lone continuation byte, an overlong form: one character a byte.
    for (const char* bad : { "\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80" }) {
        std::size_t pos = 0;
        pos = text::NextChar(bad, pos);
        EXPECT_EQ(pos, 1u) << int(std::uint8_t(bad[0]));
    }
    EXPECT_EQ(text::NextChar("\xE2\x82\xAC!", 0), 3u); // the euro sign
}

TEST_F(Text, FitTextGivesTheLongestStartThatFits)
{
    const std::string s = "Copyright (c) 2026 Feldane";
    for (std::size_t n = 0; n <= s.size(); ++n) {
        const int w = text::MeasureText(k96, std::string_view(s).substr(0, n));
        const std::size_t fit = text::FitText(k96, s, w);
        EXPECT_GE(fit, n);
        EXPECT_LE(text::MeasureText(k96, std::string_view(s).substr(0, fit)), w);
    }
    EXPECT_EQ(text::FitText(k96, s, 0), 0u);
    EXPECT_EQ(text::FitText(k96, s, 100000), s.size());
}

TEST_F(Text, DrawsItsMeasureAndNothingOutsideTheClip)
{
    const char* line = "Not recommended for pre-Pentium machines.";
    const text::Metrics m = text::GetMetrics(k96);
    {
        // Unclipped: the ink lies within the pen's run and the line box.
        Page page(300, 40);
        const int width
            = text::DrawText(page.surface.dc(), k96, 10, 5, line, 0, RECT { 0, 0, 300, 40 });
        EXPECT_EQ(width, text::MeasureText(k96, line));
        const RECT ink = Ink(page.surface.Read());
        EXPECT_GE(ink.left, 9);
        EXPECT_LE(ink.right, 10 + width + 1);
        EXPECT_GE(ink.top, 5);
        EXPECT_LE(ink.bottom, 5 + m.ascent + m.descent);
        EXPECT_GT(ink.right - ink.left, width * 9 / 10);
    }
    const RECT clips[]
        = { { 40, 8, 90, 12 }, { 0, 0, 5, 40 }, { 200, 0, 400, 40 }, { 50, 50, 60, 60 } };
    for (const RECT& clip : clips) {
        Page page(300, 40);
        text::DrawText(page.surface.dc(), k96, 10, 5, line, 0, clip);
        const Pixels p = page.surface.Read();
        int inside = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const bool in
                    = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                if (!in) {
                    ASSERT_EQ(p.At(x, y), 0xFFFFFFu) << x << "," << y << " " << RectText(clip);
                }
                inside += in && p.At(x, y) != 0xFFFFFFu;
            }
        // The first clip cuts through the middle of the letters.
        if (clip.left == 40) {
            EXPECT_GT(inside, 10);
        }
    }
    // At 96 DPI the glyphs are one bit: black or nothing, stems whole pixels. At 144 DPI
    // grey-scale anti-aliasing: edges carry shades between the text and its background.
    for (const text::Font& font : { k96, k144 }) {
        Page page(400, 40);
        text::DrawText(page.surface.dc(), font, 10, 5, line, 0, RECT { 0, 0, 400, 40 });
        int greys = 0, blacks = 0;
        for (std::uint32_t v : page.surface.Read().v) {
            greys += v != 0 && v != 0xFFFFFF;
            blacks += v == 0;
        }
        EXPECT_GT(blacks, 100) << font.dpi;
        if (font.dpi == 96)
            EXPECT_EQ(greys, 0);
        else
            EXPECT_GT(greys, 20);
    }
    // Not a memory DC: nothing.
    EXPECT_EQ(text::DrawText(0, k96, 0, 0, line, 0, RECT { 0, 0, 10, 10 }), 0);
}

TEST_F(Text, BoldIsHeavierAndInkBoundsAreWhereTheGlyphsDraw)
{
    const char* line = "Screen Saver Password";
    for (const text::Font& regular : { k96, k144 }) {
        text::Font bold = regular;
        bold.bold = true;
        Page a(300, 40), b(300, 40);
        text::DrawText(a.surface.dc(), regular, 3, 4, line, 0, RECT { 0, 0, 300, 40 });
        text::DrawText(b.surface.dc(), bold, 3, 4, line, 0, RECT { 0, 0, 300, 40 });
        const auto dark = [](const Pixels& p) {
            int n = 0;
            for (std::uint32_t v : p.v)
                n += v != 0xFFFFFF;
            return n;
        };
        const Pixels pa = a.surface.Read(), pb = b.surface.Read();
        EXPECT_GT(dark(pb), dark(pa) * 11 / 10) << regular.dpi;
        EXPECT_GT(text::MeasureText(bold, line), text::MeasureText(regular, line)) << regular.dpi;
        // InkBounds, moved to the pen and the line's top, is exactly the drawn ink.
        for (const auto& [font, page] : { std::pair { regular, &pa }, std::pair { bold, &pb } }) {
            const RECT bounds = text::InkBounds(font, line);
            const RECT drawn = Ink(*page);
            EXPECT_EQ(RectText(RECT {
                          bounds.left + 3, bounds.top + 4, bounds.right + 3, bounds.bottom + 4 }),
                RectText(drawn))
                << font.dpi << (font.bold ? " bold" : "");
        }
    }
    const RECT none = text::InkBounds(k96, " \r\n");
    EXPECT_EQ(RectText(none), RectText(RECT { 0, 0, 0, 0 }));
}

TEST_F(Text, WithoutAFaceTheBuiltInFontDrawsAndOneErrorLineIsPrinted)
{
    ASSERT_FALSE(text::UsingFallback()) << "the tests need a sans face (fonts-dejavu-extra)";
    const int faceWidth = text::MeasureText(k96, "Draw Speed:");

    text::ForceMissingFace(true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(text::UsingFallback());
    Page page(200, 40);
    const int width
        = text::DrawText(page.surface.dc(), k96, 4, 4, "Draw Speed:", 0, RECT { 0, 0, 200, 40 });
    text::DrawText(page.surface.dc(), k144, 4, 20, "Again", 0, RECT { 0, 0, 200, 40 });
    const int measured = text::MeasureText(k96, "Draw Speed:");
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, testing::HasSubstr("built-in"));
    EXPECT_EQ(width, measured);
    EXPECT_GT(width, 0);
    EXPECT_NE(width, faceWidth); // really another font
    const RECT ink = Ink(page.surface.Read());
    EXPECT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left, 4);
    EXPECT_LE(ink.right, 4 + width);
    // Distinct letters look different: the font is not a row of boxes.
    Page a(20, 20), b(20, 20);
    text::DrawText(a.surface.dc(), k96, 2, 2, "A", 0, RECT { 0, 0, 20, 20 });
    text::DrawText(b.surface.dc(), k96, 2, 2, "B", 0, RECT { 0, 0, 20, 20 });
    EXPECT_FALSE(a.surface.Read() == b.surface.Read());

    text::ForceMissingFace(false);
    EXPECT_FALSE(text::UsingFallback());
    EXPECT_EQ(text::MeasureText(k96, "Draw Speed:"), faceWidth);
}

} // namespace

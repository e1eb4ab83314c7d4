// The toolkit's painter: the palette, line breaking, access-key captions and their
// underline, alignment, the 3D frames and the focus mark pixel by pixel, clipping, the
// embossed text and arrows of disabled controls, the arrow's size by resolution, and the
// active caption bar.
#include "platform/gdi.h"
#include "raster_fixture.h"
#include "toolkit/painter.h"
#include "toolkit/text_layout.h"

namespace {

using namespace rastertest;
using toolkit::HAlign;
using toolkit::SysColor;
using toolkit::VAlign;
namespace text = platform::text;

constexpr text::Font kFont { 8.0f, 96 };

// A surface filled with one colour, and a painter over all of it.
struct Board {
    Surface surface;
    RECT all;
    Board(int w, int h, COLORREF fill = 0x00FF00)
        : surface(Format::Xrgb32, w, h)
        , all { 0, 0, w, h }
    {
        platform::gdi::FillSolidRect(surface.dc(), all, fill);
    }
    toolkit::Painter Painter(const RECT* clip = nullptr) const
    {
        return toolkit::Painter(surface.dc(), clip ? *clip : all, kFont);
    }
    COLORREF At(int x, int y) const { return GetPixel(surface.dc(), x, y); }
};

// The bounding box of pixels that differ from `background` (0x00RRGGBB).
RECT Ink(const Pixels& p, std::uint32_t background)
{
    RECT r { p.width, p.height, 0, 0 };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

TEST(Palette, ResolvesSystemAndPlainColours)
{
    const struct {
        std::uint32_t color;
        COLORREF expect;
    } cases[] = {
        { SysColor::Window, 0xFFFFFF }, // 0x80000005
        { SysColor::WindowText, 0x000000 }, // 0x80000008
        { SysColor::Highlight, RGB(0, 0, 0x80) }, // 0x8000000D, navy
        { SysColor::HighlightText, 0xFFFFFF }, // 0x8000000E
        { SysColor::ButtonFace, 0xC0C0C0 }, { SysColor::ButtonShadow, 0x808080 },
        { SysColor::ButtonHighlight, 0xFFFFFF }, { SysColor::DarkShadow3D, 0x000000 },
        { SysColor::Light3D, 0xDFDFDF }, { 0x80000019, 0 }, // past the scheme
        { 0xFFFFFFFF, 0 }, { RGB(0x12, 0x34, 0x56), RGB(0x12, 0x34, 0x56) },
        { 0x7F123456, 0x123456 }, // a plain colour's top byte is not part of it
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolkit::ResolveColor(c.color), c.expect) << std::hex << c.color;
    EXPECT_EQ(SysColor::Window, 0x80000005u);
    EXPECT_EQ(SysColor::HighlightText, 0x8000000Eu);
}

TEST(Caption, AccessKeyMarks)
{
    const struct {
        const char* caption;
        const char* text;
        std::size_t key;
    } cases[] = {
        { "&Draw Speed:", "Draw Speed:", 0 },
        { "&Test", "Test", 0 },
        { "Can&cel", "Cancel", 3 },
        { "R&&D", "R&D", std::string::npos },
        { "&&&x", "&x", 1 },
        { "&a&b", "ab", 0 }, // the first mark names the key; later ones go
        { "end&", "end&", std::string::npos }, // a mark with nothing after it stays
        { "", "", std::string::npos },
        { "&\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0 },
    };
    for (const auto& c : cases) {
        const toolkit::Caption parsed = toolkit::ParseCaption(c.caption);
        EXPECT_EQ(parsed.text, c.text) << c.caption;
        EXPECT_EQ(parsed.keyPos, c.key) << c.caption;
    }
}

std::vector<std::string> Lines(std::string_view s, int width)
{
    std::vector<std::string> out;
    for (const toolkit::TextLine& line : toolkit::LayoutLines(kFont, s, width)) {
        out.emplace_back(s.substr(line.begin, line.end - line.begin));
        EXPECT_EQ(line.width, text::MeasureText(kFont, out.back())) << out.back();
    }
    return out;
}

TEST(TextLayout, BreaksAtSpacesAndAtHardBreaks)
{
    using V = std::vector<std::string>;
    const int two = text::MeasureText(kFont, "alpha beta");
    const int betaGamma = text::MeasureText(kFont, "beta go");
    ASSERT_LT(betaGamma, text::MeasureText(kFont, "alpha   beta"));
    const struct {
        const char* text;
        int width;
        V lines;
    } cases[] = {
        { "alpha beta gamma", two, V { "alpha beta", "gamma" } },
        { "alpha beta gamma", two - 1, V { "alpha", "beta", "gamma" } },
        { "alpha beta gamma", 0, V { "alpha beta gamma" } }, // no wrapping
        { "alpha   beta go", betaGamma, V { "alpha", "beta go" } }, // spaces at a break go
        { "alpha\r\nbeta", 1000, V { "alpha", "beta" } },
        { "alpha\r\n\r\nbeta", 1000, V { "alpha", "", "beta" } },
        { "alpha\nbeta\rgamma", 1000, V { "alpha", "beta", "gamma" } },
        { "alpha\n\rbeta", 1000, V { "alpha", "", "beta" } }, // LF CR is two breaks
        { "alpha\r\n", 1000, V { "alpha", "" } }, { "\r\n", 1000, V { "", "" } },
        { "", 1000, V {} },
        { "  alpha", 1000, V { "  alpha" } }, // leading spaces of a paragraph stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lines(c.text, c.width), c.lines) << c.text << " in " << c.width;

    // The credits in their box at 96 DPI: three paragraphs, two blank lines.
    const char* credits = "Cyclonia Screensaver for Cyclonia Theme\r\n\r\nCopyright (c) 2026 "
                          "Feldane\r\n\r\nNot recommended for pre-Pentium machines.";
    EXPECT_EQ(Lines(credits, 243 - 6).size(), 5u);
    // Narrow: every line fits and no word is lost.
    std::string joined;
    for (const std::string& line : Lines(credits, 80)) {
        EXPECT_LE(text::MeasureText(kFont, line), 80) << line;
        joined += line + " ";
    }
    for (const char* word : { "Cyclonia", "Screensaver", "Copyright", "pre-Pentium", "machines." })
        EXPECT_NE(joined.find(word), std::string::npos) << word;
}

TEST(TextLayout, ALongWordBreaksBetweenCharacters)
{
    const std::string word = "Supercalifragilistic";
    const int width = text::MeasureText(kFont, "Superc");
    const std::vector<std::string> lines = Lines(word + " end", width);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Superc");
    std::string rebuilt;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(text::MeasureText(kFont, lines[i]), width);
        rebuilt += lines[i];
    }
    EXPECT_EQ(rebuilt, word);
    EXPECT_EQ(lines.back(), "end");
    // Narrower than any character: one character a line, never a stall.
    EXPECT_EQ(Lines("abc", 1), (std::vector<std::string> { "a", "b", "c" }));
    // A character of several bytes is never split.
    EXPECT_EQ(Lines("\xC3\xA9\xC3\xA9", 1), (std::vector<std::string> { "\xC3\xA9", "\xC3\xA9" }));
}

class PainterTest : public RasterTest { };

TEST_F(PainterTest, AccessKeyIsUnderlinedUnderItsCharacter)
{
    Board plain(80, 24, 0xFFFFFF), marked(80, 24, 0xFFFFFF);
    const toolkit::TextStyle style { SysColor::WindowText, HAlign::Left, VAlign::Top, false };
    plain.Painter().DrawText(plain.all, "Draw", style);
    marked.Painter().DrawText(marked.all, "&Draw", style);
    const Pixels a = plain.surface.Read(), b = marked.surface.Read();
    const text::Metrics m = text::GetMetrics(kFont);
    const int dWidth = text::MeasureText(kFont, "D");
    // The only difference is a bar under D: at the underline's rows, across D's advance.
    const int top = m.ascent + m.underlineOffset;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool bar = y >= top && y < top + m.underlineThickness && x < dWidth;
            if (bar) {
                EXPECT_EQ(b.At(x, y), 0u) << x << "," << y;
            } else {
                EXPECT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;
            }
        }
    // "&&" is a plain ampersand.
    Board amp(40, 24, 0xFFFFFF), doubled(40, 24, 0xFFFFFF);
    amp.Painter().DrawText(amp.all, "&", { 0, HAlign::Left, VAlign::Top, false, false });
    doubled.Painter().DrawText(doubled.all, "&&", style);
    EXPECT_TRUE(amp.surface.Read() == doubled.surface.Read());
    // With access keys off, "&D" is set as it is.
    Board literal(80, 24, 0xFFFFFF);
    literal.Painter().DrawText(
        literal.all, "&Draw", { 0, HAlign::Left, VAlign::Top, false, false });
    EXPECT_GT(Ink(literal.surface.Read(), 0xFFFFFF).right, Ink(a, 0xFFFFFF).right);
}

TEST_F(PainterTest, AlignsTextInItsRectangle)
{
    const RECT box { 10, 5, 110, 45 };
    const int width = text::MeasureText(kFont, "Cancel");
    const int lineHeight = text::GetMetrics(kFont).lineHeight;
    const struct {
        HAlign h;
        VAlign v;
        int left; // where the line's pen starts
        int top; // the line box's top
    } cases[] = {
        { HAlign::Left, VAlign::Top, 10, 5 },
        { HAlign::Center, VAlign::Top, 10 + (100 - width) / 2, 5 },
        { HAlign::Right, VAlign::Top, 110 - width, 5 },
        { HAlign::Center, VAlign::Center, 10 + (100 - width) / 2, 5 + (40 - lineHeight) / 2 },
    };
    Board reference(120, 50, 0xFFFFFF);
    text::DrawText(reference.surface.dc(), kFont, 0, 0, "Cancel", 0, reference.all);
    const RECT ink0 = Ink(reference.surface.Read(), 0xFFFFFF);
    for (const auto& c : cases) {
        Board board(120, 50, 0xFFFFFF);
        board.Painter().DrawText(box, "Cancel", { SysColor::WindowText, c.h, c.v });
        const RECT ink = Ink(board.surface.Read(), 0xFFFFFF);
        EXPECT_EQ(ink.left - ink0.left, c.left) << int(c.h) << int(c.v);
        EXPECT_EQ(ink.top - ink0.top, c.top) << int(c.h) << int(c.v);
    }
    // Text taller than its box starts at the top even when centred.
    Board board(120, 50, 0xFFFFFF);
    board.Painter().DrawText(
        RECT { 0, 10, 120, 14 }, "A\nB\nC", { 0, HAlign::Left, VAlign::Center });
    const RECT ink = Ink(board.surface.Read(), 0xFFFFFF);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 14);
    EXPECT_LT(ink.top, ink.bottom);
}

TEST_F(PainterTest, NothingIsDrawnOutsideTheClip)
{
    const RECT clips[] = { { 20, 10, 70, 30 }, { 0, 0, 1, 1 }, { 60, 0, 200, 8 }, { 5, 5, 5, 40 } };
    for (const RECT& clip : clips) {
        Board board(100, 40);
        toolkit::Painter painter = board.Painter(&clip);
        painter.FillRect(RECT { -10, -10, 200, 200 }, SysColor::ButtonFace);
        painter.RaisedFrame(RECT { 2, 2, 98, 38 });
        painter.SunkenFrame(RECT { 4, 4, 96, 36 });
        painter.ButtonFrame(RECT { 6, 6, 94, 34 }, false, true);
        painter.FocusRect(RECT { 8, 8, 92, 32 });
        painter.DrawText(RECT { 0, 0, 100, 40 },
            "Cyclonia Screensaver for Cyclonia &Theme, wrapped into several lines",
            { SysColor::WindowText, HAlign::Center, VAlign::Center });
        const Pixels p = board.surface.Read();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                if (!(x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)) {
                    ASSERT_EQ(p.At(x, y), 0x00FF00u) << x << "," << y << " " << RectText(clip);
                }
    }
}

TEST_F(PainterTest, RectanglesAcrossTheWhole32BitRangeAreSafe)
{
    constexpr LONG kMin = -0x7FFFFFFF, kMax = 0x7FFFFFFF;
    const RECT huge { kMin, kMin, kMax, kMax };
    Board board(30, 20);
    toolkit::Painter painter = board.Painter(&huge);
    painter.FocusRect(RECT { kMin, 2, kMax, 18 });
    painter.FocusRect(huge);
    painter.RaisedFrame(huge);
    painter.DrawText(huge, "&Huge", { SysColor::WindowText, HAlign::Center, VAlign::Center });
    painter.DrawText(RECT { kMax - 10, kMax - 10, kMax, kMax }, "far away");
    painter.DrawText(RECT { kMin, kMin, kMin + 10, kMin + 10 }, "far away");
    // The focus rectangle's top and bottom rows crossed the bitmap; the rest is untouched.
    EXPECT_EQ(board.At(0, 2) == 0 || board.At(1, 2) == 0, true);
    EXPECT_EQ(board.At(5, 10), 0x00FF00u);
    // A painter on something that is not a memory DC draws nothing and does not fail.
    toolkit::Painter nowhere(0, huge, kFont);
    nowhere.FillRect(huge, SysColor::Window);
    nowhere.FocusRect(huge);
    nowhere.DrawText(huge, "text");
}

TEST_F(PainterTest, FramesPixelByPixel)
{
    constexpr COLORREF G = 0x00FF00; // untouched
    constexpr COLORREF W = 0xFFFFFF, K = 0x000000, S = 0x808080, L = 0xDFDFDF;
    const struct {
        const char* what;
        int kind; // 0 raised, 1 sunken, 2 button, 3 default button, 4 pressed button
        int x, y;
        COLORREF expect;
    } cases[] = {
        { "raised outer top-left", 0, 0, 0, L },
        { "raised outer top", 0, 5, 0, L },
        { "raised outer top-right corner", 0, 9, 0, K },
        { "raised outer bottom-left corner", 0, 0, 9, K },
        { "raised inner top-left", 0, 1, 1, W },
        { "raised inner bottom-right", 0, 8, 8, S },
        { "raised inside", 0, 2, 2, G },
        { "sunken outer top-left", 1, 0, 0, S },
        { "sunken outer bottom-right", 1, 9, 9, W },
        { "sunken inner top-left", 1, 1, 1, K },
        { "sunken inner bottom", 1, 4, 8, L },
        { "sunken inside", 1, 7, 7, G },
        { "button outer top-left", 2, 0, 0, W },
        { "button outer bottom-right", 2, 9, 9, K },
        { "button inner top", 2, 4, 1, L },
        { "button inner right", 2, 8, 4, S },
        { "button inside", 2, 2, 2, G },
        { "default frame", 3, 0, 0, K },
        { "default frame bottom", 3, 5, 9, K },
        { "default bevel top-left", 3, 1, 1, W },
        { "default bevel bottom-right", 3, 8, 8, K },
        { "default inner bevel", 3, 7, 7, S },
        { "default inside", 3, 3, 3, G },
        { "pressed frame", 4, 0, 0, K },
        { "pressed shadow top-left", 4, 1, 1, S },
        { "pressed shadow bottom-right", 4, 8, 8, S },
        { "pressed inside", 4, 2, 2, G },
    };
    for (const auto& c : cases) {
        Board board(10, 10, G);
        toolkit::Painter painter = board.Painter();
        RECT inner {};
        switch (c.kind) {
        case 0:
            inner = painter.RaisedFrame(board.all);
            break;
        case 1:
            inner = painter.SunkenFrame(board.all);
            break;
        default:
            inner = painter.ButtonFrame(board.all, c.kind == 4, c.kind == 3);
            break;
        }
        EXPECT_EQ(board.At(c.x, c.y), c.expect) << c.what;
        const int border = c.kind == 3 ? 3 : 2;
        EXPECT_TRUE(SameRect(inner, toolkit::Inset(board.all, c.kind == 4 ? 3 : border))) << c.what;
    }
}

TEST_F(PainterTest, FocusRectIsDottedAndRunsRoundTheCorners)
{
    Board board(9, 6, 0xFFFFFF);
    board.Painter().FocusRect(board.all);
    const char* expect[] = {
        "#.#.#.#.#",
        ".       .",
        "#       #",
        ".       .",
        "#       #",
        ".#.#.#.#.",
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const char e = expect[y][x];
            EXPECT_EQ(board.At(x, y), e == '#' ? 0u : 0xFFFFFFu) << x << "," << y;
        }
    // In a colour of its own, on a clip that cuts it.
    Board cut(9, 6, 0xFFFFFF);
    const RECT clip { 0, 0, 4, 6 };
    cut.Painter(&clip).FocusRect(cut.all, SysColor::Highlight);
    EXPECT_EQ(cut.At(2, 0), RGB(0, 0, 0x80));
    EXPECT_EQ(cut.At(4, 0), 0xFFFFFFu);
    EXPECT_EQ(cut.At(8, 0), 0xFFFFFFu);
}

TEST_F(PainterTest, MeasureTextMatchesTheLayout)
{
    Board board(10, 10);
    const toolkit::Painter painter = board.Painter();
    const int lineHeight = painter.LineHeight();
    const toolkit::TextExtent one = painter.MeasureText("&Draw Speed:");
    EXPECT_EQ(one.width, text::MeasureText(kFont, "Draw Speed:"));
    EXPECT_EQ(one.height, lineHeight);
    const toolkit::TextExtent three = painter.MeasureText("a\r\n\r\nlonger line", 0);
    EXPECT_EQ(three.width, text::MeasureText(kFont, "longer line"));
    EXPECT_EQ(three.height, 3 * lineHeight);
    const toolkit::TextExtent wrapped
        = painter.MeasureText("alpha beta", text::MeasureText(kFont, "alpha"));
    EXPECT_EQ(wrapped.height, 2 * lineHeight);
    EXPECT_EQ(painter.MeasureText("").height, 0);
}

// Disabled text is embossed: every pixel of the enabled text's ink is grey text (#808080) in
// the disabled one, and the white highlight lies one pixel down and right of it wherever the
// grey copy leaves it showing; nothing else changes.
TEST_F(PainterTest, DisabledTextIsEmbossed)
{
    const RECT box { 4, 4, 76, 24 };
    const toolkit::TextStyle style { SysColor::ButtonText, HAlign::Center, VAlign::Center, false };
    Board enabled(80, 28, 0xC0C0C0), disabled(80, 28, 0xC0C0C0);
    enabled.Painter().DrawControlText(box, "&Cancel", style, true);
    disabled.Painter().DrawControlText(box, "&Cancel", style, false);
    const Pixels e = enabled.surface.Read(), d = disabled.surface.Read();
    int greys = 0, whites = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool ink = e.At(x, y) == 0x000000;
            const bool inkUpLeft = x > 0 && y > 0 && e.At(x - 1, y - 1) == 0x000000;
            if (ink) {
                EXPECT_EQ(d.At(x, y), 0x808080u) << x << "," << y;
                ++greys;
            } else if (inkUpLeft) {
                EXPECT_EQ(d.At(x, y), 0xFFFFFFu) << x << "," << y;
                ++whites;
            } else {
                EXPECT_EQ(d.At(x, y), 0xC0C0C0u) << x << "," << y;
            }
            // Enabled text is the classic black, one bit at 96 DPI.
            EXPECT_TRUE(e.At(x, y) == 0 || e.At(x, y) == 0xC0C0C0u) << x << "," << y;
        }
    EXPECT_GT(greys, 40);
    EXPECT_GT(whites, 20);
}

// The spin button's arrow: 7 x 4 at 96 DPI, 2n - 1 by n above, centred, never larger than
// its room; disabled, embossed like text.
TEST_F(PainterTest, ArrowGlyphsGrowWithTheResolution)
{
    const struct {
        int dpi;
        int width, height;
    } cases[] = { { 96, 7, 4 }, { 120, 9, 5 }, { 144, 11, 6 }, { 180, 15, 8 } };
    for (const auto& c : cases) {
        for (const bool up : { true, false }) {
            Board board(40, 30, 0xC0C0C0);
            toolkit::Painter(board.surface.dc(), board.all, text::Font { 8.0f, c.dpi })
                .ArrowGlyph(RECT { 5, 5, 35, 25 }, up, true);
            const Pixels p = board.surface.Read();
            const RECT ink = Ink(p, 0xC0C0C0);
            EXPECT_EQ(ink.right - ink.left, c.width) << c.dpi;
            EXPECT_EQ(ink.bottom - ink.top, c.height) << c.dpi;
            // Centred: as much room on either side, to a pixel.
            EXPECT_NEAR(ink.left - 5, 35 - ink.right, 1) << c.dpi;
            EXPECT_NEAR(ink.top - 5, 25 - ink.bottom, 1) << c.dpi;
            // The tip is one pixel, at the top for the up arrow; the base is the full width.
            const int tipRow = up ? ink.top : ink.bottom - 1;
            const int baseRow = up ? ink.bottom - 1 : ink.top;
            int tip = 0, base = 0;
            for (int x = 0; x < 40; ++x) {
                tip += p.At(x, tipRow) == 0;
                base += p.At(x, baseRow) == 0;
            }
            EXPECT_EQ(tip, 1) << c.dpi;
            EXPECT_EQ(base, c.width) << c.dpi;
        }
    }
    // A room too small: the arrow shrinks to what fits.
    Board small(20, 20, 0xC0C0C0);
    toolkit::Painter(small.surface.dc(), small.all, text::Font { 8.0f, 144 })
        .ArrowGlyph(RECT { 2, 2, 9, 5 }, true, true);
    const RECT ink = Ink(small.surface.Read(), 0xC0C0C0);
    EXPECT_LE(ink.right - ink.left, 7);
    EXPECT_LE(ink.bottom - ink.top, 3);
    EXPECT_GE(ink.left, 2);
    // Disabled: grey with the white copy one pixel down and right.
    Board off(20, 20, 0xC0C0C0);
    toolkit::Painter(off.surface.dc(), off.all, kFont)
        .ArrowGlyph(RECT { 0, 0, 13, 10 }, true, false);
    const Pixels p = off.surface.Read();
    const RECT grey = Ink(p, 0xC0C0C0);
    EXPECT_EQ(p.At(grey.left + 3, grey.top), 0x808080u); // the tip
    EXPECT_EQ(p.At(grey.left, grey.top + 3), 0x808080u); // the base
    // The highlight shows below the base, one pixel to the right.
    EXPECT_EQ(p.At(grey.left, grey.top + 4), 0xC0C0C0u);
    EXPECT_EQ(p.At(grey.left + 1, grey.top + 4), 0xFFFFFFu);
    EXPECT_EQ(p.At(grey.left + 7, grey.top + 4), 0xFFFFFFu);
    EXPECT_EQ(grey.right - grey.left, 8); // 7 and the highlight's column
    EXPECT_EQ(grey.bottom - grey.top, 5);
}

// The caption bar: the caption colour to its edges, the caption in bold white after a margin,
// centred vertically.
TEST_F(PainterTest, ActiveCaptionIsBoldWhiteOnTheCaptionColour)
{
    Board bar(200, 18, 0xC0C0C0), regular(200, 18, 0x800000);
    bar.Painter().ActiveCaption(bar.all, "Screen Saver Password");
    regular.Painter().DrawText(toolkit::Painter::CaptionTextRect(kFont, regular.all),
        "Screen Saver Password", { SysColor::CaptionText, HAlign::Left, VAlign::Center, false });
    const Pixels b = bar.surface.Read(), r = regular.surface.Read();
    for (int x = 0; x < 200; ++x) {
        EXPECT_EQ(b.At(x, 0), 0x000080u) << x; // RGB of the navy caption colour
        EXPECT_EQ(b.At(x, 17), 0x000080u) << x;
    }
    int boldInk = 0, regularInk = 0;
    for (std::uint32_t v : b.v)
        boldInk += v == 0xFFFFFF;
    for (std::uint32_t v : r.v)
        regularInk += v == 0xFFFFFF;
    EXPECT_GT(boldInk, regularInk * 11 / 10);
    const RECT ink = Ink(b, 0x000080);
    // The margin at 96 DPI (3 pixels) and the first letter's own side bearing.
    EXPECT_GE(ink.left, 3);
    EXPECT_LE(ink.left, 5);
    EXPECT_NEAR(ink.top, 18 - ink.bottom, 2);
}

} // namespace

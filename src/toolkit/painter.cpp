// painter.cpp: the painter's primitives over the raster's fills and blends and the text
// module. Every primitive clips to the painter's clip rectangle first.
#include "toolkit/painter.h"

#include "platform/gdi.h"
#include "toolkit/screen.h"
#include "toolkit/text_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit {
namespace {

using win32::LONG;
using win32::RECT;

// Alternating full and empty coverage, for dotted lines: element i is full when i is even.
const std::uint8_t* Dots(int length)
{
    static std::vector<std::uint8_t> dots;
    if (int(dots.size()) < length + 1) {
        dots.resize(std::size_t(length) + 1);
        for (std::size_t i = 0; i < dots.size(); ++i)
            dots[i] = i % 2 ? 0 : 255;
    }
    return dots.data();
}

} // namespace

Caption ParseCaption(std::string_view caption)
{
    Caption out;
    out.text.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&' || i + 1 == caption.size()) {
            out.text += caption[i];
            continue;
        }
        ++i; // the mark goes; what follows it stays
        if (caption[i] != '&' && out.keyPos == std::string::npos)
            out.keyPos = out.text.size();
        out.text += caption[i];
    }
    return out;
}

platform::text::Font UiFont(bool bold)
{
    // Screen keeps twips per pixel whole and at least 1; beyond 60 twips (24 DPI) text would
    // be too small to read anyway.
    const double tpp = std::clamp<double>(Screen::TwipsPerPixelX(), 1.5, 60.0);
    return { platform::text::kDefaultPoints, int(std::lround(1440.0 / tpp)), bold };
}

int ScaledPixels(const platform::text::Font& font, int pixelsAt96)
{
    if (pixelsAt96 <= 0)
        return 0;
    return std::max(1, int(std::lround(double(pixelsAt96) * font.dpi / 96.0)));
}

namespace {

// A caption laid out in its rectangle as DrawText sets it: the text without its access-key
// marks, and each line with its pen position (64 bits: a rectangle may span the whole 32-bit
// range).
struct PlacedLine {
    std::int64_t x = 0;
    std::int64_t y = 0; // top of the line box
    TextLine line;
};
struct Placed {
    Caption parsed;
    std::vector<PlacedLine> lines;
};

Placed PlaceCaption(const platform::text::Font& font, const RECT& rect, std::string_view caption,
    const TextStyle& style)
{
    Placed placed;
    placed.parsed = style.accessKeys ? ParseCaption(caption) : Caption { std::string(caption) };
    const std::int64_t boxWidth = std::int64_t(rect.right) - rect.left;
    const std::int64_t boxHeight = std::int64_t(rect.bottom) - rect.top;
    const int wrapWidth = style.wrap ? int(std::clamp<std::int64_t>(boxWidth, 1, 1 << 30)) : 0;
    const std::vector<TextLine> lines = LayoutLines(font, placed.parsed.text, wrapWidth);
    const int lineHeight = platform::text::GetMetrics(font).lineHeight;
    const std::int64_t total = std::int64_t(lines.size()) * lineHeight;
    std::int64_t y = rect.top;
    if (style.valign == VAlign::Center && total < boxHeight)
        y += (boxHeight - total) / 2;
    for (const TextLine& line : lines) {
        std::int64_t x = rect.left;
        if (style.align == HAlign::Center)
            x += (boxWidth - line.width) / 2;
        else if (style.align == HAlign::Right)
            x = std::int64_t(rect.right) - line.width;
        // A first letter whose ink reaches left of the pen (a "T" at some sizes) would lose
        // its first column to the rectangle's edge: the line moves right by as much.
        if (line.end > line.begin) {
            const std::string_view text = placed.parsed.text;
            const std::size_t first = platform::text::NextChar(text, line.begin) - line.begin;
            const win32::RECT ink = platform::text::InkBounds(font, text.substr(line.begin, first));
            if (ink.left < ink.right && x + ink.left < rect.left)
                x = std::int64_t(rect.left) - ink.left;
        }
        placed.lines.push_back({ x, y, line });
        y += lineHeight;
    }
    return placed;
}

// The access key's underline on a line set with its pen at (x, y); empty when the key is not
// on that line.
RECT Underline(
    const platform::text::Font& font, const Placed& placed, const PlacedLine& at, int x, int y)
{
    const std::size_t keyPos = placed.parsed.keyPos;
    if (keyPos < at.line.begin || keyPos >= at.line.end)
        return { 0, 0, 0, 0 };
    const std::string_view piece
        = std::string_view(placed.parsed.text).substr(at.line.begin, at.line.end - at.line.begin);
    const platform::text::Metrics metrics = platform::text::GetMetrics(font);
    const std::size_t key = keyPos - at.line.begin;
    const std::size_t after = platform::text::NextChar(piece, key);
    const int x0 = x + platform::text::MeasureText(font, piece.substr(0, key));
    const int x1 = x + platform::text::MeasureText(font, piece.substr(0, after));
    const int top = y + metrics.ascent + metrics.underlineOffset;
    return { x0, top, std::max(x1, x0 + 1), top + metrics.underlineThickness };
}

} // namespace

RECT TextInk(const platform::text::Font& font, const RECT& rect, std::string_view caption,
    const TextStyle& style)
{
    const Placed placed = PlaceCaption(font, rect, caption, style);
    RECT ink { 0, 0, 0, 0 };
    for (const PlacedLine& at : placed.lines) {
        // Positions far outside 32 bits only come with rectangles no control has.
        const int x = int(std::clamp<std::int64_t>(at.x, INT32_MIN / 2, INT32_MAX / 2));
        const int y = int(std::clamp<std::int64_t>(at.y, INT32_MIN / 2, INT32_MAX / 2));
        const std::string_view piece = std::string_view(placed.parsed.text)
                                           .substr(at.line.begin, at.line.end - at.line.begin);
        RECT glyphs = platform::text::InkBounds(font, piece);
        if (!IsEmpty(glyphs))
            glyphs = { glyphs.left + x, glyphs.top + y, glyphs.right + x, glyphs.bottom + y };
        ink = Union(ink, Union(glyphs, Underline(font, placed, at, x, y)));
    }
    return ink;
}

Painter::Painter(win32::HDC hdc, const RECT& clip, platform::text::Font font)
    : m_hdc(hdc)
    , m_clip(clip)
    , m_font(font)
{
    // The clip never reaches past the bitmap, so every length below fits its buffers.
    platform::gdi::BitmapInfo info;
    if (platform::gdi::GetBitmapInfo(platform::gdi::SelectedBitmap(hdc), &info))
        m_clip = Intersect(m_clip, RECT { 0, 0, info.width, info.height });
    else
        m_clip = RECT { 0, 0, 0, 0 };
}

void Painter::Fill(const RECT& rect, win32::COLORREF color)
{
    const RECT r = Intersect(rect, m_clip);
    if (!IsEmpty(r))
        platform::gdi::FillSolidRect(m_hdc, r, color);
}

void Painter::FillRect(const RECT& rect, std::uint32_t color) { Fill(rect, ResolveColor(color)); }

void Painter::Bevel(const RECT& r, std::uint32_t topLeft, std::uint32_t bottomRight)
{
    if (IsEmpty(r))
        return;
    const win32::COLORREF tl = ResolveColor(topLeft), br = ResolveColor(bottomRight);
    Fill({ r.left, r.top, r.right - 1, r.top + 1 }, tl);
    Fill({ r.left, r.top + 1, r.left + 1, r.bottom - 1 }, tl);
    Fill({ r.left, r.bottom - 1, r.right, r.bottom }, br);
    Fill({ r.right - 1, r.top, r.right, r.bottom - 1 }, br);
}

void Painter::FrameRect(const RECT& rect, std::uint32_t color) { Bevel(rect, color, color); }

RECT Painter::RaisedFrame(const RECT& rect)
{
    Bevel(rect, SysColor::Light3D, SysColor::DarkShadow3D);
    Bevel(Inset(rect, 1), SysColor::ButtonHighlight, SysColor::ButtonShadow);
    return Inset(rect, 2);
}

RECT Painter::SunkenFrame(const RECT& rect)
{
    Bevel(rect, SysColor::ButtonShadow, SysColor::ButtonHighlight);
    Bevel(Inset(rect, 1), SysColor::DarkShadow3D, SysColor::Light3D);
    return Inset(rect, 2);
}

RECT Painter::ButtonFrame(const RECT& rect, bool pressed, bool isDefault)
{
    RECT r = rect;
    if (isDefault || pressed) {
        FrameRect(r, SysColor::WindowFrame);
        r = Inset(r, 1);
    }
    if (pressed) {
        FrameRect(r, SysColor::ButtonShadow);
        return Inset(r, 2);
    }
    Bevel(r, SysColor::ButtonHighlight, SysColor::DarkShadow3D);
    Bevel(Inset(r, 1), SysColor::Light3D, SysColor::ButtonShadow);
    return Inset(r, 2);
}

void Painter::FocusRect(const RECT& r, std::uint32_t color)
{
    if (IsEmpty(r))
        return;
    const win32::COLORREF c = ResolveColor(color);
    // Pixel (x, y) of the outline is set when (x - left) + (y - top) is even, so the dots
    // run on round the corners. Only the part inside the clip is drawn, so the pattern is
    // never longer than the clip.
    const auto row = [&](LONG y) {
        const LONG x0 = std::max(r.left, m_clip.left), x1 = std::min(r.right, m_clip.right);
        if (x0 >= x1 || y < m_clip.top || y >= m_clip.bottom)
            return;
        const int phase = int((std::int64_t(x0) - r.left + y - r.top) & 1);
        platform::gdi::BlendCoverage(
            m_hdc, x0, y, Dots(x1 - x0) + phase, x1 - x0, 1, 0, c, nullptr);
    };
    const auto column = [&](LONG x) {
        const LONG y0 = std::max(r.top, m_clip.top), y1 = std::min(r.bottom, m_clip.bottom);
        if (y0 >= y1 || x < m_clip.left || x >= m_clip.right)
            return;
        const int phase = int((std::int64_t(x) - r.left + y0 - r.top) & 1);
        platform::gdi::BlendCoverage(
            m_hdc, x, y0, Dots(y1 - y0) + phase, 1, y1 - y0, 1, c, nullptr);
    };
    row(r.top);
    row(r.bottom - 1);
    column(r.left);
    column(r.right - 1);
}

int Painter::LineHeight() const { return platform::text::GetMetrics(m_font).lineHeight; }

TextExtent Painter::MeasureText(std::string_view caption, int wrapWidth, bool accessKeys) const
{
    const Caption parsed = accessKeys ? ParseCaption(caption) : Caption { std::string(caption) };
    const std::vector<TextLine> lines = LayoutLines(m_font, parsed.text, wrapWidth);
    TextExtent extent;
    for (const TextLine& line : lines)
        extent.width = std::max(extent.width, line.width);
    extent.height = int(lines.size()) * LineHeight();
    return extent;
}

void Painter::DrawText(const RECT& rect, std::string_view caption, const TextStyle& style)
{
    const RECT clip = Intersect(rect, m_clip);
    if (IsEmpty(clip))
        return;
    const Placed placed = PlaceCaption(m_font, rect, caption, style);
    const std::string_view text = placed.parsed.text;
    const int lineHeight = platform::text::GetMetrics(m_font).lineHeight;
    const win32::COLORREF color = ResolveColor(style.color);
    for (const PlacedLine& at : placed.lines) {
        if (at.y >= clip.bottom)
            break;
        // A line that cannot reach the clip (a line height of slack for overhanging ink) is
        // skipped; the rest lie near the clip, so their positions fit in 32 bits.
        const int slack = lineHeight;
        if (at.x - slack >= clip.right || at.x + at.line.width + slack <= clip.left
            || at.y + lineHeight <= clip.top)
            continue;
        const int lineX = int(at.x), lineY = int(at.y);
        const std::string_view piece = text.substr(at.line.begin, at.line.end - at.line.begin);
        platform::text::DrawText(m_hdc, m_font, lineX, lineY, piece, color, clip);
        const RECT r = Intersect(Underline(m_font, placed, at, lineX, lineY), clip);
        if (!IsEmpty(r))
            platform::gdi::FillSolidRect(m_hdc, r, color);
    }
}

void Painter::DrawControlText(
    const RECT& rect, std::string_view caption, const TextStyle& style, bool enabled)
{
    if (enabled) {
        DrawText(rect, caption, style);
        return;
    }
    TextStyle emboss = style;
    emboss.color = SysColor::ButtonHighlight;
    // The highlight's copy may reach one pixel past the rectangle, as the classic look has it.
    const RECT saved = m_clip;
    m_clip = Intersect(m_clip, RECT { rect.left, rect.top, rect.right + 1, rect.bottom + 1 });
    DrawText({ rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1 }, caption, emboss);
    m_clip = saved;
    emboss.color = SysColor::GrayText;
    DrawText(rect, caption, emboss);
}

void Painter::ArrowGlyph(const RECT& rect, bool up, bool enabled)
{
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    // n rows, the widest 2n - 1 pixels: 4 at 96 DPI, in proportion above; as many as fit.
    int rows = ScaledPixels(m_font, 4);
    rows = std::min({ rows, h, (w + 1) / 2 });
    if (rows < 1)
        return;
    const int cx = rect.left + (w - 1) / 2; // the tip's column
    const int top = rect.top + (h - rows) / 2;
    const auto triangle = [&](int dx, int dy, std::uint32_t color) {
        for (int row = 0; row < rows; ++row) {
            const int reach = up ? row : rows - 1 - row;
            FillRect({ cx - reach + dx, top + row + dy, cx + reach + 1 + dx, top + row + 1 + dy },
                color);
        }
    };
    if (!enabled)
        triangle(1, 1, SysColor::ButtonHighlight);
    triangle(0, 0, enabled ? SysColor::ButtonText : SysColor::GrayText);
}

RECT Painter::CaptionTextRect(const platform::text::Font& font, const RECT& rect)
{
    const int margin = ScaledPixels(font, 3);
    return { rect.left + margin, rect.top, rect.right - margin, rect.bottom };
}

void Painter::ActiveCaption(const RECT& rect, std::string_view caption)
{
    FillRect(rect, SysColor::ActiveCaption);
    platform::text::Font bold = m_font;
    bold.bold = true;
    const platform::text::Font saved = m_font;
    m_font = bold;
    DrawText(CaptionTextRect(bold, rect), caption,
        { SysColor::CaptionText, HAlign::Left, VAlign::Center, false, false });
    m_font = saved;
}

} // namespace toolkit

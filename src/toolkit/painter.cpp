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

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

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

RECT Intersect(const RECT& rect, const RECT& other)
{
    return { std::max(rect.left, other.left), std::max(rect.top, other.top),
        std::min(rect.right, other.right), std::min(rect.bottom, other.bottom) };
}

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

platform::text::Font UiFont()
{
    double dpi = Screen::Dpi();
    if (!(dpi >= 24.0 && dpi <= 960.0))
        dpi = 96.0;
    return { platform::text::kDefaultPoints, int(std::lround(dpi)) };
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
    if (!Empty(r))
        platform::gdi::FillSolidRect(m_hdc, r, color);
}

void Painter::FillRect(const RECT& rect, std::uint32_t color) { Fill(rect, ResolveColor(color)); }

void Painter::Bevel(const RECT& r, std::uint32_t topLeft, std::uint32_t bottomRight)
{
    if (Empty(r))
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
    if (Empty(r))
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
    if (Empty(clip))
        return;
    const Caption parsed
        = style.accessKeys ? ParseCaption(caption) : Caption { std::string(caption) };
    const std::string_view text = parsed.text;
    // Widths and offsets in 64 bits: a rectangle may span the whole 32-bit range.
    const std::int64_t boxWidth = std::int64_t(rect.right) - rect.left;
    const std::int64_t boxHeight = std::int64_t(rect.bottom) - rect.top;
    const int wrapWidth = style.wrap ? int(std::clamp<std::int64_t>(boxWidth, 1, 1 << 30)) : 0;
    const std::vector<TextLine> lines = LayoutLines(m_font, text, wrapWidth);
    const platform::text::Metrics metrics = platform::text::GetMetrics(m_font);
    const win32::COLORREF color = ResolveColor(style.color);

    const std::int64_t total = std::int64_t(lines.size()) * metrics.lineHeight;
    std::int64_t y = rect.top;
    if (style.valign == VAlign::Center && total < boxHeight)
        y += (boxHeight - total) / 2;
    for (const TextLine& line : lines) {
        if (y >= clip.bottom)
            break;
        std::int64_t x = rect.left;
        if (style.align == HAlign::Center)
            x += (boxWidth - line.width) / 2;
        else if (style.align == HAlign::Right)
            x = std::int64_t(rect.right) - line.width;
        // A line that cannot reach the clip (a line height of slack for overhanging ink) is
        // skipped; the rest lie near the clip, so their positions fit in 32 bits.
        const int slack = metrics.lineHeight;
        if (x - slack >= clip.right || x + line.width + slack <= clip.left
            || y + metrics.lineHeight <= clip.top) {
            y += metrics.lineHeight;
            continue;
        }
        const int lineX = int(x), lineY = int(y);
        const std::string_view piece = text.substr(line.begin, line.end - line.begin);
        platform::text::DrawText(m_hdc, m_font, lineX, lineY, piece, color, clip);
        if (parsed.keyPos >= line.begin && parsed.keyPos < line.end) {
            // The access key: underlined across its advance.
            const std::size_t key = parsed.keyPos - line.begin;
            const std::size_t after = platform::text::NextChar(piece, key);
            const int x0 = lineX + platform::text::MeasureText(m_font, piece.substr(0, key));
            const int x1 = lineX + platform::text::MeasureText(m_font, piece.substr(0, after));
            const int top = lineY + metrics.ascent + metrics.underlineOffset;
            const RECT underline { x0, top, std::max(x1, x0 + 1),
                top + metrics.underlineThickness };
            const RECT r = Intersect(underline, clip);
            if (!Empty(r))
                platform::gdi::FillSolidRect(m_hdc, r, color);
        }
        y += metrics.lineHeight;
    }
}

} // namespace toolkit

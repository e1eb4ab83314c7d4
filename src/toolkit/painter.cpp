// painter.cpp: the painter's primitives over the raster's fills and blends and the text
// module. Every primitive clips to the painter's clip rectangle first.
#include "toolkit/painter.h"

#include "platform/backend.h"
#include "platform/gdi.h"
#include "toolkit/text_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit {
namespace {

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
    double dpi = platform::HasBackend() ? platform::Backend().Dpi() : 96.0;
    if (!(dpi >= 24.0 && dpi <= 960.0))
        dpi = 96.0;
    return { platform::text::kDefaultPoints, int(std::lround(dpi)) };
}

Painter::Painter(win32::HDC hdc, const RECT& clip, platform::text::Font font)
    : m_hdc(hdc)
    , m_clip(clip)
    , m_font(font)
{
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
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    const win32::COLORREF c = ResolveColor(color);
    const std::uint8_t* dots = Dots(std::max(w, h));
    // Pixel (x, y) of the outline is set when (x - left) + (y - top) is even, so the dots
    // run on round the corners.
    const auto phase = [](int offset) { return offset % 2; };
    platform::gdi::BlendCoverage(m_hdc, r.left, r.top, dots, w, 1, 0, c, &m_clip);
    platform::gdi::BlendCoverage(
        m_hdc, r.left, r.bottom - 1, dots + phase(h - 1), w, 1, 0, c, &m_clip);
    platform::gdi::BlendCoverage(m_hdc, r.left, r.top, dots, 1, h, 1, c, &m_clip);
    platform::gdi::BlendCoverage(
        m_hdc, r.right - 1, r.top, dots + phase(w - 1), 1, h, 1, c, &m_clip);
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
    const int wrapWidth = style.wrap ? std::max(1, int(rect.right - rect.left)) : 0;
    const std::vector<TextLine> lines = LayoutLines(m_font, text, wrapWidth);
    const platform::text::Metrics metrics = platform::text::GetMetrics(m_font);
    const win32::COLORREF color = ResolveColor(style.color);

    const int total = int(lines.size()) * metrics.lineHeight;
    int y = rect.top;
    if (style.valign == VAlign::Center && total < rect.bottom - rect.top)
        y += (rect.bottom - rect.top - total) / 2;
    for (const TextLine& line : lines) {
        if (y >= clip.bottom)
            break;
        int x = rect.left;
        if (style.align == HAlign::Center)
            x += (rect.right - rect.left - line.width) / 2;
        else if (style.align == HAlign::Right)
            x = rect.right - line.width;
        if (y + metrics.lineHeight > clip.top) {
            const std::string_view piece = text.substr(line.begin, line.end - line.begin);
            platform::text::DrawText(m_hdc, m_font, x, y, piece, color, clip);
            if (parsed.keyPos >= line.begin && parsed.keyPos < line.end) {
                // The access key: underlined across its advance.
                const std::size_t key = parsed.keyPos - line.begin;
                const std::size_t after = platform::text::NextChar(piece, key);
                const int x0 = x + platform::text::MeasureText(m_font, piece.substr(0, key));
                const int x1 = x + platform::text::MeasureText(m_font, piece.substr(0, after));
                const int top = y + metrics.ascent + metrics.underlineOffset;
                const RECT underline { x0, top, std::max(x1, x0 + 1),
                    top + metrics.underlineThickness };
                const RECT r = Intersect(underline, clip);
                if (!Empty(r))
                    platform::gdi::FillSolidRect(m_hdc, r, color);
            }
        }
        y += metrics.lineHeight;
    }
}

} // namespace toolkit

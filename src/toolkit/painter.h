// painter.h: what controls paint themselves with: filled rectangles, one-pixel outlines, the
// classic two-pixel 3D bevels (raised, sunken, push buttons), the dotted focus rectangle,
// aligned, clipped, word-wrapped text with an underlined access key, the embossed text and
// arrow glyphs of disabled controls, and the active caption bar.
//
// A Painter draws into a DC (a form's persistent image) and never outside its clip
// rectangle. Rectangles are half-open, in the DC's pixels. Colours are plain COLORREFs or
// system colours (palette.h); every primitive resolves them itself. Text is UTF-8 (see
// platform/text.h) in the user-interface font: 8 points at the resolution of the twips grid
// the dialogs are laid out on (UiFont), so text and controls grow together.
//
// From a control's paint handler:
//     void Paint(PaintContext& pc) override
//     {
//         toolkit::Painter painter(pc.hdc, pc.clip);
//         painter.FillRect(pc.bounds, toolkit::SysColor::ButtonFace);
//         const win32::RECT face = painter.ButtonFrame(pc.bounds, pressed, isDefault);
//         painter.DrawControlText(face, "&Test", { toolkit::SysColor::ButtonText,
//             toolkit::HAlign::Center, toolkit::VAlign::Center }, Enabled());
//         if (focused)
//             painter.FocusRect(toolkit::Inset(face, 2));
//     }
#pragma once

#include "platform/rect.h"
#include "platform/text.h"
#include "platform/win32.h"
#include "toolkit/palette.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Center };

// How DrawText sets a caption.
struct TextStyle {
    std::uint32_t color = SysColor::WindowText;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    // Break lines at spaces to fit the rectangle's width (a word wider than the rectangle is
    // broken between characters). CR LF, a lone CR or a lone LF always break a line.
    bool wrap = true;
    // "&D" draws D underlined (the access key), "&&" draws one "&".
    bool accessKeys = true;
};

// A caption with its access-key marks taken out.
struct Caption {
    std::string text;
    // Byte offset in `text` of the underlined character; npos when there is none. The
    // first single "&" names it; later ones are dropped.
    std::size_t keyPos = std::string::npos;
};
Caption ParseCaption(std::string_view caption);

// Width and height in pixels of laid-out text.
struct TextExtent {
    int width = 0;
    int height = 0;
};

// The user-interface font: 8 points at the resolution of the twips grid, 1440 / twips per
// pixel (96, 120 and 144 DPI as they are; 180 at 192 DPI, whose pixel is 8 whole twips), so
// that a point of text is as many pixels as 20 twips of a control. Bold for captions.
platform::text::Font UiFont(bool bold = false);

// Pixels at the font's resolution for a length of pixels at 96 DPI (frames and gaps that grow
// with the text), rounded, at least 1 for a positive length.
int ScaledPixels(const platform::text::Font& font, int pixelsAt96);

// `rect` shrunk by d pixels on every side (grown for negative d).
constexpr win32::RECT Inset(const win32::RECT& rect, int d)
{
    return { rect.left + d, rect.top + d, rect.right - d, rect.bottom - d };
}

// Where a pressed face's content goes: one pixel down and right.
constexpr win32::RECT PressedShift(const win32::RECT& rect)
{
    return { rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1 };
}

// The rectangles of platform/rect.h, as the toolkit's own.
using platform::Intersect;
using platform::IsEmpty;
using platform::Union;

// The box the glyphs (and the access key's underline) of `caption` cover when DrawText sets
// it in rect with `style`, before any clipping; (0, 0, 0, 0) when nothing would be drawn.
// Text fits its control when this lies within the rectangle it is set in.
win32::RECT TextInk(const platform::text::Font& font, const win32::RECT& rect,
    std::string_view caption, const TextStyle& style);

class Painter {
public:
    // Draws into the bitmap of a memory DC, within clip ∩ the bitmap (nothing at all for a
    // handle that is not a memory DC).
    Painter(win32::HDC hdc, const win32::RECT& clip, platform::text::Font font = UiFont());

    win32::HDC hdc() const { return m_hdc; }
    const win32::RECT& clip() const { return m_clip; }
    const platform::text::Font& font() const { return m_font; }

    // Fills rect.
    void FillRect(const win32::RECT& rect, std::uint32_t color);
    // A one-pixel outline along the inside of rect.
    void FrameRect(const win32::RECT& rect, std::uint32_t color);
    // One-pixel bevel along the inside of rect: `topLeft` on the top and left edges,
    // `bottomRight` on the bottom and right ones (which own the two far corners).
    void Bevel(const win32::RECT& rect, std::uint32_t topLeft, std::uint32_t bottomRight);

    // Two-pixel 3D frames along the inside of rect; each returns the rectangle inside it.
    // Raised (a panel standing out): 3D light and dark shadow outside, button highlight and
    // shadow inside.
    win32::RECT RaisedFrame(const win32::RECT& rect);
    // Sunken (a bordered label, a picture box): shadow and highlight outside, dark shadow
    // and 3D light inside.
    win32::RECT SunkenFrame(const win32::RECT& rect);
    // A push button: button highlight and dark shadow outside, 3D light and shadow inside.
    // The default button (isDefault) has a one-pixel dark frame around that, so its frame
    // is three pixels; a pressed button is flat: the dark frame and a shadow line. The
    // button's face is left alone: fill it first. A pressed button's caption is drawn one
    // pixel down and right of the returned rectangle's centre, as the caller does it.
    win32::RECT ButtonFrame(const win32::RECT& rect, bool pressed, bool isDefault);

    // A dotted one-pixel outline along the inside of rect (every other pixel, starting with
    // the top-left corner), the mark of the control with the focus.
    void FocusRect(const win32::RECT& rect, std::uint32_t color = SysColor::WindowText);

    // Sets `caption` inside rect as the style says, clipped to rect (and the clip). Lines
    // are as high as the font's line height. With VAlign::Center text that is taller than
    // rect starts at its top, so its first lines stay readable.
    void DrawText(const win32::RECT& rect, std::string_view caption, const TextStyle& style = {});
    // A control's caption: DrawText when enabled; else embossed, as disabled text is: the
    // glyphs in the button highlight one pixel down and right, then in grey text in place
    // (style.color is not used then). Every control draws its caption with this.
    void DrawControlText(
        const win32::RECT& rect, std::string_view caption, const TextStyle& style, bool enabled);
    // A solid triangle pointing up or down, centred in rect: 7 pixels wide and 4 high at 96
    // DPI, in proportion above (2n - 1 wide, n high), never larger than rect leaves room
    // for. Disabled, it is embossed as disabled text is.
    void ArrowGlyph(const win32::RECT& rect, bool up, bool enabled);
    // The active caption bar filling rect: the caption colour, and `caption` in bold caption
    // text, left-aligned after a margin and centred vertically. (Painter's font is not used:
    // the bar's text is always UiFont(true) at the painter's resolution.)
    void ActiveCaption(const win32::RECT& rect, std::string_view caption);
    // Where ActiveCaption sets its text within rect, and how (for checking that it fits).
    static win32::RECT CaptionTextRect(const platform::text::Font& font, const win32::RECT& rect);
    // The size DrawText would take with this wrap width (<= 0: no wrapping).
    TextExtent MeasureText(
        std::string_view caption, int wrapWidth = 0, bool accessKeys = true) const;
    int LineHeight() const;

private:
    void Fill(const win32::RECT& rect, win32::COLORREF color);

    win32::HDC m_hdc;
    win32::RECT m_clip;
    platform::text::Font m_font;
};

} // namespace toolkit

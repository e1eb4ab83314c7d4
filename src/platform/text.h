// text.h: the program's text: one sans-serif face in a regular and a bold weight, found once
// through fontconfig (DejaVu Sans Condensed where it is installed, else what fontconfig gives
// for "sans-serif"), drawn by FreeType into a DC's bitmap, with the glyphs cached per size.
//
// When no usable face is found (no fontconfig match, a file FreeType cannot open) the module
// says so once on stderr and draws with a small built-in bitmap font instead (printable
// ASCII; every other character shows as a box), so text is never lost.
//
// Text is UTF-8. A byte that does not begin a valid UTF-8 sequence is read as one Latin-1
// character, so Latin-1 text comes out right too (except for the rare byte runs that also
// form valid UTF-8). Control characters (CR, LF, tab...) take no room and draw nothing:
// these calls measure and draw one line; breaking text into lines is the caller's job (the
// toolkit's painter does it).
//
// Sizes come from the resolution: a font is a size in points at a resolution in dots per
// inch, and its pixel size is points * dpi / 72. The user-interface font is 8 points, the
// size classic dialogs were laid out for; the condensed face is what lets their captions fit
// the widths they were given ("Draw Speed:" in its 930-twip label: 62 of 62 px at 96 DPI, 74
// of 78 at 120, 93 of 93 at 144, where the regular width needs 70 and 102 px).
//
// Glyphs are fully hinted (outlines fitted to the pixel grid across and down). Below 12
// pixels (8 points at 96 DPI) they are drawn in one bit, text colour or nothing, as the
// classic small dialog face is: grey edges at that size only blur the one-pixel stems. From
// 12 pixels on they are grey-scale anti-aliased.
//
// Single-threaded, as the program is.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <string_view>

namespace platform::text {

constexpr float kDefaultPoints = 8.0f;

// Below this pixel size glyphs are one bit a pixel.
constexpr int kOneBitBelowPixels = 12;

struct Font {
    float points = kDefaultPoints;
    int dpi = 96;
    bool bold = false;
};

// Vertical measures of a font, in whole pixels.
struct Metrics {
    int ascent = 0; // baseline to the top of the line box
    int descent = 0; // baseline to its bottom
    int lineHeight = 0; // top of one line to the top of the next, >= ascent + descent
    int underlineOffset = 0; // baseline to the top row of an underline
    int underlineThickness = 1;
};

Metrics GetMetrics(const Font& font);

// Width in pixels of `text` set on one line (advances and kerning).
int MeasureText(const Font& font, std::string_view text);

// The longest start of `text`, in bytes and ending on a character boundary, whose width is
// at most maxWidth (0 when not even the first character fits).
std::size_t FitText(const Font& font, std::string_view text, int maxWidth);

// The box that the glyphs of `text` cover when it is drawn with its pen at x = 0 and its line
// box's top at 0 (left/top may come out negative: ink that overhangs the pen or the line box);
// an empty rectangle (0, 0, 0, 0) for text that draws nothing.
win32::RECT InkBounds(const Font& font, std::string_view text);

// The byte position after the character that starts at `pos` (pos < text.size()).
std::size_t NextChar(std::string_view text, std::size_t pos);

// Draws `text` on one line: its pen starts at x and its line box's top is `top` (the
// baseline is top + ascent). Only pixels inside `clip` (half-open, DC coordinates) and the
// bitmap change. Returns the width drawn, as MeasureText gives it; 0 and nothing drawn for a
// handle that is not a memory DC.
int DrawText(win32::HDC hdc, const Font& font, int x, int top, std::string_view text,
    win32::COLORREF color, const win32::RECT& clip);

// True when text is drawn with the built-in font (looks for the face first if not done yet).
bool UsingFallback();

// Test hook. true: forget the face and the cache, and behave from the next call on as if
// fontconfig found no face (the error line is printed again, once). false: forget again and
// look for the real face on the next call.
void ForceMissingFace(bool missing);

} // namespace platform::text

// panel_shot: draws a sample panel of controls with the toolkit's painter into a memory
// bitmap, headless, and writes it as a 24 bpp BMP: push buttons (the default one with its
// heavier frame, one pressed), a focus mark, a bordered label with centred text in the
// highlight colours, the word-wrapped credits text and the text with an access key.
// Usage: panel_shot OUT.bmp [DPI] [--built-in-font]
// DPI is 96 by default; positions are in twips. --built-in-font draws with the font used when
// no face is found.
#include "platform/bmp.h"
#include "platform/gdi.h"
#include "toolkit/painter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using toolkit::HAlign;
using toolkit::SysColor;
using toolkit::VAlign;
using win32::RECT;

constexpr const char* kCredits = "Cyclonia Screensaver for Cyclonia Theme\r\n\r\n"
                                 "Copyright (c) 2026 Feldane\r\n\r\n"
                                 "Not recommended for pre-Pentium machines.";

struct Twips {
    int tpp; // twips per pixel, whole
    RECT operator()(int left, int top, int width, int height) const
    {
        return { left / tpp, top / tpp, (left + width) / tpp, (top + height) / tpp };
    }
};

void Button(toolkit::Painter& painter, const RECT& r, const char* caption, bool pressed,
    bool isDefault, bool focused)
{
    painter.FillRect(r, SysColor::ButtonFace);
    RECT face = painter.ButtonFrame(r, pressed, isDefault);
    if (pressed)
        face = { face.left + 1, face.top + 1, face.right + 1, face.bottom + 1 };
    painter.DrawText(
        face, caption, { SysColor::ButtonText, HAlign::Center, VAlign::Center, false });
    if (focused)
        painter.FocusRect(toolkit::Inset(face, 1));
}

void Label(toolkit::Painter& painter, const RECT& r, const char* caption, bool border,
    std::uint32_t back, std::uint32_t fore, HAlign align, VAlign valign = VAlign::Top)
{
    painter.FillRect(r, back);
    RECT inner = r;
    if (border)
        inner = painter.SunkenFrame(r);
    painter.FillRect(inner, back);
    if (border)
        inner = toolkit::Inset(inner, 1);
    painter.DrawText(inner, caption, { fore, align, valign, true });
}

void DrawPanel(toolkit::Painter& painter, const Twips& t, const RECT& all)
{
    painter.FillRect(all, SysColor::ButtonFace);
    // The preview: a sunken well with the desktop colour.
    const RECT preview = t(60, 60, 2400, 1800);
    painter.FillRect(painter.SunkenFrame(preview), SysColor::Desktop);

    Button(painter, t(2760, 60, 975, 375), "OK", false, true, false);
    Button(painter, t(2760, 540, 975, 375), "Cancel", false, false, false);
    Button(painter, t(2760, 1020, 975, 375), "&Test", false, false, true);
    Button(painter, t(2760, 1500, 975, 375), "Pressed", true, false, false);

    Label(painter, t(120, 2100, 930, 195), "&Draw Speed:", false, SysColor::ButtonFace,
        SysColor::ButtonText, HAlign::Left);
    Label(painter, t(1140, 2040, 255, 300), "9", true, SysColor::Highlight, SysColor::HighlightText,
        HAlign::Center, VAlign::Center);
    // A spin button: two raised halves.
    const RECT spin = t(1380, 2040, 255, 305);
    const int middle = (spin.top + spin.bottom) / 2;
    painter.FillRect(spin, SysColor::ButtonFace);
    painter.ButtonFrame({ spin.left, spin.top, spin.right, middle }, false, false);
    painter.ButtonFrame({ spin.left, middle, spin.right, spin.bottom }, false, false);
    Label(painter, t(1680, 2100, 555, 195), "(1 - 9)", false, SysColor::ButtonFace,
        SysColor::ButtonText, HAlign::Left);
    Label(painter, t(90, 2520, 3645, 1335), kCredits, true, SysColor::Window, SysColor::WindowText,
        HAlign::Center);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: panel_shot OUT.bmp [DPI] [--built-in-font]\n");
        return 2;
    }
    const int dpi = argc > 2 ? std::atoi(argv[2]) : 96;
    if (dpi < 48 || dpi > 480) {
        std::fprintf(stderr, "panel_shot: DPI %s is not in 48..480\n", argv[2]);
        return 2;
    }
    if (argc > 3 && std::string(argv[3]) == "--built-in-font")
        platform::text::ForceMissingFace(true);
    const Twips t { int(std::lround(1440.0 / dpi)) };
    const RECT all = t(0, 0, 3795, 3915);
    const win32::HDC dc = win32::CreateCompatibleDC(0);
    const win32::HBITMAP bitmap = win32::CreateCompatibleBitmap(0, all.right, all.bottom);
    const win32::HGDIOBJ old = win32::SelectObject(dc, bitmap);
    toolkit::Painter painter(dc, all, { platform::text::kDefaultPoints, dpi });
    DrawPanel(painter, t, all);

    platform::gdi::BitmapInfo info;
    platform::gdi::GetBitmapInfo(bitmap, &info);
    const auto bytes = platform::bmp::Write24(info.width, info.height,
        reinterpret_cast<const std::uint32_t*>(info.bits), info.stride / 4);
    std::string error;
    const bool written = platform::bmp::WriteFile(argv[1], bytes, &error);
    win32::SelectObject(dc, old);
    win32::DeleteObject(bitmap);
    win32::DeleteDC(dc);
    if (!written) {
        std::fprintf(stderr, "panel_shot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

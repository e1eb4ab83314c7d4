// frame.cpp: painting the frame.
#include "toolkit/frame.h"

#include "toolkit/painter.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

Frame::Frame(Form& owner)
    : Control(owner)
{
    SetFocusable(false);
}

int Frame::CaptionIndent()
{
    const float twipsPerPixel = std::max(1.0f, Screen::TwipsPerPixelX());
    return std::max(1, int(std::lround(8 * 15.0f / twipsPerPixel)));
}

win32::RECT Frame::OutlineFor(int width, int height, int lineHeight)
{
    const int top = std::min(std::max(0, lineHeight / 2), std::max(0, height - 2));
    return { 0, top, width, height };
}

void Frame::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    painter.FillRect(pc.bounds, SysColor::ButtonFace);
    const int lineHeight = painter.LineHeight();
    const win32::RECT r = OutlineFor(PixelWidth(), PixelHeight(), lineHeight);
    const win32::RECT outline { pc.bounds.left + r.left, pc.bounds.top + r.top,
        pc.bounds.left + r.right, pc.bounds.top + r.bottom };
    // Etched: a shadow outline with a highlight one a pixel down and right of it.
    painter.FrameRect({ outline.left + 1, outline.top + 1, outline.right, outline.bottom },
        SysColor::ButtonHighlight);
    painter.FrameRect({ outline.left, outline.top, outline.right - 1, outline.bottom - 1 },
        SysColor::ButtonShadow);
    if (Caption().empty())
        return;
    // The caption interrupts the top edge, with a little room either side.
    const int indent = CaptionIndent();
    const TextExtent text = painter.MeasureText(Caption());
    const int right = std::min<int>(pc.bounds.right - indent, pc.bounds.left + indent + text.width);
    const win32::RECT area { pc.bounds.left + indent, pc.bounds.top, right,
        pc.bounds.top + lineHeight };
    painter.FillRect(
        { area.left - 2, area.top, area.right + 2, area.bottom }, SysColor::ButtonFace);
    painter.DrawControlText(area, Caption(),
        { SysColor::ButtonText, HAlign::Left, VAlign::Top, false, true }, Enabled());
}

} // namespace toolkit

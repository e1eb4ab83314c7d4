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

namespace {

constexpr TextStyle kCaptionStyle { SysColor::ButtonText, HAlign::Left, VAlign::Top, false, true };

} // namespace

win32::RECT Frame::CaptionArea(const Painter& painter, const win32::RECT& bounds) const
{
    // The caption interrupts the top edge, with a little room either side: two pixels of
    // the face after its advance, where the last letter's ink may reach.
    const int indent = CaptionIndent();
    const TextExtent text = painter.MeasureText(Caption());
    const int right = std::min<int>(bounds.right - indent, bounds.left + indent + text.width + 2);
    return { bounds.left + indent, bounds.top, right, bounds.top + painter.LineHeight() };
}

std::optional<CaptionBox> Frame::CaptionLayout() const
{
    const Painter measure(0, {});
    return CaptionBox { CaptionArea(measure, PixelRect()), kCaptionStyle, measure.font() };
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
    const win32::RECT area = CaptionArea(painter, pc.bounds);
    painter.FillRect({ area.left - 2, area.top, area.right, area.bottom }, SysColor::ButtonFace);
    painter.DrawControlText(area, Caption(), kCaptionStyle, Enabled());
}

} // namespace toolkit

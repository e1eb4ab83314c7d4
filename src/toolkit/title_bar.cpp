// title_bar.cpp: painting the caption bar.
#include "toolkit/title_bar.h"

#include "toolkit/painter.h"

namespace toolkit {

// A caption bar kept out of focus and tab order: Paint hands its bounds and caption to Painter,
// while CaptionLayout reports the text rectangle, worked out with the bold UI font, without
// drawing.
TitleBar::TitleBar(Form& owner)
    : Control(owner)
{
    SetFocusable(false);
    SetTabStop(false);
}

std::optional<CaptionBox> TitleBar::CaptionLayout() const
{
    const platform::text::Font bold = UiFont(true);
    return CaptionBox { Painter::CaptionTextRect(bold, PixelRect()),
        { SysColor::CaptionText, HAlign::Left, VAlign::Center, false, false }, bold };
}

void TitleBar::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    painter.ActiveCaption(pc.bounds, Caption());
}

} // namespace toolkit

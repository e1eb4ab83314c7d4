// label.cpp: painting the label.
#include "toolkit/label.h"

namespace toolkit {

Label::Label(Form& owner)
    : Control(owner)
{
    SetFocusable(false);
}

void Label::SetBackColor(std::uint32_t color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    Invalidate();
}

void Label::SetForeColor(std::uint32_t color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    Invalidate();
}

void Label::SetSingleBorder(bool border)
{
    m_border = border;
    Invalidate();
}

void Label::SetAlignment(HAlign align)
{
    m_align = align;
    Invalidate();
}

void Label::SetCentredVertically(bool centred)
{
    m_vcentre = centred;
    Invalidate();
}

void Label::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    win32::RECT inside = pc.bounds;
    if (m_border)
        inside = painter.SunkenFrame(inside);
    painter.FillRect(inside, m_backColor);
    // A little room between the border and the text, as classic labels have.
    const win32::RECT text = m_border ? Inset(inside, 1) : inside;
    painter.DrawText(text, Caption(),
        { m_foreColor, m_align, m_vcentre ? VAlign::Center : VAlign::Top, true, true });
}

} // namespace toolkit

// label.cpp: painting the label.
#include "toolkit/label.h"

#include "toolkit/form.h"

namespace toolkit {

// Draws a caption on a filled background, with an optional sunken border. The setters store a
// value and invalidate the label, and Paint later reads them all. TextRect and Style serve both
// Paint and CaptionLayout, so the reported caption box matches what is drawn.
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

void Label::SetTextPadding(float units)
{
    m_padding = units;
    Invalidate();
}

win32::RECT Label::TextRect(const win32::RECT& bounds) const
{
    // Two pixels is the thickness of SunkenFrame. A bordered label at (0, 0, 100, 20) with default
    // padding sets its text in (3, 3, 97, 17).
    const win32::RECT inside = m_border ? Inset(bounds, 2) : bounds;
    // A little room between the border and the text, as classic labels have.
    const int padding = m_padding ? Parent().FromScaleX(*m_padding) : (m_border ? 1 : 0);
    return Inset(inside, padding);
}

TextStyle Label::Style() const
{
    return { m_foreColor, m_align, m_vcentre ? VAlign::Center : VAlign::Top, true, true };
}

std::optional<CaptionBox> Label::CaptionLayout() const
{
    return CaptionBox { TextRect(PixelRect()), Style(), UiFont() };
}

void Label::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    win32::RECT inside = pc.bounds;
    if (m_border)
        inside = painter.SunkenFrame(inside);
    painter.FillRect(inside, m_backColor);
    // TextRect takes the full bounds because it subtracts the border itself; passing `inside`
    // would subtract it twice.
    painter.DrawControlText(TextRect(pc.bounds), Caption(), Style(), Enabled());
}

} // namespace toolkit

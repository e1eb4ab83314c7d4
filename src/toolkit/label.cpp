// label.cpp: painting the label.
#include "toolkit/label.h"

#include "toolkit/form.h"
#include "toolkit/text_layout.h"

#include <algorithm>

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

void Label::SetTextPadding(float units)
{
    m_padding = units;
    Invalidate();
}

void Label::SetSpinArrows(const Control* arrows)
{
    m_spinArrows = arrows;
    Invalidate();
}

win32::RECT Label::TextRect(const win32::RECT& bounds) const
{
    win32::RECT inside = m_border || m_spinArrows ? Inset(bounds, 2) : bounds;
    // A spin field's border goes on into the arrows: no right edge here.
    if (m_spinArrows)
        inside.right = bounds.right;
    // A little room between the border and the text, as classic labels have.
    const int padding = m_padding ? Parent().FromScaleX(*m_padding) : (m_border ? 1 : 0);
    return Inset(inside, padding);
}

TextStyle Label::Style() const
{
    return { m_foreColor, m_align, m_vcentre ? VAlign::Center : VAlign::Top, true, true };
}

int Label::Baseline() const
{
    const win32::RECT text = TextRect(PixelRect());
    const platform::text::Font font = UiFont();
    const platform::text::Metrics metrics = platform::text::GetMetrics(font);
    int top = text.top;
    if (m_vcentre) {
        // As DrawText centres: the lines' whole height in the rectangle, when it fits.
        const std::size_t lines = LayoutLines(
            font, ParseCaption(Caption()).text, std::max<int>(1, text.right - text.left))
                                      .size();
        // At least one line: a label laid out before its caption is set has one later.
        const int total = int(std::max<std::size_t>(1, lines)) * metrics.lineHeight;
        const int height = text.bottom - text.top;
        if (total < height)
            top += (height - total) / 2;
    }
    return top + metrics.ascent;
}

void AlignBaseline(Label& label, const Label& to)
{
    const int by = to.Baseline() - label.Baseline();
    if (by == 0)
        return;
    const Form& form = label.Parent();
    const win32::RECT r = label.PixelRect();
    label.Move(form.ToScaleX(r.left), form.ToScaleY(r.top + by), form.ToScaleX(r.right - r.left),
        form.ToScaleY(r.bottom - r.top));
}

std::optional<CaptionBox> Label::CaptionLayout() const
{
    return CaptionBox { TextRect(PixelRect()), Style(), UiFont() };
}

void Label::PaintSpinField(Painter& painter, const win32::RECT& bounds)
{
    // The whole field's border, as far as it lies in the label.
    const win32::LONG farRight = bounds.left + (m_spinArrows->PixelRect().right - PixelRect().left);
    const win32::RECT inside = painter.SunkenFrame(
        { bounds.left, bounds.top, std::max(farRight, bounds.right), bounds.bottom });
    painter.FillRect({ inside.left, inside.top, bounds.right, inside.bottom }, SysColor::Window);
    const win32::RECT text = TextRect(bounds);
    if (m_backColor != SysColor::Window) {
        // The digits' cell: their advance and the line's height, where DrawText sets them.
        const TextExtent size = painter.MeasureText(Caption());
        const int x = text.left + std::max(0, int(text.right - text.left) - size.width) / 2;
        const int y = text.top + std::max(0, int(text.bottom - text.top) - size.height) / 2;
        painter.FillRect(Intersect({ x, y, x + size.width, y + size.height }, text), m_backColor);
    }
    painter.DrawControlText(text, Caption(), Style(), Enabled());
}

void Label::Paint(PaintContext& pc)
{
    if (m_spinArrows) {
        Painter painter(pc.hdc, Intersect(pc.clip, pc.bounds));
        PaintSpinField(painter, pc.bounds);
        return;
    }
    Painter painter(pc.hdc, pc.clip);
    win32::RECT inside = pc.bounds;
    if (m_border)
        inside = painter.SunkenFrame(inside);
    painter.FillRect(inside, m_backColor);
    painter.DrawControlText(TextRect(pc.bounds), Caption(), Style(), Enabled());
}

} // namespace toolkit

// check_box.cpp: the check box's input and painting.
#include "toolkit/check_box.h"

#include "toolkit/form.h"
#include "toolkit/painter.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// Pixels at the screen's resolution for a length given in pixels at 96 DPI (15 twips).
int Scaled(int pixelsAt96)
{
    // The floor of 1 keeps the division below from failing on a zero. At 15 twips per pixel 13
    // stays 13; at 7.5 it becomes 13 * 15 / 7.5 = 26.
    const float twipsPerPixel = std::max(1.0f, Screen::TwipsPerPixelX());
    return std::max(1, int(std::lround(float(pixelsAt96) * 15.0f / twipsPerPixel)));
}

// The tick in a 7 x 7 grid, a row a string: drawn in the middle of the box.
constexpr const char* Tick[7] = {
    "......#",
    ".....##",
    "#...###",
    "##.###.",
    "#####..",
    ".###...",
    "..#....",
};

} // namespace

CheckBox::CheckBox(Form& owner)
    : Control(owner)
{
}

void CheckBox::SetValue(std::int16_t value)
{
    // Reduced to 0 or 1 before the comparison, so 2 given to a checked box is no change and raises
    // no Click.
    const std::int16_t next = value == Unchecked ? Unchecked : Checked;
    if (next == m_value)
        return;
    // Stored before Click is raised, so the handler reads the new value, and a handler that sets
    // the same value again returns at the test above instead of recursing.
    m_value = next;
    Invalidate();
    RaiseClick();
}

void CheckBox::Press()
{
    // Code can call this directly, so the state is tested here too. Click comes out of Toggle
    // through SetValue; raising it here as well would give two.
    if (!Enabled())
        return;
    Toggle();
}

int CheckBox::BoxSize() { return Scaled(13); }

CheckBox::Layout CheckBox::LayoutFor(int width, int height)
{
    // A control lower than the box shrinks the box to its height. At 96 DPI a size of 100 x 17
    // gives box 13 and top 2: the box is { 0, 2, 13, 15 } and the caption { 17, 0, 100, 17 }.
    const int box = std::min(BoxSize(), std::max(0, height));
    const int top = (height - box) / 2;
    Layout layout;
    layout.box = { 0, top, std::min(box, width), top + box };
    // Held to the width, so a control too narrow for a caption gets an empty area, not one whose
    // left edge lies past its right.
    layout.caption = { std::min(width, box + Scaled(4)), 0, width, height };
    return layout;
}

namespace {

constexpr TextStyle kCaptionStyle { SysColor::ButtonText, HAlign::Left, VAlign::Center, false,
    true };

} // namespace

std::optional<CaptionBox> CheckBox::CaptionLayout() const
{
    // LayoutFor answers relative to the control, so the caption is shifted by the control's place
    // in the form. Style and layout are those Paint uses; change them together or the reported box
    // no longer matches the drawing.
    const win32::RECT r = LayoutFor(PixelWidth(), PixelHeight()).caption;
    const win32::RECT& at = PixelRect();
    return CaptionBox { { at.left + r.left, at.top + r.top, at.left + r.right, at.top + r.bottom },
        kCaptionStyle, UiFont() };
}

void CheckBox::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    painter.FillRect(pc.bounds, SysColor::ButtonFace);
    const Layout layout = LayoutFor(PixelWidth(), PixelHeight());
    const auto at = [&](const win32::RECT& r) {
        return win32::RECT { pc.bounds.left + r.left, pc.bounds.top + r.top,
            pc.bounds.left + r.right, pc.bounds.top + r.bottom };
    };
    const win32::RECT box = at(layout.box);
    const win32::RECT face = painter.SunkenFrame(box);
    // The face is the window colour, button face while pressed or disabled.
    painter.FillRect(face, Enabled() && !LooksPressed() ? SysColor::Window : SysColor::ButtonFace);
    if (IsChecked()) {
        // Nine cells a side: seven for the tick and one of margin at each edge. A face 18 pixels
        // wide gives cells of 2 and a left margin of (18 - 14) / 2 = 2.
        const int cell = std::max(1, (face.right - face.left) / 9);
        const int left = face.left + (face.right - face.left - 7 * cell) / 2;
        const int top = face.top + (face.bottom - face.top - 7 * cell) / 2;
        const std::uint32_t ink = Enabled() ? SysColor::WindowText : SysColor::GrayText;
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 7; ++column) {
                if (Tick[row][column] == '#')
                    painter.FillRect({ left + column * cell, top + row * cell,
                                         left + (column + 1) * cell, top + (row + 1) * cell },
                        ink);
            }
        }
    }
    const win32::RECT area = at(layout.caption);
    painter.DrawControlText(area, Caption(), kCaptionStyle, Enabled());
    if (HasFocus()) {
        // The mark hugs the caption, a pixel out from it.
        const TextExtent text = painter.MeasureText(Caption());
        // Limited to the area's height, so tall text cannot push the mark far outside. Text 40 x
        // 13 in the area { 17, 0, 100, 17 } gives top 2 and a mark of { 16, 1, 58, 16 }.
        const int height = std::min(text.height, int(area.bottom - area.top));
        const int top = area.top + (area.bottom - area.top - height) / 2;
        painter.FocusRect({ area.left - 1, top - 1,
                              std::min(area.right, area.left + text.width + 1), top + height + 1 },
            SysColor::ButtonText);
    }
}

void CheckBox::OnMouseDown(std::int16_t button, std::int16_t, int, int)
{
    if (button != LeftButton)
        return;
    // LooksPressed needs both flags, and a press begins inside.
    m_mouseDown = true;
    m_pointerInside = true;
    Invalidate();
}

void CheckBox::OnMouseMove(std::int16_t, std::int16_t, int x, int y)
{
    if (!m_mouseDown)
        return;
    // Half-open like the layout: x equal to the width is already outside. Only a crossing of the
    // edge repaints.
    const bool inside = x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight();
    if (inside != m_pointerInside) {
        m_pointerInside = inside;
        Invalidate();
    }
}

void CheckBox::OnMouseUp(std::int16_t button, std::int16_t, int x, int y)
{
    if (button != LeftButton || !m_mouseDown)
        return;
    // Cleared before Toggle, so a Click handler finds the press finished.
    m_mouseDown = false;
    m_pointerInside = false;
    Invalidate();
    // Released elsewhere: no change (the base's Click is not raised either: a change is).
    if (x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight())
        Toggle();
}

void CheckBox::OnKeyDown(std::int16_t& keyCode, std::int16_t)
{
    // The flag swallows the repeated key-downs of a held Space, which would repaint each time.
    if (keyCode == win32::VK_SPACE && !m_spaceDown) {
        m_spaceDown = true;
        Invalidate();
    }
}

void CheckBox::OnKeyUp(std::int16_t& keyCode, std::int16_t)
{
    // A Space that went down while another control had the focus is not a press of this one.
    if (keyCode != win32::VK_SPACE || !m_spaceDown)
        return;
    m_spaceDown = false;
    Invalidate();
    Toggle();
}

void CheckBox::OnLostFocus()
{
    // Otherwise the box would stay pressed, and a later release of Space could toggle it without a
    // fresh press.
    m_spaceDown = false;
    Control::OnLostFocus();
}

} // namespace toolkit

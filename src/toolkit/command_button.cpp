// command_button.cpp: the push button's input and painting.
#include "toolkit/command_button.h"

#include "toolkit/form.h"
#include "toolkit/painter.h"

namespace toolkit {

// Turns mouse and Space input into Click and paints the button with the frame that its focus and
// default state call for. Pressing and releasing only set flags and ask for a repaint;
// LooksPressed combines the flags, and Paint and TextRect read it. Which button is default or
// cancel is kept in the form, not here, so one form has at most one of each. Because the default
// button's frame depends on where the focus is, a focus change here also repaints that button.
CommandButton::CommandButton(Form& owner)
    : Control(owner)
{
}

void CommandButton::SetDefault(bool isDefault)
{
    // Switching off clears the form's default only if this button holds it, so SetDefault(false)
    // on one button cannot take the role from another.
    if (isDefault)
        Parent().SetDefaultControl(this);
    else if (IsDefault())
        Parent().SetDefaultControl(nullptr);
    // The frame shows the default state, so the button is drawn again; the cancel role has no look
    // and needs no repaint.
    Invalidate();
}

bool CommandButton::IsDefault() const { return Parent().DefaultControl() == this; }

void CommandButton::SetCancel(bool isCancel)
{
    if (isCancel)
        Parent().SetCancelControl(this);
    else if (IsCancel())
        Parent().SetCancelControl(nullptr);
}

bool CommandButton::IsCancel() const { return Parent().CancelControl() == this; }

bool CommandButton::WearsDefaultFrame() const
{
    // The focused button is the one Enter presses; while no button has the focus, the
    // default button is.
    if (HasFocus())
        return true;
    // With the focus on a control that does not take Enter, the default button keeps the frame;
    // with the focus on another push button it gives the frame up.
    const Control* focus = Parent().ActiveControl();
    return IsDefault() && !(focus && focus->PressesOnEnter());
}

void CommandButton::InvalidateDefault()
{
    // This button is left out because the base focus hooks already repaint it.
    if (Control* other = Parent().DefaultControl(); other && other != this)
        other->Invalidate();
}

namespace {

constexpr TextStyle kButtonText { SysColor::ButtonText, HAlign::Center, VAlign::Center, false,
    true };

} // namespace

win32::RECT CommandButton::TextRect(const win32::RECT& bounds) const
{
    // The frame is three pixels with the default frame or pressed, two without.
    const int frame = WearsDefaultFrame() || LooksPressed() ? 3 : 2;
    // Bounds { 0, 0, 75, 23 } with a frame of 3 leave { 3, 3, 72, 20 }, and { 4, 4, 73, 21 } while
    // pressed.
    const win32::RECT text = Inset(bounds, frame);
    return LooksPressed() ? PressedShift(text) : text;
}

std::optional<CaptionBox> CommandButton::CaptionLayout() const
{
    // Paint gets its text rectangle from the same TextRect, so the reported caption moves with the
    // pressed look too.
    return CaptionBox { TextRect(PixelRect()), kButtonText, UiFont() };
}

void CommandButton::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    const bool pressed = LooksPressed();
    painter.FillRect(pc.bounds, SysColor::ButtonFace);
    // The returned face is what the focus mark is inset from, so the mark follows the frame's
    // thickness.
    const win32::RECT face = painter.ButtonFrame(pc.bounds, pressed, WearsDefaultFrame());
    painter.DrawControlText(TextRect(pc.bounds), Caption(), kButtonText, Enabled());
    if (HasFocus())
        painter.FocusRect(Inset(face, 1), SysColor::ButtonText);
}

void CommandButton::OnMouseDown(std::int16_t button, std::int16_t, int, int)
{
    if (button != LeftButton)
        return;
    m_mouseDown = true;
    m_pointerInside = true;
    Invalidate();
}

void CommandButton::OnMouseMove(std::int16_t, std::int16_t, int x, int y)
{
    if (!m_mouseDown)
        return;
    // The press survives leaving the button: coming back with the button still held shows it
    // pressed again.
    const bool inside = x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight();
    if (inside != m_pointerInside) {
        m_pointerInside = inside;
        Invalidate();
    }
}

void CommandButton::OnMouseUp(std::int16_t button, std::int16_t shift, int x, int y)
{
    if (button != LeftButton || !m_mouseDown)
        return;
    // Cleared before the base runs, because the Click it may raise should find the button up.
    m_mouseDown = false;
    m_pointerInside = false;
    Invalidate();
    // The base raises Click for a release over the control.
    Control::OnMouseUp(button, shift, x, y);
}

void CommandButton::OnKeyDown(std::int16_t& keyCode, std::int16_t)
{
    // Key repeat sends further key-downs; only the first changes the look.
    if (keyCode == win32::VK_SPACE && !m_spaceDown) {
        m_spaceDown = true;
        Invalidate();
    }
}

void CommandButton::OnKeyUp(std::int16_t& keyCode, std::int16_t)
{
    if (keyCode != win32::VK_SPACE || !m_spaceDown)
        return;
    m_spaceDown = false;
    Invalidate();
    // Raised last, after the pressed state is gone. Unlike a mouse release, Space needs no
    // position test.
    RaiseClick();
}

void CommandButton::OnGotFocus()
{
    Control::OnGotFocus();
    InvalidateDefault();
}

void CommandButton::OnLostFocus()
{
    // Space let go elsewhere presses nothing.
    m_spaceDown = false;
    Control::OnLostFocus();
    InvalidateDefault();
}

} // namespace toolkit

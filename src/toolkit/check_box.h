// check_box.h: the check box, windowless: a small sunken box with a tick, and its caption.
//
// Value is Unchecked (0) or Checked (1). A left button released over the check box after a
// press on it, Space released while it has the focus, and its access key toggle it; each
// change of Value (also SetValue from code) raises Click, as classic check boxes do. Enter
// is left to the form's default button. The box is 13 pixels at 96 DPI and grows with the
// resolution; the caption follows it, with the dotted focus mark round the caption while
// the check box has the focus. A disabled check box draws its box face and tick greyed
// and its caption embossed, as every disabled caption is.
#pragma once

#include "toolkit/control.h"

#include <cstdint>

namespace toolkit {

class CheckBox : public Control {
public:
    static constexpr std::int16_t Unchecked = 0;
    static constexpr std::int16_t Checked = 1;

    explicit CheckBox(Form& owner);

    std::int16_t Value() const { return m_value; }
    // Any value but Unchecked checks it. Raises Click when the value changes.
    void SetValue(std::int16_t value);
    bool IsChecked() const { return m_value == Checked; }

    // The access key toggles it (after giving it the focus).
    void Press() override;
    void Paint(PaintContext& pc) override;
    std::optional<CaptionBox> CaptionLayout() const override;

    // The box's side in pixels at the screen's resolution (13 at 96 DPI).
    static int BoxSize();
    // Where the box and the caption lie within a check box of this size (pixels relative
    // to the control, half-open): the box at the left, centred vertically; the caption's
    // area from 4 pixels (at 96 DPI) right of it to the control's right edge.
    struct Layout {
        win32::RECT box {};
        win32::RECT caption {};
    };
    static Layout LayoutFor(int width, int height);
    // The pressed look is showing (the pointer held inside, or Space held).
    bool LooksPressed() const { return (m_mouseDown && m_pointerInside) || m_spaceDown; }

protected:
    void OnMouseDown(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnMouseMove(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnMouseUp(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnKeyDown(std::int16_t& keyCode, std::int16_t shift) override;
    void OnKeyUp(std::int16_t& keyCode, std::int16_t shift) override;
    void OnLostFocus() override;

private:
    void Toggle() { SetValue(IsChecked() ? Unchecked : Checked); }

    std::int16_t m_value = Unchecked;
    bool m_mouseDown = false;
    bool m_pointerInside = false;
    bool m_spaceDown = false;
};

} // namespace toolkit

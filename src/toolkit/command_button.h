// command_button.h: the push button, windowless, in the classic 3D look.
//
// Click comes on a left button released over the button after a press on it (the pressed
// look follows the pointer in and out meanwhile), on Space released while it has the focus,
// on Enter while it has the focus, on its access key, and on Enter / Esc for the form's
// default / cancel button. The button with the focus, or else the form's default button,
// wears the heavier frame; the focused one also has the dotted focus mark.
#pragma once

#include "toolkit/control.h"

namespace toolkit {

class CommandButton : public Control {
public:
    explicit CommandButton(Form& owner);

    // Enter presses it (the form's default control) / Esc presses it (the cancel control).
    void SetDefault(bool isDefault);
    bool IsDefault() const;
    void SetCancel(bool isCancel);
    bool IsCancel() const;

    bool PressesOnEnter() const override { return true; }
    void Paint(PaintContext& pc) override;
    std::optional<CaptionBox> CaptionLayout() const override;

    // The pressed look is showing (the pointer held inside, or Space held).
    bool LooksPressed() const { return (m_mouseDown && m_pointerInside) || m_spaceDown; }

protected:
    void OnMouseDown(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnMouseMove(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnMouseUp(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnKeyDown(std::int16_t& keyCode, std::int16_t shift) override;
    void OnKeyUp(std::int16_t& keyCode, std::int16_t shift) override;
    void OnGotFocus() override;
    void OnLostFocus() override;

private:
    bool WearsDefaultFrame() const;
    // The rectangle its caption is set in, for the button's rectangle `bounds`: inside the
    // frame, one pixel down and right while it looks pressed.
    win32::RECT TextRect(const win32::RECT& bounds) const;
    void InvalidateDefault();

    bool m_mouseDown = false;
    bool m_pointerInside = false;
    bool m_spaceDown = false;
};

} // namespace toolkit

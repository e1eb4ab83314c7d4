// form_input.cpp: mouse and key routing of a form: hit-testing of windowless controls, the
// pressed control's capture, and the key order (Tab, access keys, Enter and Esc, the
// focused control, the form). See control.h for the rules.
#include "toolkit/control.h"
#include "toolkit/form.h"

#include <cctype>

namespace toolkit {
namespace {

// The backend's 1 left, 2 middle, 3 right as the handlers' button codes (other buttons,
// such as the wheel, come as 0).
std::int16_t ButtonCode(int button)
{
    switch (button) {
    case 1:
        return LeftButton;
    case 2:
        return MiddleButton;
    case 3:
        return RightButton;
    default:
        return 0;
    }
}

bool Live(const Control& control) { return control.Visible() && control.Enabled(); }

} // namespace

void Form::DispatchMouse(const platform::Event& event, WindowedControl* from)
{
    using platform::EventType;
    const auto shift = std::int16_t(event.shift & 7);
    const std::int16_t button = ButtonCode(event.button);
    const unsigned bit = event.button >= 1 && event.button <= 3 ? 1u << event.button : 0u;
    // The pointer in the client area, whichever window reported it.
    int x = event.x;
    int y = event.y;
    if (from) {
        x += from->PixelRect().left;
        y += from->PixelRect().top;
    }
    Control* target = m_capture;
    if (!target && from)
        target = Live(*from) ? from : nullptr;
    if (!target && !from) {
        // The topmost windowless control under the pointer (the last made is on top).
        for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
            if (!(*it)->IsWindowed() && Live(**it) && (*it)->Contains(x, y)) {
                target = *it;
                break;
            }
    }
    // A disabled or hidden child window swallows its input.
    if (!target && from)
        return;
    if (event.type == EventType::MouseDown) {
        if (m_buttonsDown == 0)
            m_capture = target;
        m_buttonsDown |= bit;
        if (target && button == LeftButton && target->CanFocus() && !target->HasFocus()) {
            target->SetFocus();
            // Its GotFocus (or the old one's LostFocus) may have hidden it or closed all.
            if (!m_loaded || m_capture != target)
                return;
        }
    } else if (event.type == EventType::MouseUp) {
        m_buttonsDown &= ~bit;
        if (m_buttonsDown == 0)
            m_capture = nullptr;
    }
    if (target) {
        const int cx = x - target->PixelRect().left;
        const int cy = y - target->PixelRect().top;
        switch (event.type) {
        case EventType::MouseDown:
            target->RaiseMouseDown(button, shift, cx, cy);
            break;
        case EventType::MouseUp:
            target->RaiseMouseUp(button, shift, cx, cy);
            break;
        default:
            target->RaiseMouseMove(button, shift, cx, cy);
            break;
        }
        return;
    }
    switch (event.type) {
    case EventType::MouseDown:
        MouseDown(button, shift, ToScaleX(x), ToScaleY(y));
        break;
    case EventType::MouseUp:
        MouseUp(button, shift, ToScaleX(x), ToScaleY(y));
        break;
    default:
        MouseMove(button, shift, ToScaleX(x), ToScaleY(y));
        break;
    }
}

bool Form::KeyDownForTheForm(std::int16_t code, std::int16_t shift)
{
    const bool plain = (shift & (CtrlMask | AltMask)) == 0;
    if (code == std::int16_t(win32::VK_TAB) && plain)
        return SelectNextControl((shift & ShiftMask) == 0);
    if ((shift & AltMask) && !(shift & CtrlMask)) {
        if (code <= 0 || code > 0x7F || !std::isalnum(code))
            return false;
        // From the control after the focus, so that controls sharing a key take turns.
        const std::vector<Control*> order = TabOrder();
        size_t start = 0;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == m_focus)
                start = i + 1;
        for (size_t i = 0; i < order.size(); ++i) {
            Control* candidate = order[(start + i) % order.size()];
            if (candidate->AccessKey() == char(code) && Live(*candidate)) {
                candidate->AccessKeyActivated();
                return true;
            }
        }
        return false;
    }
    if (!plain)
        return false;
    Control* pressed = nullptr;
    if (code == std::int16_t(win32::VK_RETURN))
        pressed = m_focus && m_focus->PressesOnEnter() ? m_focus : m_default;
    else if (code == std::int16_t(win32::VK_ESCAPE))
        pressed = m_cancel;
    if (!pressed || !Live(*pressed))
        return false;
    pressed->Press();
    return true;
}

void Form::DispatchKey(const platform::Event& event)
{
    using platform::EventType;
    const auto shift = std::int16_t(event.shift & 7);
    if (event.type == EventType::KeyDown) {
        auto code = std::int16_t(event.key);
        m_swallowChar = KeyDownForTheForm(code, shift);
        if (m_swallowChar)
            return;
        if (Control* focus = m_focus) {
            focus->RaiseKeyDown(code, shift);
            if (code == 0 || !m_loaded)
                return;
        }
        KeyDown(code, shift);
    } else if (event.type == EventType::KeyChar) {
        // Every byte of the text of a key the form took (a character may be several).
        if (m_swallowChar)
            return;
        auto ascii = std::int16_t(static_cast<unsigned char>(event.ch));
        if (Control* focus = m_focus) {
            focus->RaiseKeyPress(ascii);
            if (ascii == 0 || !m_loaded)
                return;
        }
        KeyPress(ascii);
    } else {
        auto code = std::int16_t(event.key);
        if (Control* focus = m_focus) {
            focus->RaiseKeyUp(code, shift);
            if (code == 0 || !m_loaded)
                return;
        }
        KeyUp(code, shift);
    }
}

} // namespace toolkit

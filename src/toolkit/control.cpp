// control.cpp: controls: placement, state, focus, access keys, the input hooks, and the
// windowed kind's window.
#include "toolkit/control.h"

#include "toolkit/form.h"
#include "toolkit/forms_internal.h"
#include "toolkit/painter.h"

#include <algorithm>
#include <cctype>

namespace toolkit {

// Holds what controls share: a pixel rectangle inside the owner form, visible and enabled state, a
// caption with its access key, and the route from input to events. The form keeps the focus and
// does the repainting, so most changes here end in a call to it. Each Raise method calls the
// user's handler and the matching On hook, which derived controls override. A windowed control
// adds a backend window of its own, and its changes go to that window instead of the form's
// damage. State may be set before that window exists; CreateWindow applies it.
Control::Control(Form& owner)
    : m_owner(owner)
{
    // Read before attaching, so a control added to a form that has three gets index 3.
    m_tabIndex = std::int16_t(owner.Controls().size());
    owner.AttachControl(*this);
}

// The form is held by reference, so it must outlive its controls.
Control::~Control() { m_owner.DetachControl(*this); }

// ---- Placement --------------------------------------------------------------------------

void Control::Move(
    float left, std::optional<float> top, std::optional<float> width, std::optional<float> height)
{
    // Needed later both to repaint the place left behind and to tell a move from a resize.
    const win32::RECT old = m_rect;
    const int x = m_owner.FromScaleX(left);
    const int y = top ? m_owner.FromScaleY(*top) : int(m_rect.top);
    // An omitted size keeps the stored pixels, with no trip through the form's scale that could
    // round it. A given one is at least one pixel.
    const int w = width ? std::max(1, m_owner.FromScaleX(*width)) : PixelWidth();
    const int h = height ? std::max(1, m_owner.FromScaleY(*height)) : PixelHeight();
    m_rect = win32::RECT { x, y, x + w, y + h };
    if (old.left == m_rect.left && old.top == m_rect.top && old.right == m_rect.right
        && old.bottom == m_rect.bottom)
        return;
    // Both places are damaged: the old one must show what lies beneath, the new one the control.
    if (!IsWindowed() && m_visible) {
        m_owner.Invalidate(old);
        m_owner.Invalidate(m_rect);
    }
    // Moving { 10, 10, 60, 30 } to x = 20 keeps 50 x 20, so the hook gets false.
    OnMoved(w != old.right - old.left || h != old.bottom - old.top);
}

// Converted back from whole pixels, so the result can differ slightly from the value passed to
// Move.
float Control::Left() const { return m_owner.ToScaleX(m_rect.left); }
float Control::Top() const { return m_owner.ToScaleY(m_rect.top); }
float Control::ControlWidth() const { return m_owner.ToScaleX(PixelWidth()); }
float Control::ControlHeight() const { return m_owner.ToScaleY(PixelHeight()); }

// ---- State ------------------------------------------------------------------------------

void Control::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    // Goes straight to the form: Invalidate() skips hidden controls, and a control just hidden
    // still has to be erased.
    if (!IsWindowed())
        m_owner.Invalidate(m_rect);
    OnVisibleChanged();
    m_owner.ControlChanged(*this);
}

void Control::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Invalidate();
    OnEnabledChanged();
    // Told last, when flag and hook are done and the form can judge the new state.
    m_owner.ControlChanged(*this);
}

// Stored as given: other controls are not renumbered and duplicates are not refused.
void Control::SetTabIndex(std::int16_t tabIndex) { m_tabIndex = tabIndex; }

bool Control::CanFocus() const
{
    // A control on an unloaded or disabled form cannot take the focus, whatever its own state.
    return m_focusable && m_visible && m_enabled && m_owner.IsLoaded() && m_owner.Enabled();
}

// Asked of the form and not stored here, so two controls of one form cannot both claim the focus.
bool Control::HasFocus() const { return m_owner.ActiveControl() == this; }

bool Control::SetFocus() { return m_owner.FocusControl(this); }

void Control::SetCaption(std::string_view caption)
{
    m_caption = caption;
    // Kept in step with the caption here; a caption without a mark clears the old key.
    m_accessKey = AccessKeyOf(m_caption);
    Invalidate();
}

char Control::AccessKeyOf(std::string_view caption)
{
    // The character the caption's first mark underlines, as the painter finds it.
    const toolkit::Caption parsed = ParseCaption(caption);
    if (parsed.keyPos == std::string::npos)
        return 0;
    // The cast matters: std::isalnum and std::toupper are undefined for negative values, which a
    // plain char may hold.
    const auto key = static_cast<unsigned char>(parsed.text[parsed.keyPos]);
    // A marked 'c' gives 'C'; a marked punctuation character gives 0, no key.
    return std::isalnum(key) ? char(std::toupper(key)) : 0;
}

void Control::Invalidate()
{
    if (!IsWindowed() && m_visible)
        m_owner.Invalidate(m_rect);
}

void Control::Invalidate(const win32::RECT& rect)
{
    if (IsWindowed() || !m_visible)
        return;
    // The rectangle is relative to the control; it is shifted into the form and clipped. In a
    // control at { 10, 10, 40, 30 }, { -1, 0, 5, 5 } becomes { 9, 10, 15, 15 } and then { 10, 10,
    // 15, 15 }.
    m_owner.Invalidate(Intersect(platform::Offset(rect, m_rect.left, m_rect.top), m_rect));
}

// ---- Behaviour hooks --------------------------------------------------------------------

void Control::Press() { RaiseClick(); }

void Control::AccessKeyActivated()
{
    if (m_focusable) {
        // A control that is refused the focus is not pressed either.
        if (SetFocus())
            Press();
        return;
    }
    // A control that takes no focus passes it to the next one, which is focused but not pressed.
    if (Control* next = m_owner.NextControl(this, true, false))
        next->SetFocus();
}

// ---- Input ------------------------------------------------------------------------------

namespace {

template <class Slot, class... Args> void Call(const Slot& slot, Args&&... args)
{
    // An event without a handler is skipped.
    if (slot)
        slot(std::forward<Args>(args)...);
}

} // namespace

void Control::RaiseMouseDown(std::int16_t button, std::int16_t shift, int x, int y)
{
    // The handler gets the position in the form's scale, the hook after it in pixels.
    Call(m_events.MouseDown, m_index, button, shift, m_owner.ToScaleX(x), m_owner.ToScaleY(y));
    OnMouseDown(button, shift, x, y);
}

void Control::RaiseMouseMove(std::int16_t button, std::int16_t shift, int x, int y)
{
    Call(m_events.MouseMove, m_index, button, shift, m_owner.ToScaleX(x), m_owner.ToScaleY(y));
    OnMouseMove(button, shift, x, y);
}

void Control::RaiseMouseUp(std::int16_t button, std::int16_t shift, int x, int y)
{
    Call(m_events.MouseUp, m_index, button, shift, m_owner.ToScaleX(x), m_owner.ToScaleY(y));
    OnMouseUp(button, shift, x, y);
}

void Control::RaiseKeyDown(std::int16_t& keyCode, std::int16_t shift)
{
    Call(m_events.KeyDown, m_index, keyCode, shift);
    // The handler has the code by reference and can swallow the key by setting it to 0; the hook,
    // such as the check box's Space handling, then does not run. RaiseKeyPress and RaiseKeyUp keep
    // the same rule.
    if (keyCode != 0)
        OnKeyDown(keyCode, shift);
}

void Control::RaiseKeyPress(std::int16_t& keyAscii)
{
    Call(m_events.KeyPress, m_index, keyAscii);
    if (keyAscii != 0)
        OnKeyPress(keyAscii);
}

void Control::RaiseKeyUp(std::int16_t& keyCode, std::int16_t shift)
{
    Call(m_events.KeyUp, m_index, keyCode, shift);
    if (keyCode != 0)
        OnKeyUp(keyCode, shift);
}

void Control::RaiseGotFocus()
{
    // The reverse of the input events: the control updates itself first, so the handler sees it
    // settled.
    OnGotFocus();
    Call(m_events.GotFocus, m_index);
}

void Control::RaiseLostFocus()
{
    OnLostFocus();
    Call(m_events.LostFocus, m_index);
}

void Control::RaiseClick() { Call(m_events.Click, m_index); }

void Control::OnMouseDown(std::int16_t, std::int16_t, int, int) { }
void Control::OnMouseMove(std::int16_t, std::int16_t, int, int) { }

void Control::OnMouseUp(std::int16_t button, std::int16_t, int x, int y)
{
    // A release outside raises nothing, which lets the user drag off a control to call off the
    // click.
    if (button == LeftButton && x >= 0 && y >= 0 && x < PixelWidth() && y < PixelHeight())
        RaiseClick();
}

void Control::OnKeyDown(std::int16_t&, std::int16_t) { }
void Control::OnKeyPress(std::int16_t&) { }
void Control::OnKeyUp(std::int16_t&, std::int16_t) { }
// Repaints for the focus mark; an override that leaves out this call must repaint by itself.
void Control::OnGotFocus() { Invalidate(); }
void Control::OnLostFocus() { Invalidate(); }
void Control::OnMoved(bool) { }
void Control::OnVisibleChanged() { }
void Control::OnEnabledChanged() { }

// ---- The windowed kind ------------------------------------------------------------------

WindowedControl::~WindowedControl() { DestroyWindow(); }

void WindowedControl::CreateWindow()
{
    const win32::HWND parent = Parent().hwnd();
    // A second call, or one before the form has its window, does nothing.
    if (m_hwnd || !parent)
        return;
    platform::WindowDesc desc;
    desc.parent = parent;
    desc.x = PixelRect().left;
    desc.y = PixelRect().top;
    desc.width = std::max(1, PixelWidth());
    desc.height = std::max(1, PixelHeight());
    desc.border = false;
    desc.showInTaskbar = false;
    platform::DisplayBackend& backend = platform::Backend();
    m_hwnd = backend.CreateWindow(desc);
    // On failure the handle stays 0, nothing is registered and Created is not called.
    if (!m_hwnd)
        return;
    // Registered before it is shown, so the window is in the table when its first events come.
    detail::RegisterWindow(m_hwnd, Parent(), this);
    if (!Enabled())
        backend.EnableWindow(m_hwnd, false);
    if (Visible())
        backend.ShowWindow(m_hwnd, true);
    Created();
}

void WindowedControl::DestroyWindow()
{
    if (!m_hwnd)
        return;
    // Runs while the handle is still valid, so a derived class can release what depends on the
    // window.
    Destroying();
    detail::UnregisterWindow(m_hwnd);
    platform::Backend().DestroyWindow(m_hwnd);
    m_hwnd = 0;
}

void WindowedControl::WindowGone()
{
    if (!m_hwnd)
        return;
    // For a window that no longer exists: the same cleanup as DestroyWindow, without asking the
    // backend to destroy it again.
    Destroying();
    detail::UnregisterWindow(m_hwnd);
    m_hwnd = 0;
}

void WindowedControl::OnMoved(bool resized)
{
    const win32::RECT& r = PixelRect();
    // Without a window the rectangle alone is kept, and CreateWindow starts from it.
    if (m_hwnd)
        platform::Backend().MoveWindow(m_hwnd, r.left, r.top, PixelWidth(), PixelHeight());
    // Called with or without a window, so an override must cope with a handle of 0.
    if (resized)
        SizeChanged();
}

void WindowedControl::OnVisibleChanged()
{
    if (m_hwnd)
        platform::Backend().ShowWindow(m_hwnd, Visible());
}

void WindowedControl::OnEnabledChanged()
{
    if (m_hwnd)
        platform::Backend().EnableWindow(m_hwnd, Enabled());
}

} // namespace toolkit

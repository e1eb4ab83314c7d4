// control.h: the controls of a form: the windowless base and its windowed kind.
//
// A control is a member of its form, made in the form's constructor with the form as its
// owner, and lives as long as the form object. Most controls are windowless: they are a
// rectangle of the form's client area, paint into the form's persistent image in the form's
// paint pass (Paint), and get their mouse and key input from the form. A control that must be
// a window of its own (the picture box, which can be handed to another program) derives from
// WindowedControl; its window is made when the form loads and goes with the form's window.
//
// What the form does for its controls (see form.h, "Control host"):
//   - Mouse: a press goes to the topmost visible, enabled windowless control under the
//     pointer (the last made is on top); that control keeps the pointer (capture) until
//     every button is up, so its moves and the release come to it wherever the pointer is.
//     Where no control is hit the form's own handlers run. A left press on a control that
//     can take the focus gives it the focus first.
//   - Keys: whatever window they arrive at, they go to the form, which handles a key down in
//     this order: Tab / Shift+Tab move the focus in tab order; Alt+access key activates the
//     control with that key; Enter presses the default control (the focused control instead
//     when PressesOnEnter()), Esc the cancel control; then the focused control's KeyDown,
//     then the form's own KeyDown (not when the control's handler set the code to 0).
//     KeyPress and KeyUp go the same way: the focused control, then the form. A key that
//     the form used (Tab, an access key, Enter, Esc) types nothing: its KeyPress is dropped.
//   - Focus: one focused control per form (Form::ActiveControl). SetFocus moves it (the old
//     one's LostFocus, then the new one's GotFocus). When the form is shown, the first
//     control in tab order that can take the focus and is a tab stop takes it. A focused
//     control that is hidden or disabled passes the focus to the next one in tab order.
//
// Events for the form's code are the std::function slots of ControlEvents (Events()); each
// takes the control's Index first, so the handlers of a control array serve every element.
// The behaviour of a kind of control is in the protected On... virtuals, which run after
// the event (a key handler that sets the code to 0 so cancels the control's own use of it).
//
// Placement is in the form's scale units (twips by default), converted once to pixels of
// the form's client area; every other position is in pixels.
#pragma once

#include "platform/backend.h"
#include "platform/rect.h"
#include "platform/text.h"
#include "platform/win32.h"
#include "toolkit/painter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

class Form;

// What Paint draws with: the DC of the form's persistent image, the control's rectangle in
// image pixels, and the part of it to paint (the damage within the rectangle). Paint draws
// only inside clip.
struct PaintContext {
    win32::HDC hdc = 0;
    win32::RECT bounds {};
    win32::RECT clip {};
};

// Where and how a control sets its caption, in pixels of the form's client area: what its
// Paint draws with, so that a check of every caption against its room sees what is shown.
struct CaptionBox {
    win32::RECT rect {};
    TextStyle style;
    platform::text::Font font;
};

// The events of a control for the form's code. Mouse positions are in the form's scale
// units, relative to the control's top left corner. A slot left empty is not called.
struct ControlEvents {
    std::function<void(std::int16_t index)> Click;
    std::function<void(std::int16_t index)> GotFocus;
    std::function<void(std::int16_t index)> LostFocus;
    std::function<void(std::int16_t index, std::int16_t& keyCode, std::int16_t shift)> KeyDown;
    std::function<void(std::int16_t index, std::int16_t& keyAscii)> KeyPress;
    std::function<void(std::int16_t index, std::int16_t& keyCode, std::int16_t shift)> KeyUp;
    std::function<void(
        std::int16_t index, std::int16_t button, std::int16_t shift, float x, float y)>
        MouseDown;
    std::function<void(
        std::int16_t index, std::int16_t button, std::int16_t shift, float x, float y)>
        MouseMove;
    std::function<void(
        std::int16_t index, std::int16_t button, std::int16_t shift, float x, float y)>
        MouseUp;
};

class Control {
public:
    explicit Control(Form& owner);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form& Parent() const { return m_owner; }
    // Its element number in a control array (0 for a control that is not in one); passed
    // as the first argument of its events.
    std::int16_t Index() const { return m_index; }
    void SetIndex(std::int16_t index) { m_index = index; }
    ControlEvents& Events() { return m_events; }

    // ---- Placement ----
    // In the form's scale units; trailing values left out keep their value.
    void Move(float left, std::optional<float> top = {}, std::optional<float> width = {},
        std::optional<float> height = {});
    float Left() const;
    float Top() const;
    float ControlWidth() const;
    float ControlHeight() const;
    // The rectangle in pixels of the form's client area (half-open).
    const win32::RECT& PixelRect() const { return m_rect; }
    int PixelWidth() const { return m_rect.right - m_rect.left; }
    int PixelHeight() const { return m_rect.bottom - m_rect.top; }
    bool Contains(int x, int y) const { return platform::Contains(m_rect, x, y); }

    // ---- State ----
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Tab order: ascending TabIndex, ties in the order the controls were made. A new
    // control's TabIndex is the number of controls the form had before it.
    std::int16_t TabIndex() const { return m_tabIndex; }
    void SetTabIndex(std::int16_t tabIndex);
    // Tab and Shift+Tab stop at it (when it can take the focus at all).
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool tabStop) { m_tabStop = tabStop; }
    // The kind of control takes the focus at all (labels do not); set by the kind.
    bool Focusable() const { return m_focusable; }
    // It could take the focus now: focusable, visible, enabled, on a loaded enabled form.
    bool CanFocus() const;
    bool HasFocus() const;
    // Gives it the focus; false (and nothing changes) when it cannot take it.
    bool SetFocus();

    // The caption; an "&" marks the next character as the access key ("&&" is an "&").
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string_view caption);
    // The access key as an upper-case letter or digit (its virtual key code); 0: none.
    char AccessKey() const { return m_accessKey; }
    static char AccessKeyOf(std::string_view caption);

    // Marks the whole control, or a rectangle of it (pixels relative to the control), to
    // be painted in the next paint pass.
    void Invalidate();
    void Invalidate(const win32::RECT& rect);

    virtual bool IsWindowed() const { return false; }

    // Where the control sets its caption now; none for a kind that shows no caption.
    virtual std::optional<CaptionBox> CaptionLayout() const { return std::nullopt; }

    // ---- Behaviour hooks that the form calls ----
    // Draws the control (windowless controls only). The base draws nothing.
    virtual void Paint(PaintContext& pc) { (void)pc; }
    // Enter on the default control, Esc on the cancel control, the access key of a control
    // that takes the focus. The base raises Click.
    virtual void Press();
    // Alt + its access key. The base: a control that takes the focus gets it and is pressed;
    // one that does not (a label) passes the focus to the next control in tab order that
    // can take it.
    virtual void AccessKeyActivated();
    // Enter presses this control, not the default one, while it has the focus (buttons).
    virtual bool PressesOnEnter() const { return false; }

    // ---- Input as the form delivers it: the event first, then the On... hook ----
    // Mouse positions in pixels relative to the control.
    void RaiseMouseDown(std::int16_t button, std::int16_t shift, int x, int y);
    void RaiseMouseMove(std::int16_t button, std::int16_t shift, int x, int y);
    void RaiseMouseUp(std::int16_t button, std::int16_t shift, int x, int y);
    // The hook is skipped when the event set the code to 0.
    void RaiseKeyDown(std::int16_t& keyCode, std::int16_t shift);
    void RaiseKeyPress(std::int16_t& keyAscii);
    void RaiseKeyUp(std::int16_t& keyCode, std::int16_t shift);
    // The hook first (it repaints), then the event.
    void RaiseGotFocus();
    void RaiseLostFocus();
    void RaiseClick();

protected:
    // Set by a kind of control in its constructor.
    void SetFocusable(bool focusable) { m_focusable = focusable; }

    // Pixels relative to the control. The base's OnMouseUp raises Click for a left button
    // released over the control.
    virtual void OnMouseDown(std::int16_t button, std::int16_t shift, int x, int y);
    virtual void OnMouseMove(std::int16_t button, std::int16_t shift, int x, int y);
    virtual void OnMouseUp(std::int16_t button, std::int16_t shift, int x, int y);
    virtual void OnKeyDown(std::int16_t& keyCode, std::int16_t shift);
    virtual void OnKeyPress(std::int16_t& keyAscii);
    virtual void OnKeyUp(std::int16_t& keyCode, std::int16_t shift);
    // The base repaints the control.
    virtual void OnGotFocus();
    virtual void OnLostFocus();
    // The pixel rectangle changed (resized: its size too).
    virtual void OnMoved(bool resized);
    virtual void OnVisibleChanged();
    virtual void OnEnabledChanged();

private:
    Form& m_owner;
    ControlEvents m_events;
    std::string m_caption;
    win32::RECT m_rect { 0, 0, 100, 100 };
    std::int16_t m_index = 0;
    std::int16_t m_tabIndex = 0;
    char m_accessKey = 0;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_tabStop = true;
    bool m_focusable = true;
};

// A control with a window of its own, a child of the form's window. Its mouse input comes
// from its window; its keys go to the form like every key. It paints itself (no Paint).
class WindowedControl : public Control {
public:
    explicit WindowedControl(Form& owner)
        : Control(owner)
    {
    }
    ~WindowedControl() override;

    bool IsWindowed() const override { return true; }
    // The control's own window; 0 while the form is not loaded.
    win32::HWND hwnd() const { return m_hwnd; }

    // ---- Called by the form ----
    void CreateWindow();
    void DestroyWindow();
    // Destroyed by someone else (its parent went): forgotten without destroying it again.
    void WindowGone();
    // An event of its window that is not input (Expose, Resized).
    void HandleWindowEvent(const platform::Event& event) { HandleEvent(event); }

protected:
    // The window has just been made / is about to go.
    virtual void Created() { }
    virtual void Destroying() { }
    virtual void HandleEvent(const platform::Event& event) { (void)event; }
    // The size changed, in pixels.
    virtual void SizeChanged() { }

    void OnMoved(bool resized) override;
    void OnVisibleChanged() override;
    void OnEnabledChanged() override;

private:
    win32::HWND m_hwnd = 0;
};

} // namespace toolkit

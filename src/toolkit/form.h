// form.h: forms, the toolkit's top-level windows, and the references that hold them.
//
// A form is a C++ class deriving from Form; its design values are set in its constructor,
// its event handlers are virtual functions, its controls are members. The process holds
// each form through one FormRef named after it. Lifetime:
//   - FormRef::Load makes the object if the reference is empty, then loads it: the window
//     is created hidden (with its controls' windows and its persistent image) and Load is
//     raised. A form shows itself with Show().
//   - Show maps the window and makes the form the active one; Activate is raised from the
//     next DoEvents (and again whenever the form becomes active after another form was).
//   - Unload(form) is the close request and is synchronous: QueryUnload (cancel stops it),
//     Unload (cancel stops it too), then the window is destroyed. A close requested while
//     one is in progress is ignored.
//   - The object stays alive while any handler of it is on the stack, even when Unload has
//     emptied its reference: every dispatch holds a shared reference to it.
//
// Every form keeps a persistent image (see image_window.h): what is drawn through hdc lands
// there and the window shows it on Refresh and repaints from it on Expose. A form is a
// Canvas.
//
// Controls (control.h) paint into that image in the paint pass: Invalidate(rect) marks
// damage; the pump (and Refresh, and Show) paints it: PaintBackground, then the windowless
// controls in z-order, each clipped to the damage, then presents it. A form that nothing
// invalidates (the saver, which has no controls) never paints and pays nothing for it.
// A form with windowless controls is invalidated whole when it loads and when it resizes.
#pragma once

#include "platform/backend.h"
#include "platform/damage.h"
#include "platform/verify.h"
#include "platform/win32.h"
#include "toolkit/canvas.h"
#include "toolkit/control.h"
#include "toolkit/image_window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

enum class BorderStyle : std::uint8_t { None, FixedSingle, Sizable };

// QueryUnload's reason.
enum UnloadMode : std::int16_t {
    UnloadFromControlMenu = 0, // the window manager's close
    UnloadFromCode = 1, // Unload(form)
    UnloadFromAppWindows = 2, // the session is ending
    UnloadFromTaskManager = 3, // the process was asked to end (a signal)
};

// Mouse buttons as the handlers see them, and the shift state bits.
constexpr std::int16_t LeftButton = 1;
constexpr std::int16_t RightButton = 2;
constexpr std::int16_t MiddleButton = 4;
constexpr std::int16_t ShiftMask = 1;
constexpr std::int16_t CtrlMask = 2;
constexpr std::int16_t AltMask = 4;

class Form : public Canvas, public std::enable_shared_from_this<Form> {
public:
    explicit Form(std::string name);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& Name() const { return m_name; }

    // ---- Lifetime ----
    // Loads the form when it is not loaded (window hidden, Load raised). The object must
    // be owned by a shared_ptr (FormRef does that).
    void LoadForm();
    void Show();
    void Hide();
    bool IsLoaded() const { return m_loaded; }
    bool IsClosing() const { return m_closing; }
    bool Visible() const { return m_visible; }
    // Its Load handler is running.
    bool IsInLoad() const { return m_inLoad; }
    // Handlers of this form now on the stack.
    int HandlerDepth() const { return m_handlerDepth; }

    // ---- Properties ----
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string_view caption);
    // Placement in twips: the outer rectangle; trailing values left out keep their value.
    void Move(float left, std::optional<float> top = {}, std::optional<float> width = {},
        std::optional<float> height = {});
    float Left() const;
    float Top() const;
    ScaleMode GetScaleMode() const { return m_view.GetScaleMode(); }
    void SetScaleMode(ScaleMode mode) { m_view.SetScaleMode(mode); }
    BorderStyle GetBorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(BorderStyle style) { m_borderStyle = style; } // design time
    bool ShowInTaskbar() const { return m_showInTaskbar; }
    void SetShowInTaskbar(bool show) { m_showInTaskbar = show; } // design time
    // Window-manager properties, design time: the window this form belongs to (stays above
    // it; 0: none), a dialog box rather than a normal window, the minimise and maximise
    // buttons. BorderStyle::FixedSingle makes the size fixed for the user.
    win32::HWND OwnerWindow() const { return m_ownerWindow; }
    // Also once loaded: the window manager is told at once.
    void SetOwnerWindow(win32::HWND owner);
    bool IsDialog() const { return m_dialog; }
    void SetDialog(bool dialog) { m_dialog = dialog; }
    bool MinButton() const { return m_minButton; }
    void SetMinButton(bool on) { m_minButton = on; }
    bool MaxButton() const { return m_maxButton; }
    void SetMaxButton(bool on) { m_maxButton = on; }
    // The client area's size in twips (design time): the outer size follows from it and the
    // frame when the form loads, so a fixed dialog's controls fit whatever the frame.
    void SetClientSize(float widthTwips, float heightTwips);
    // That size in pixels (0 when it was not set), known before the form loads.
    int DesignClientPixelWidth() const { return m_designClientWidth; }
    int DesignClientPixelHeight() const { return m_designClientHeight; }
    // No window manager for this window (design time): it stays where it is put.
    void SetOverrideRedirect(bool on) { m_overrideRedirect = on; }
    // Grabs pointer and keyboard while shown, so every mouse and key event reaches it.
    void SetGrabsInput(bool on) { m_grabsInput = on; }
    // At run time, for a shown form: takes the pointer and the keyboard now (false when the
    // server refuses, or the form is not shown; the grab ends with the window or another
    // grab), raises the window above the others, asks for it to be the active window.
    bool GrabInput();
    void Raise();
    void MakeActive();
    // No window of its own (design time, a borderless form): it is drawn straight into
    // `window`, another program's window or the root (platform::WindowDesc::drawInto), and
    // is as large as that window is when it loads. Its windowed controls get no window.
    // Loading fails when the window cannot be drawn into.
    void SetDrawInto(win32::HWND window) { m_drawInto = window; }
    win32::HWND DrawInto() const { return m_drawInto; }
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // The client area in pixels.
    int ClientPixelWidth() const { return m_clientWidth; }
    int ClientPixelHeight() const { return m_clientHeight; }
    // Picture: the background (see image.h); 0 when none.
    win32::HBITMAP Picture() const { return m_view.Image().background(); }
    // Fills the persistent image from the background.
    void Cls();
    // Whether Picture = Image keeps a copy of the image (image.h); on by default. A form
    // that is never cleared and never resized turns it off and saves a copy of its size.
    void SetKeepsPictureCopy(bool keep) { m_view.Image().SetKeepsCopyOfItself(keep); }

    // ---- Canvas ----
    win32::HWND hwnd() const override { return m_hwnd; }
    win32::HDC hdc() const override { return m_view.Image().hdc(); }
    std::int32_t ScaleWidth() const override;
    std::int32_t ScaleHeight() const override;
    float Width() const override;
    float Height() const override;
    void Refresh() override;
    win32::HBITMAP Image() const override { return m_view.Image().bitmap(); }
    void SetPicture(win32::HBITMAP picture) override;

    // Scale units of this form from pixels and back.
    float ToScaleX(int pixels) const { return m_view.ToScaleX(pixels); }
    float ToScaleY(int pixels) const { return m_view.ToScaleY(pixels); }
    int FromScaleX(float units) const { return m_view.FromScaleX(units); }
    int FromScaleY(float units) const { return m_view.FromScaleY(units); }

    // ---- Control host: the form's side of its controls (control.h) ----
    // The controls, in z-order (the first made at the bottom).
    const std::vector<Control*>& Controls() const { return m_controls; }
    // The controls in tab order (TabIndex, ties in the order they were made).
    std::vector<Control*> TabOrder() const;
    // The focused control; null when none.
    Control* ActiveControl() const { return m_focus; }
    // The control that Enter presses / that Esc presses; null: none. A control that is
    // hidden or disabled is not pressed.
    void SetDefaultControl(Control* control) { m_default = control; }
    Control* DefaultControl() const { return m_default; }
    void SetCancelControl(Control* control) { m_cancel = control; }
    Control* CancelControl() const { return m_cancel; }
    // What Tab (forward) and Shift+Tab do: the focus moves to the next tab stop that can
    // take it, wrapping round. False when there is none.
    bool SelectNextControl(bool forward);
    // The first control after `from` in tab order (from the start when `from` is null)
    // that can take the focus, and is a tab stop when `tabStopsOnly`; wraps round once.
    Control* NextControl(const Control* from, bool forward, bool tabStopsOnly) const;
    // Moves the focus to `control` (null: no control has it), raising LostFocus on the
    // control that had it, then GotFocus. False when `control` cannot take it.
    bool FocusControl(Control* control);
    // Marks damage for the paint pass: all of the client area, or a rectangle of it in
    // pixels (half-open).
    void Invalidate();
    void Invalidate(const win32::RECT& rect);
    // Paints the damage now (the paint pass of this form) and presents it; nothing when
    // there is none or the form is not shown.
    void PaintPending();
    // Called by the controls: they were made / are going; their visibility, enabled state
    // or tab index changed (the focus and the pointer capture follow).
    void AttachControl(Control& control);
    void DetachControl(Control& control);
    void ControlChanged(Control& control);

protected:
    // The paint pass's first step: fills pc.clip of the image (pc.bounds is the client
    // area). The base restores it from the Picture, black where there is none.
    virtual void PaintBackground(PaintContext& pc);

    // ---- Event handlers ----
    virtual void Load() { }
    virtual void Activate() { }
    virtual void Deactivate() { }
    virtual void QueryUnload(std::int16_t& cancel, std::int16_t unloadMode)
    {
        (void)cancel;
        (void)unloadMode;
    }
    virtual void Unload(std::int16_t& cancel) { (void)cancel; }
    virtual void Resize() { }
    virtual void MouseMove(std::int16_t button, std::int16_t shift, float x, float y);
    virtual void MouseDown(std::int16_t button, std::int16_t shift, float x, float y);
    virtual void MouseUp(std::int16_t button, std::int16_t shift, float x, float y);
    virtual void KeyDown(std::int16_t& keyCode, std::int16_t shift);
    virtual void KeyUp(std::int16_t& keyCode, std::int16_t shift);
    virtual void KeyPress(std::int16_t& keyAscii);

private:
    friend struct FormAccess;
    friend bool Unload(Form& form, std::int16_t unloadMode);

    struct Frame {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    Frame FrameInsets() const;
    bool CloseForm(std::int16_t unloadMode);
    void Teardown();
    void WindowGone();
    void DispatchEvent(const platform::Event& event, WindowedControl* from);
    void DispatchMouse(const platform::Event& event, WindowedControl* from);
    void DispatchKey(const platform::Event& event);
    bool KeyDownForTheForm(std::int16_t code, std::int16_t shift);
    void FocusFirstControl();
    void ApplyPlacement();
    void ClientResized();
    // The paint pass without the present; false when there was nothing to paint.
    bool PaintDamage();
    // The one paint-then-present path: the paint pass, then, while the window is shown, the
    // image to the screen: only when the pass painted (IfPainted: a pump's pending paint),
    // what changed in the image (Changes: Refresh), or all of it (All: just shown or
    // resized).
    enum class PresentMode : std::uint8_t { IfPainted, Changes, All };
    void PaintAndPresent(PresentMode mode);

    std::string m_name;
    std::string m_caption;
    win32::HWND m_hwnd = 0;
    ImageWindow m_view;
    std::vector<Control*> m_controls;
    Control* m_focus = nullptr;
    Control* m_default = nullptr;
    Control* m_cancel = nullptr;
    Control* m_capture = nullptr; // the pressed control, until every button is up
    unsigned m_buttonsDown = 0;
    // What the paint pass must paint: a few rectangles, not their bounding box, so a focus
    // moving between controls far apart repaints the two and not what lies between.
    platform::DamageList m_damage;
    bool m_swallowChar = false; // the key down was the form's: its character types nothing
    int m_left = 0, m_top = 0, m_width = 320, m_height = 240; // outer, pixels
    int m_clientWidth = 0, m_clientHeight = 0;
    int m_designClientWidth = 0, m_designClientHeight = 0; // pixels; 0: from the outer size
    BorderStyle m_borderStyle = BorderStyle::Sizable;
    bool m_showInTaskbar = true;
    win32::HWND m_ownerWindow = 0;
    win32::HWND m_drawInto = 0;
    bool m_dialog = false;
    bool m_minButton = true;
    bool m_maxButton = true;
    bool m_overrideRedirect = false;
    bool m_grabsInput = false;
    bool m_enabled = true;
    bool m_loaded = false;
    bool m_visible = false;
    bool m_closing = false;
    bool m_inLoad = false;
    int m_handlerDepth = 0;
    int m_modalBlocks = 0; // modal loops of other forms that keep input from this one
};

// The close request (like `Unload Me`): QueryUnload, Unload, then the window goes.
// True when the form is unloaded afterwards.
bool Unload(Form& form, std::int16_t unloadMode = UnloadFromCode);

// The forms loaded now, in load order.
std::vector<std::shared_ptr<Form>> LoadedForms();
// The loaded form whose own window `hwnd` is; null for any other window.
std::shared_ptr<Form> FormOfWindow(win32::HWND hwnd);
bool AnyFormLoaded();
// The active form, if any.
std::shared_ptr<Form> ActiveForm();

// The process-wide reference to a form, named after it (`VortelSvr` ...).
template <class T> class FormRef {
public:
    // Makes a fresh object when the reference is empty, then loads it.
    void Load()
    {
        if (!m_object)
            m_object = std::make_shared<T>();
        std::shared_ptr<T> keep = m_object;
        keep->LoadForm();
    }
    // Makes a fresh object when the reference is empty, without loading it: for design
    // values that are known only at run time.
    T& Make()
    {
        if (!m_object)
            m_object = std::make_shared<T>();
        return *m_object;
    }
    bool IsEmpty() const { return !m_object; }
    explicit operator bool() const { return static_cast<bool>(m_object); }
    // Empties the reference; the object lives on while anything else holds it.
    void Reset() { m_object.reset(); }
    std::shared_ptr<T> get() const { return m_object; }
    T* operator->() const
    {
        VERIFY(m_object);
        return m_object.get();
    }
    T& operator*() const
    {
        VERIFY(m_object);
        return *m_object;
    }

private:
    std::shared_ptr<T> m_object;
};

} // namespace toolkit

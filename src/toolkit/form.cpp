// form.cpp: form lifetime (load, show, close), the loaded-forms list, the window table that
// routes events to forms and controls, the active form, the forms waiting for a paint pass
// and the input block of modal loops.
//
// Sections: the tables; handler scopes; Form lifetime; properties; Canvas; event dispatch.
// The form's side of its controls (focus, tab order, paint pass) is in form_controls.cpp,
// mouse and key routing in form_input.cpp.
#include "toolkit/form.h"

#include "platform/trace.h"
#include "toolkit/application.h"
#include "toolkit/control.h"
#include "toolkit/forms_internal.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace toolkit {

using detail::HandlerScope;

// ---- The tables -------------------------------------------------------------------------

// Friend of Form and Control: the table code below reaches their private parts here.
struct FormAccess {
    static void Dispatch(Form& form, const platform::Event& event, WindowedControl* from)
    {
        form.DispatchEvent(event, from);
    }
    static void RaiseActivate(Form& form) { form.Activate(); }
    static void RaiseDeactivate(Form& form) { form.Deactivate(); }
    static int& Depth(Form& form) { return form.m_handlerDepth; }
    static int& ModalBlocks(Form& form) { return form.m_modalBlocks; }
};

namespace {

using Tables = Application;
using WindowTarget = Application::WindowTarget;

// The tables are members of the object App() returns; this code keeps no static state of its own.
Tables& T() { return App(); }

bool IsKey(platform::EventType type)
{
    using platform::EventType;
    return type == EventType::KeyDown || type == EventType::KeyUp || type == EventType::KeyChar;
}

bool IsMouse(platform::EventType type)
{
    using platform::EventType;
    return type == EventType::MouseMove || type == EventType::MouseDown
        || type == EventType::MouseUp;
}

// Makes `form` the active form, raising Deactivate on the one before and Activate on it
// (at once when `now`, else from the next pump).
void SetActive(Form& form, bool now)
{
    // A form that is active already gets neither event, so repeated calls are harmless.
    Tables& t = T();
    std::shared_ptr<Form> previous = t.active.lock();
    if (previous.get() == &form)
        return;
    // Set before Deactivate is raised, so a handler that asks ActiveForm() gets the new form. The
    // previous form's handler runs at once even when the new form's Activate is queued.
    t.active = form.weak_from_this();
    if (previous && previous->IsLoaded()) {
        HandlerScope scope(*previous);
        FormAccess::RaiseDeactivate(*previous);
    }
    if (now) {
        HandlerScope scope(form);
        FormAccess::RaiseActivate(form);
    } else {
        // Queued as a weak reference, which does not keep the form alive; RunPendingActivations
        // checks again that the form is loaded and still the active one.
        t.pendingActivations.push_back(form.weak_from_this());
    }
}

} // namespace

namespace detail {

// Needs a form that a shared_ptr owns, so it cannot be used in a form's constructor. While it
// lives the form cannot be deleted, even when a handler closes it, and the depth tells Show() that
// a handler is running.
HandlerScope::HandlerScope(Form& form)
    : m_keep(form.shared_from_this())
{
    ++FormAccess::Depth(*m_keep);
}

// The count drops while m_keep still holds the form. The member goes after this body and may be
// the last reference, so the form can be deleted right here.
HandlerScope::~HandlerScope() { --FormAccess::Depth(*m_keep); }

// A null control marks the form's own window. Registering a handle again replaces its entry.
void RegisterWindow(win32::HWND hwnd, Form& form, WindowedControl* control)
{
    // 0 means no window; an entry under it would catch events that belong to none.
    if (hwnd)
        T().windows[hwnd] = WindowTarget { form.weak_from_this(), control };
}

void UnregisterWindow(win32::HWND hwnd) { T().windows.erase(hwnd); }

// Finds the form and control of the event's window and chooses the path: keys and mouse input go
// through the form, which can refuse them, while other events of a control's window go straight to
// the control.
void DispatchEvent(const platform::Event& event)
{
    Tables& t = T();
    // Events for a window that has been unregistered, such as late ones after a close, find no
    // entry and are dropped.
    const auto it = t.windows.find(event.hwnd);
    if (it == t.windows.end())
        return;
    // Both are copied out of the entry before any handler runs: a handler may close the form and
    // erase the entry, which would leave the iterator dangling.
    const std::shared_ptr<Form> form = it->second.form.lock();
    WindowedControl* control = it->second.control;
    if (!form)
        return;
    // Keys go to the form whatever window they came to: it routes them to the focus.
    if (!control || IsKey(event.type)) {
        FormAccess::Dispatch(*form, event, nullptr);
        return;
    }
    // Handled by the control alone. Passed on to the form, the same event type would unload the
    // whole form.
    if (event.type == platform::EventType::Destroyed) {
        control->WindowGone();
        return;
    }
    // Goes by way of the form, so that its disabled state and modal blocks hold for input over
    // child windows too.
    if (IsMouse(event.type)) {
        FormAccess::Dispatch(*form, event, control);
        return;
    }
    HandlerScope scope(*form);
    control->HandleWindowEvent(event);
}

// Keeps one entry per form however often it is asked, so the paint pass visits a form once. Forms
// that have died in the meantime lock to null and match nothing.
void NotePaintPending(Form& form)
{
    std::vector<std::weak_ptr<Form>>& pending = T().paintPending;
    for (const auto& weak : pending)
        if (weak.lock().get() == &form)
            return;
    pending.push_back(form.weak_from_this());
}

void RunPaintPass()
{
    Tables& t = T();
    if (t.paintPending.empty())
        return;
    // Swapped out first: a form noted while another paints goes into the fresh list and waits for
    // the next pass, and the list being walked is not changed underneath the loop.
    std::vector<std::weak_ptr<Form>> pending;
    pending.swap(t.paintPending);
    for (const auto& weak : pending)
        if (const std::shared_ptr<Form> form = weak.lock()) {
            HandlerScope scope(*form);
            form->PaintPending();
        }
}

// A count, not a flag, so that modal loops can nest: two blocks and one release leave 1, and the
// form still takes no input. Each block needs its own release.
void BlockInput(Form& form, bool block) { FormAccess::ModalBlocks(form) += block ? 1 : -1; }

void GiveKeyToModalForm(const platform::Event& event)
{
    std::vector<Application::ModalRun>& runs = T().modalRuns;
    if (runs.empty())
        return;
    Application::ModalRun& run = runs.back();
    const std::shared_ptr<Form> form = run.form.lock();
    if (!form || !form->IsLoaded())
        return;
    // The text and release of a key pressed before the loop began (the key that woke the
    // saver) are not the modal form's.
    if (event.type == platform::EventType::KeyDown)
        run.keyDownSeen = true;
    if (!run.keyDownSeen)
        return;
    platform::Event moved = event;
    moved.hwnd = form->hwnd();
    FormAccess::Dispatch(*form, moved, nullptr);
}

void RunPendingActivations()
{
    Tables& t = T();
    if (t.pendingActivations.empty())
        return;
    // Swapped out so that an Activate handler may show another form; that one's activation waits
    // for the next call. If A and then B are shown before this runs, A's entry is skipped because
    // B is active by then.
    std::vector<std::weak_ptr<Form>> pending;
    pending.swap(t.pendingActivations);
    for (const auto& weak : pending) {
        const std::shared_ptr<Form> form = weak.lock();
        // A form being closed is not activated: its run would start in the middle of it.
        if (!form || !form->IsLoaded() || form->IsClosing() || t.active.lock() != form)
            continue;
        HandlerScope scope(*form);
        FormAccess::RaiseActivate(*form);
    }
}

} // namespace detail

// Returns a copy holding references, so a caller can close forms while walking it.
std::vector<std::shared_ptr<Form>> LoadedForms() { return T().loaded; }

// Matches the forms' own windows only; the window of a control gives null, as does 0.
std::shared_ptr<Form> FormOfWindow(win32::HWND hwnd)
{
    for (const auto& form : T().loaded)
        if (hwnd && form->hwnd() == hwnd)
            return form;
    return nullptr;
}

bool AnyFormLoaded() { return !T().loaded.empty(); }

std::shared_ptr<Form> ActiveForm() { return T().active.lock(); }

// True when the form is not loaded afterwards, false when a handler cancelled or a close is
// already under way.
bool Unload(Form& form, std::int16_t unloadMode) { return form.CloseForm(unloadMode); }

// ---- Form lifetime ----------------------------------------------------------------------

Form::Form(std::string name)
    : m_name(std::move(name))
{
}

Form::~Form()
{
    // A form is destroyed only once nothing holds it, and a loaded form holds itself.
    VERIFY(!m_loaded);
}

Form::Frame Form::FrameInsets() const
{
    // The window is the client area; a window manager adds the frame around it. The outer
    // size counts a 3-pixel border and the title bar for framed forms.
    if (m_borderStyle == BorderStyle::None || m_overrideRedirect)
        return {};
    // Without a backend a title bar of 18 pixels is assumed. The insets are then 3, 21, 3 and 3,
    // so a client area of 200 by 100 counts as 206 by 124 outside.
    const int caption = platform::HasBackend() ? platform::Backend().CaptionHeight() : 18;
    return { 3, 3 + caption, 3, 3 };
}

// Makes the window, the image and the controls' windows, then runs Load. Failure is not reported:
// the form just stays unloaded, so callers must test m_loaded afterwards.
void Form::LoadForm()
{
    if (m_loaded)
        return;
    const std::shared_ptr<Form> keep = shared_from_this();
    const Frame frame = FrameInsets();
    // A design size wins over a size set by Move before loading. The outer size is worked out
    // again here because the border style may have changed since SetClientSize.
    if (m_designClientWidth > 0) {
        m_width = m_designClientWidth + frame.left + frame.right;
        m_height = m_designClientHeight + frame.top + frame.bottom;
    }
    // An outer size no larger than the frame would give zero or less; the window and image get at
    // least one pixel.
    m_clientWidth = std::max(1, m_width - frame.left - frame.right);
    m_clientHeight = std::max(1, m_height - frame.top - frame.bottom);
    platform::WindowDesc desc;
    desc.x = m_left;
    desc.y = m_top;
    desc.width = m_clientWidth;
    desc.height = m_clientHeight;
    desc.caption = m_caption;
    desc.border = m_borderStyle != BorderStyle::None;
    desc.overrideRedirect = m_overrideRedirect;
    desc.showInTaskbar = m_showInTaskbar;
    desc.owner = m_ownerWindow;
    desc.dialog = m_dialog;
    desc.fixedSize = m_borderStyle == BorderStyle::FixedSingle;
    desc.minimizeBox = m_minButton;
    desc.maximizeBox = m_maxButton;
    desc.drawInto = m_drawInto;
    platform::DisplayBackend& backend = platform::Backend();
    m_hwnd = backend.CreateWindow(desc);
    if (!m_hwnd)
        return;
    // The window's real size replaces the computed one, and the outer size equals the client size:
    // no frame is counted.
    if (m_drawInto) {
        // As large as the window it is drawn into.
        int width = 0, height = 0;
        backend.GetClientSize(m_hwnd, &width, &height);
        m_width = m_clientWidth = std::max(1, width);
        m_height = m_clientHeight = std::max(1, height);
    }
    // Nothing is registered yet at this point, so undoing the window alone leaves the form as it
    // was, unloaded.
    if (!m_view.Image().Create(m_clientWidth, m_clientHeight)) {
        backend.DestroyWindow(m_hwnd);
        m_hwnd = 0;
        return;
    }
    const std::span<const std::uint32_t> icon = ProgramIcon();
    if (icon.size() == 32 * 32)
        backend.SetIcon(m_hwnd, icon.data(), 32, 32);
    // Passes on a SetEnabled(false) made while there was no window.
    if (!m_enabled)
        backend.EnableWindow(m_hwnd, false);
    // Registration and the loaded list come before Load, so its handler already finds the form
    // through LoadedForms() and FormOfWindow(). The list's reference is what keeps a loaded form
    // alive.
    detail::RegisterWindow(m_hwnd, *this, nullptr);
    m_loaded = true;
    T().loaded.push_back(keep);
    bool windowless = false;
    // Windowed controls get their windows before Load, so the handler can use them; a form drawn
    // into another window makes none. A single windowless control is enough to have the whole
    // image painted.
    for (Control* control : m_controls) {
        if (!control->IsWindowed())
            windowless = true;
        else if (!m_drawInto)
            static_cast<WindowedControl*>(control)->CreateWindow();
    }
    if (windowless)
        Invalidate();
    // The Load handler may close the form, so m_loaded can be false again when this returns.
    HandlerScope scope(*this);
    m_inLoad = true;
    Load();
    m_inLoad = false;
}

void Form::Show()
{
    if (!m_loaded) {
        // Unloaded while one of its own handlers runs (a close during Load): stays closed.
        if (m_handlerDepth > 0)
            return;
        LoadForm();
        if (!m_loaded)
            return;
    }
    platform::DisplayBackend& backend = platform::Backend();
    if (!m_visible) {
        // The focus is settled before the window appears, so the first picture already shows the
        // focused control.
        m_visible = true;
        if (!m_focus)
            FocusFirstControl();
        if (!m_loaded || m_visible == false)
            return; // a GotFocus handler closed or hid it
        backend.ShowWindow(m_hwnd, true);
        PaintAndPresent(PresentMode::All);
        if (m_grabsInput)
            backend.GrabInput(m_hwnd, true);
        backend.Flush();
    }
    // Reached for a form that was visible already too: Show then makes it the active one. Its
    // Activate waits for the next pump, so it does not run inside the caller.
    SetActive(*this, false);
}

bool Form::GrabInput()
{
    return m_loaded && m_visible && m_hwnd && platform::Backend().GrabInput(m_hwnd, true);
}

void Form::Raise()
{
    if (m_loaded && m_hwnd)
        platform::Backend().RaiseWindow(m_hwnd);
}

// Only asks the backend. The active form changes when an Activate event comes back through
// DispatchEvent.
void Form::MakeActive()
{
    if (m_loaded && m_visible && m_hwnd)
        platform::Backend().ActivateWindow(m_hwnd);
}

// The form stays loaded with its image and control state, so a later Show needs no new Load.
void Form::Hide()
{
    if (!m_loaded || !m_visible)
        return;
    m_visible = false;
    platform::DisplayBackend& backend = platform::Backend();
    if (m_grabsInput)
        backend.GrabInput(m_hwnd, false);
    backend.ShowWindow(m_hwnd, false);
    backend.Flush();
    // No Deactivate is raised. With no active form left, showing this one again counts as a change
    // and raises Activate.
    if (T().active.lock().get() == this)
        T().active.reset();
}

// Asks QueryUnload and then Unload; a nonzero cancel from either keeps the form loaded. A call
// from inside one of these handlers returns false and does nothing, which stops the close from
// recursing.
bool Form::CloseForm(std::int16_t unloadMode)
{
    if (!m_loaded)
        return true;
    if (m_closing)
        return false;
    const std::shared_ptr<Form> keep = shared_from_this();
    m_closing = true;
    std::int16_t cancel = 0;
    {
        HandlerScope scope(*this);
        QueryUnload(cancel, unloadMode);
    }
    // The window may have been destroyed during QueryUnload, which unloads the form; Unload must
    // not run a second time then.
    if (cancel == 0 && m_loaded) {
        HandlerScope scope(*this);
        Unload(cancel);
    }
    if (cancel == 0)
        Teardown();
    m_closing = false;
    return !m_loaded;
}

void Form::Teardown()
{
    if (!m_loaded)
        return;
    // Erasing the form from the loaded list below may drop the last other reference; this one
    // keeps the object alive to the end of the function.
    const std::shared_ptr<Form> keep = shared_from_this();
    platform::DisplayBackend& backend = platform::Backend();
    if (m_visible && m_grabsInput && m_hwnd)
        backend.GrabInput(m_hwnd, false);
    // Controls go first, while the parent window still exists; destroying the form's window would
    // take the child windows with it.
    for (Control* control : m_controls)
        if (control->IsWindowed())
            static_cast<WindowedControl*>(control)->DestroyWindow();
    // Dropped without raising LostFocus. Focus, capture and button state must not carry over,
    // since the same form object can be loaded again.
    m_focus = nullptr;
    m_capture = nullptr;
    m_buttonsDown = 0;
    m_damage.Clear();
    m_swallowChar = false;
    // The handle is 0 when the window was destroyed from outside. Otherwise it is unregistered
    // first, so events that its destruction brings find no form.
    if (m_hwnd) {
        detail::UnregisterWindow(m_hwnd);
        backend.DestroyWindow(m_hwnd);
        backend.Flush();
    }
    m_hwnd = 0;
    m_view.Image().Destroy();
    m_loaded = false;
    m_visible = false;
    Tables& t = T();
    if (t.active.lock() == keep)
        t.active.reset();
    std::erase(t.loaded, keep);
}

void Form::WindowGone()
{
    // Another client destroyed the window: the form is unloaded without a say in it.
    if (!m_loaded)
        return;
    const std::shared_ptr<Form> keep = shared_from_this();
    detail::UnregisterWindow(m_hwnd);
    // Cleared before the Unload handler runs, so properties it sets, such as the caption, are not
    // sent to a dead window.
    m_hwnd = 0;
    // During a close the handlers have their turn in CloseForm, so Unload is not raised again
    // here. What the handler puts in cancel is ignored: there is no window left to keep.
    if (!m_closing) {
        m_closing = true;
        std::int16_t cancel = 0;
        {
            HandlerScope scope(*this);
            Unload(cancel);
        }
        m_closing = false;
    }
    m_visible = false;
    Teardown();
}

// ---- Properties -------------------------------------------------------------------------

void Form::SetOwnerWindow(win32::HWND owner)
{
    m_ownerWindow = owner;
    if (m_hwnd)
        platform::Backend().SetOwner(m_hwnd, owner);
}

// Sets the size for the next LoadForm and does not resize an existing window. With 15 twips to a
// pixel, 3000 twips give 200 pixels; Width() then reports that plus the frame.
void Form::SetClientSize(float widthTwips, float heightTwips)
{
    m_designClientWidth = std::max(1, int(std::lround(widthTwips / Screen::TwipsPerPixelX())));
    m_designClientHeight = std::max(1, int(std::lround(heightTwips / Screen::TwipsPerPixelY())));
    const Frame frame = FrameInsets();
    m_width = m_designClientWidth + frame.left + frame.right;
    m_height = m_designClientHeight + frame.top + frame.bottom;
}

void Form::SetCaption(std::string_view caption)
{
    m_caption = caption;
    if (m_hwnd)
        platform::Backend().SetCaption(m_hwnd, m_caption);
}

float Form::Left() const { return float(m_left) * Screen::TwipsPerPixelX(); }
float Form::Top() const { return float(m_top) * Screen::TwipsPerPixelY(); }
float Form::Width() const { return float(m_width) * Screen::TwipsPerPixelX(); }
float Form::Height() const { return float(m_height) * Screen::TwipsPerPixelY(); }

void Form::Move(
    float left, std::optional<float> top, std::optional<float> width, std::optional<float> height)
{
    // Everything is kept in whole pixels, so values read back rounded: with 15 twips to a pixel, a
    // left of 100 becomes 7 pixels and Left() returns 105.
    const float tx = Screen::TwipsPerPixelX();
    const float ty = Screen::TwipsPerPixelY();
    m_left = int(std::lround(left / tx));
    if (top)
        m_top = int(std::lround(*top / ty));
    if (width)
        m_width = std::max(1, int(std::lround(*width / tx)));
    if (height)
        m_height = std::max(1, int(std::lround(*height / ty)));
    ApplyPlacement();
}

void Form::ApplyPlacement()
{
    const Frame frame = FrameInsets();
    const int clientWidth = std::max(1, m_width - frame.left - frame.right);
    const int clientHeight = std::max(1, m_height - frame.top - frame.bottom);
    // Compared before the new size is stored. Storing it before MoveWindow also means that a
    // Resized event reporting this same size is taken as no change and raises no second Resize.
    const bool resized = clientWidth != m_clientWidth || clientHeight != m_clientHeight;
    m_clientWidth = clientWidth;
    m_clientHeight = clientHeight;
    if (!m_loaded)
        return;
    platform::Backend().MoveWindow(m_hwnd, m_left, m_top, m_clientWidth, m_clientHeight);
    if (!resized)
        return;
    // The image gets its new size before the Resize handler runs, so what the handler draws lands
    // in an image of the right size. A plain move raises nothing.
    ClientResized();
    HandlerScope scope(*this);
    Resize();
}

bool Form::Enabled() const
{
    // The window's flag, so that EnableWindow on it counts as well as SetEnabled.
    return m_hwnd ? platform::Backend().IsWindowEnabled(m_hwnd) : m_enabled;
}

void Form::SetEnabled(bool enabled)
{
    // Kept beside the window's flag because the next LoadForm makes a new window and applies it
    // from here.
    m_enabled = enabled;
    if (m_hwnd)
        platform::Backend().EnableWindow(m_hwnd, enabled);
}

void Form::Cls() { m_view.Image().Cls(); }

void Form::ClientResized()
{
    m_view.Image().Resize(m_clientWidth, m_clientHeight);
    // Only windowless controls live in the form's image and need painting again; a windowed one
    // paints its own window.
    const bool windowless = std::any_of(
        m_controls.begin(), m_controls.end(), [](const Control* c) { return !c->IsWindowed(); });
    if (windowless)
        Invalidate();
    PaintAndPresent(PresentMode::All);
}

// ---- Canvas -----------------------------------------------------------------------------

std::int32_t Form::ScaleWidth() const { return m_view.ScaleExtentX(m_clientWidth); }

std::int32_t Form::ScaleHeight() const { return m_view.ScaleExtentY(m_clientHeight); }

void Form::Refresh()
{
    // Repaints at once: the paint pass first when controls wait for it. While hidden the
    // damage waits: Show presents the whole image.
    platform::trace::Scope scope;
    if (scope.Outer())
        platform::trace::Line("Refresh");
    PaintAndPresent(PresentMode::Changes);
}

void Form::SetPicture(win32::HBITMAP picture) { m_view.SetPicture(m_hwnd, m_visible, picture); }

// ---- Event dispatch ---------------------------------------------------------------------

void Form::MouseMove(std::int16_t, std::int16_t, float, float) { }
void Form::MouseDown(std::int16_t, std::int16_t, float, float) { }
void Form::MouseUp(std::int16_t, std::int16_t, float, float) { }
void Form::KeyDown(std::int16_t&, std::int16_t) { }
void Form::KeyUp(std::int16_t&, std::int16_t) { }
void Form::KeyPress(std::int16_t&) { }

void Form::DispatchEvent(const platform::Event& event, WindowedControl* from)
{
    using platform::EventType;
    const bool input = IsKey(event.type) || IsMouse(event.type);
    // A disabled form, or one below a modal form, takes no input and no close request; the
    // keys of one below a modal form are that form's (see Application::modalRuns).
    if ((input || event.type == EventType::CloseRequest) && (!Enabled() || m_modalBlocks > 0)) {
        if (IsKey(event.type) && m_modalBlocks > 0)
            detail::GiveKeyToModalForm(event);
        return;
    }
    HandlerScope scope(*this);
    if (IsMouse(event.type)) {
        DispatchMouse(event, from);
        return;
    }
    if (IsKey(event.type)) {
        DispatchKey(event);
        return;
    }
    switch (event.type) {
    case EventType::CloseRequest:
        CloseForm(UnloadFromControlMenu);
        break;
    case EventType::Expose:
        m_view.Expose(m_hwnd, event);
        break;
    case EventType::Activate:
        SetActive(*this, true);
        break;
    case EventType::Deactivate:
        break; // switching to another program raises nothing
    case EventType::Destroyed:
        WindowGone();
        break;
    case EventType::Resized:
        if (event.width > 0 && event.height > 0
            && (event.width != m_clientWidth || event.height != m_clientHeight)) {
            const Frame frame = FrameInsets();
            m_width = event.width + frame.left + frame.right;
            m_height = event.height + frame.top + frame.bottom;
            m_clientWidth = event.width;
            m_clientHeight = event.height;
            ClientResized();
            Resize();
        }
        break;
    default:
        break;
    }
}

} // namespace toolkit

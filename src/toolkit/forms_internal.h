// forms_internal.h: what the pump and the controls need of the forms: handler scopes,
// event dispatch by window, the activations that Show queued, the paint pass and the input
// block of modal loops. Not for code outside the toolkit.
#pragma once

#include "platform/backend.h"

#include <memory>

namespace toolkit {
class Form;
class WindowedControl;
} // namespace toolkit

namespace toolkit::detail {

// Holds the form for the time one of its handlers runs and counts it as on the stack.
// The form must be owned by a shared_ptr (every loaded form is).
class HandlerScope {
public:
    explicit HandlerScope(Form& form);
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    std::shared_ptr<Form> m_keep;
};

// Routes the events of `hwnd` to `form` (to `control` when not null; its keys still go to
// the form).
void RegisterWindow(win32::HWND hwnd, Form& form, WindowedControl* control);
void UnregisterWindow(win32::HWND hwnd);

// Hands one backend event to the form or control that owns its window (events for
// windows that are not ours, or no longer, are dropped).
void DispatchEvent(const platform::Event& event);

// Raises Activate for the forms that became active since the last call.
void RunPendingActivations();

// Remembers that `form` has damage for the paint pass.
void NotePaintPending(Form& form);
// Paints the damage of every form that has some (the pump's paint pass).
void RunPaintPass();

// A modal loop of another form starts (true) / ends (false): input to `form` is dropped
// while any such loop runs.
void BlockInput(Form& form, bool block);
// A key that came to a form below a modal form: given to the innermost modal form.
void GiveKeyToModalForm(const platform::Event& event);

} // namespace toolkit::detail

// forms_internal.h: what the pump needs of the forms: event dispatch by window and the
// activations that Show queued. Not for code outside the toolkit.
#pragma once

#include "platform/backend.h"

namespace toolkit {
class Form;
class Control;
} // namespace toolkit

namespace toolkit::detail {

// Routes the events of `hwnd` to `form` (to `control` when not null).
void RegisterWindow(win32::HWND hwnd, Form& form, Control* control);
void UnregisterWindow(win32::HWND hwnd);

// Hands one backend event to the form or control that owns its window (events for
// windows that are not ours, or no longer, are dropped).
void DispatchEvent(const platform::Event& event);

// Raises Activate for the forms that became active since the last call.
void RunPendingActivations();

} // namespace toolkit::detail

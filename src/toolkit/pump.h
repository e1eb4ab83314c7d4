// pump.h: DoEvents, the toolkit's message pump, the program's run loop and the modal loop.
#pragma once

#include "platform/win32.h"

#include <functional>

namespace toolkit {

class Form;

// One pass of the pump: raises the activations that Show queued, calls the timers that
// are due (timer.h), paints the forms that have damage, handles every pending event
// (running handlers) and paints what they damaged, then returns. With nothing to do it may
// wait for the next event up to 1 ms, never past the next timer's due tick, so paced waits
// do not burn a core.
void DoEvents();

// DoEvents for a paced wait that ends when GetTickCount reaches `dueTick`: with nothing to
// do it sleeps until that tick (wrap-around: a tick already passed means no wait), waking
// at once on input or a signal. It is the same pump as DoEvents in every other way (the
// observer and the hook run, the trace shows "DoEvents").
void DoEventsUntil(win32::DWORD dueTick);

// Called at the start of every DoEvents (vortel-trace's virtual clock and close-at-pump).
void SetPumpObserver(std::function<void()> observer);

// Called at the start of every DoEvents, after the observer (the program's signal check).
// An empty function removes it.
void SetPumpHook(std::function<void()> hook);

// Pumps until no form is loaded (the program's life after Main has returned).
void RunUntilNoFormLoaded();

// The modal loop (the password windows): shows `form`, loading it first when it is not
// loaded, and pumps until it is unloaded, then returns. While it runs, the forms that
// were loaded before it take no input and no close request from the window manager (as a
// disabled owner would), and go on with everything else (Expose, a run of the engine in
// the pump that called this); forms loaded meanwhile work as usual. Modal loops nest: an
// inner one returns first, and its forms are released when it does. The pump observer and
// hook run as in every pump, so a signal still ends the program. Returns at once when the
// form cannot be loaded. `form` must be owned by a shared_ptr (as FormRef does).
void RunModal(Form& form);

} // namespace toolkit

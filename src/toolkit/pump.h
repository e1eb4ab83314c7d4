// pump.h: DoEvents, the toolkit's message pump, and the program's run loop.
#pragma once

#include <functional>

namespace toolkit {

// Handles every pending event, running handlers, and returns. With nothing to do it may
// wait for the next event up to 1 ms, so paced waits do not burn a core.
void DoEvents();

// Called at the start of every DoEvents (vortel-trace's virtual clock and close-at-pump).
void SetPumpObserver(std::function<void()> observer);

// Called at the start of every DoEvents, after the observer (the program's signal check).
// An empty function removes it.
void SetPumpHook(std::function<void()> hook);

// Pumps until no form is loaded (the program's life after Main has returned).
void RunUntilNoFormLoaded();

} // namespace toolkit

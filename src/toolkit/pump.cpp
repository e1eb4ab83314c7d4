// pump.cpp: DoEvents, the run loop and the modal loop.
//
// DoEvents raises the activations that Show queued, calls the due timers (timer.h, which
// bounds the idle wait too), paints the forms that have damage, then hands every pending
// backend event to its form or control and paints again what those handlers damaged. When
// nothing was pending it waits up to 1 ms for one event (and then takes whatever else has
// arrived). DoEventsUntil, the pump of a paced wait, waits instead until the wait's due
// tick, so a paced wait (which polls the clock and pumps in a loop) wakes a few times per
// wait rather than once a millisecond; both wake at once on input and on a signal. A form
// without damage (the saver never has any) costs the paint pass one test of an empty list.
#include "toolkit/pump.h"

#include "platform/backend.h"
#include "platform/trace.h"
#include "toolkit/application.h"
#include "toolkit/form.h"
#include "toolkit/forms_internal.h"
#include "toolkit/timer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace toolkit {
namespace {

std::function<void()>& Observer() { return App().pumpObserver; }

std::function<void()>& Hook() { return App().pumpHook; }

// Events taken by one DoEvents at most: a flood of input cannot hold a caller forever.
constexpr int MaxEventsPerPump = 4096;

} // namespace

void SetPumpObserver(std::function<void()> observer) { Observer() = std::move(observer); }

void SetPumpHook(std::function<void()> hook) { Hook() = std::move(hook); }

namespace {

// One pump; `dueTick` is the tick a paced wait ends at, nullptr for a plain pump.
void Pump(const win32::DWORD* dueTick)
{
    platform::trace::Scope scope;
    if (scope.Outer())
        platform::trace::Line("DoEvents");
    if (Observer())
        Observer()();
    if (Hook())
        Hook()();
    detail::RunPendingActivations();
    detail::RunDueTimers();
    if (!platform::HasBackend())
        return;
    detail::RunPaintPass();
    platform::DisplayBackend& backend = platform::Backend();
    platform::Event event;
    // A pending event comes back at once; with none, wait up to 1 ms for the next one (a
    // paced wait: until its due tick), or until the next timer is due when that comes
    // sooner.
    bool got = false;
    if (dueTick) {
        win32::DWORD due = *dueTick;
        if (const std::optional<std::uint32_t> timer = NextTimerDue();
            timer && std::int32_t(*timer - due) < 0)
            due = *timer;
        got = backend.NextEventBy(&event, due);
    } else {
        got = backend.NextEvent(&event, detail::TimerWaitLimit(1));
    }
    if (!got)
        return;
    int handled = 0;
    do {
        detail::DispatchEvent(event);
        ++handled;
    } while (handled < MaxEventsPerPump && backend.NextEvent(&event, 0));
    detail::RunPaintPass();
}

} // namespace

void DoEvents() { Pump(nullptr); }

void DoEventsUntil(win32::DWORD dueTick) { Pump(&dueTick); }

void RunUntilNoFormLoaded()
{
    while (AnyFormLoaded())
        DoEvents();
}

void RunModal(Form& form)
{
    const std::shared_ptr<Form> keep = form.shared_from_this();
    std::vector<std::shared_ptr<Form>> blocked;
    for (const std::shared_ptr<Form>& other : LoadedForms())
        if (other != keep) {
            detail::BlockInput(*other, true);
            blocked.push_back(other);
        }
    std::vector<Application::ModalRun>& runs = App().modalRuns;
    runs.push_back({ keep, false });
    form.Show();
    while (form.IsLoaded())
        DoEvents();
    std::erase_if(runs, [&](const Application::ModalRun& run) { return run.form.lock() == keep; });
    for (const std::shared_ptr<Form>& other : blocked)
        detail::BlockInput(*other, false);
}

} // namespace toolkit

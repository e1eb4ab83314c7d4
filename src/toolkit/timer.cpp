// timer.cpp: the timer queue of the pump.
//
// A short list of the running timers' states (a dialog has a few timers at most), each
// shared between its Timer and the list, so that a callback can stop or destroy its own
// Timer while it runs.
#include "toolkit/timer.h"

#include "platform/trace.h"
#include "platform/win32.h"
#include "toolkit/application.h"

#include <algorithm>
#include <vector>

namespace toolkit {

struct Timer::State {
    std::uint32_t due = 0;
    std::uint32_t period = 0;
    std::function<void()> callback;
    bool running = false;
    bool busy = false; // its callback is on the stack
};

namespace {

std::vector<std::shared_ptr<Timer::State>>& Queue() { return App().timers; }

// The clock, read as the toolkit's own call: never a trace line.
std::uint32_t Now()
{
    platform::trace::Scope quiet;
    return win32::GetTickCount();
}

// a - b as a signed distance on the wrapping clock.
std::int32_t Distance(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b); }

void Remove(const std::shared_ptr<Timer::State>& state) { std::erase(Queue(), state); }

} // namespace

Timer::~Timer() { Stop(); }

void Timer::Start(std::uint32_t firstMs, std::uint32_t periodMs, std::function<void()> callback)
{
    if (!m_state)
        m_state = std::make_shared<State>();
    m_state->due = Now() + firstMs;
    m_state->period = periodMs;
    m_state->callback = std::move(callback);
    if (!m_state->running) {
        m_state->running = true;
        Queue().push_back(m_state);
    }
}

void Timer::Stop()
{
    if (!m_state || !m_state->running)
        return;
    m_state->running = false;
    Remove(m_state);
}

bool Timer::IsRunning() const { return m_state && m_state->running; }

std::uint32_t Timer::DueTick() const { return m_state ? m_state->due : 0; }

std::optional<std::uint32_t> NextTimerDue()
{
    std::optional<std::uint32_t> next;
    for (const auto& state : Queue())
        if (!state->busy && (!next || Distance(state->due, *next) < 0))
            next = state->due;
    return next;
}

namespace detail {

void StopAllTimers()
{
    for (const auto& state : Queue())
        state->running = false;
    Queue().clear();
}

void RunDueTimers()
{
    if (Queue().empty())
        return;
    const std::uint32_t now = Now();
    std::vector<std::shared_ptr<Timer::State>> due;
    for (const auto& state : Queue())
        if (!state->busy && Distance(now, state->due) >= 0)
            due.push_back(state);
    // Insertion order breaks ties; a handful of timers at most.
    for (size_t i = 1; i < due.size(); ++i)
        for (size_t j = i; j > 0 && Distance(due[j]->due, due[j - 1]->due) < 0; --j)
            std::swap(due[j], due[j - 1]);
    for (const auto& state : due) {
        // An earlier callback may have stopped or restarted it.
        if (!state->running || state->busy || Distance(now, state->due) < 0)
            continue;
        if (state->period == 0) {
            state->running = false;
            Remove(state);
        } else {
            state->due += state->period;
            if (Distance(now, state->due) >= 0)
                state->due = now + state->period;
        }
        // The callback may restart the timer with a new one, or destroy its Timer.
        const std::function<void()> callback = state->callback;
        state->busy = true;
        if (callback)
            callback();
        state->busy = false;
    }
}

int TimerWaitLimit(int limitMs)
{
    const std::optional<std::uint32_t> next = NextTimerDue();
    if (!next)
        return limitMs;
    const std::int32_t left = Distance(*next, Now());
    return std::clamp<std::int32_t>(left, 0, limitMs);
}

} // namespace detail

} // namespace toolkit

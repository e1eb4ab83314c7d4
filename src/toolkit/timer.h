// timer.h: timers that the pump calls, on the GetTickCount clock.
//
// A Timer calls its callback from DoEvents once its due tick has come: first `firstMs`
// after Start, then every `periodMs` (0: once). The clock is GetTickCount's, so the
// virtual clocks of the tests and of vortel-trace drive timers too, and the 2^32 wrap is
// handled (ticks are compared as differences modulo 2^32, so a delay must stay below
// 2^31 ms). The pump's idle wait never sleeps past the next due tick.
//
// Rules:
//   - Due timers run in order of their due ticks, each at most once per pump. A periodic
//     timer that fell behind (a long handler, a pump that came late) is not called again
//     for the periods it missed: its next due tick is one period after the call.
//   - A timer is not called again while its own callback runs (when the callback pumps,
//     the nested pumps skip it).
//   - Start restarts a running timer; Stop and the destructor stop it, also from inside
//     its own callback; a callback may destroy its Timer.
//   - Timers run whatever form is active; a form's code stops its timers when it unloads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace toolkit {

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void Start(std::uint32_t firstMs, std::uint32_t periodMs, std::function<void()> callback);
    void Stop();
    bool IsRunning() const;
    // The tick of the next call (meaningful while running).
    std::uint32_t DueTick() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The due tick of the earliest running timer; nothing when no timer runs. A paced wait
// that sleeps until its own due tick bounds the sleep by this one too.
std::optional<std::uint32_t> NextTimerDue();

namespace detail {
// Calls the timers that are due now (the pump does, at every DoEvents).
void RunDueTimers();
// Stops every running timer (the application's reset).
void StopAllTimers();
// How long the pump may wait for input, at most `limitMs`: less when a timer falls due
// sooner, 0 when one is due now. Reads the clock only while a timer runs.
int TimerWaitLimit(int limitMs);
} // namespace detail

} // namespace toolkit

// clock.cpp: GetTickCount, from CLOCK_MONOTONIC or the clock a test or tool sets.
#include "platform/backend.h"
#include "platform/trace.h"
#include "platform/win32.h"

#include <ctime>

namespace platform {
namespace {
std::function<std::uint32_t()> g_clock;
std::int64_t g_leadNs = 0; // see SetClockLead

// The millisecond count of the frames' timeline: CLOCK_MONOTONIC plus the lead.
std::int64_t TimelineMs() { return (MonotonicNs() + g_leadNs) / 1000000; }
} // namespace

void SetClock(std::function<std::uint32_t()> clock) { g_clock = std::move(clock); }

void SetClockLead(std::int64_t leadNs) { g_leadNs = leadNs > 0 ? leadNs : 0; }

std::int64_t ClockLead() { return g_leadNs; }

std::int64_t MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool TickDeadline(std::uint32_t dueTick, std::int64_t* monotonicNs)
{
    if (g_clock)
        return false;
    const std::int64_t now = MonotonicNs() + g_leadNs;
    const std::int64_t nowMs = now / 1000000;
    // The tick is the millisecond count truncated to 32 bits: the due tick comes when the
    // count has grown by the (signed, wrap-around) difference.
    const std::int32_t ahead = std::int32_t(dueTick - std::uint32_t(nowMs));
    *monotonicNs = (ahead <= 0 ? now : (nowMs + ahead) * 1000000) - g_leadNs;
    return true;
}

} // namespace platform

namespace win32 {

DWORD GetTickCount()
{
    platform::trace::Scope scope;
    // Truncation to 32 bits is the counter's wrap, every 49.7 days.
    DWORD ticks = platform::g_clock ? platform::g_clock() : DWORD(platform::TimelineMs());
    if (scope.Outer())
        platform::trace::Line("GetTickCount -> %u", ticks);
    return ticks;
}

} // namespace win32

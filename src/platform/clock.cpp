// clock.cpp: GetTickCount, from CLOCK_MONOTONIC or the clock a test or tool sets.
#include "platform/backend.h"
#include "platform/trace.h"
#include "platform/win32.h"

#include <ctime>

namespace platform {
namespace {
std::function<std::uint32_t()> g_clock;

std::uint32_t MonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncation to 32 bits is the counter's wrap, every 49.7 days.
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u);
}
} // namespace

void SetClock(std::function<std::uint32_t()> clock) { g_clock = std::move(clock); }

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
    const std::int64_t now = MonotonicNs();
    const std::int64_t nowMs = now / 1000000;
    // The tick is the millisecond count truncated to 32 bits: the due tick comes when the
    // count has grown by the (signed, wrap-around) difference.
    const std::int32_t ahead = std::int32_t(dueTick - std::uint32_t(nowMs));
    *monotonicNs = ahead <= 0 ? now : (nowMs + ahead) * 1000000;
    return true;
}

} // namespace platform

namespace win32 {

DWORD GetTickCount()
{
    platform::trace::Scope scope;
    DWORD ticks = platform::g_clock ? platform::g_clock() : platform::MonotonicMs();
    if (scope.Outer())
        platform::trace::Line("GetTickCount -> %u", ticks);
    return ticks;
}

} // namespace win32

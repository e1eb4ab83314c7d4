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

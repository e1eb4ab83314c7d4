// power_saving.cpp: the DPMS decision and its polling (see power_saving.h).
#include "platform/power_saving.h"

namespace platform {

PowerLevel LevelAfterIdle(const PowerTimeouts& timeouts, std::uint64_t idleMs)
{
    auto due = [idleMs](unsigned seconds) {
        // Zero is tested first, as a timeout of 0 would otherwise be due at once. The product is
        // taken in 64 bits, since a 32-bit one wraps from 4294968 seconds up.
        return seconds != 0 && idleMs >= std::uint64_t(seconds) * 1000;
    };
    // Deepest first, so timeouts out of order still work: with off 600 and standby 900, 700000 ms
    // idle gives Off.
    if (due(timeouts.off))
        return PowerLevel::Off;
    if (due(timeouts.suspend))
        return PowerLevel::Suspend;
    if (due(timeouts.standby))
        return PowerLevel::Standby;
    return PowerLevel::On;
}

std::optional<PowerLevel> PowerRequest(
    bool enabled, const PowerTimeouts& timeouts, PowerLevel current, std::uint64_t idleMs)
{
    if (!enabled)
        return std::nullopt;
    const PowerLevel wanted = LevelAfterIdle(timeouts, idleMs);
    // Relies on the enumerators rising with depth. An equal level also gives nothing, so a level
    // already reached is not requested again.
    if (static_cast<int>(wanted) <= static_cast<int>(current))
        return std::nullopt;
    return wanted;
}

void PowerSavingKeeper::Tick(std::uint32_t nowMs)
{
    // Differences of tick counts are taken modulo 2^32.
    if (m_started && std::uint32_t(nowMs - m_last) < PollMs)
        return;
    // Stamped before the read, so a failed Read also waits PollMs before the next try.
    m_started = true;
    m_last = nowMs;
    bool enabled = false;
    PowerTimeouts timeouts;
    PowerLevel current = PowerLevel::On;
    std::uint64_t idleMs = 0;
    if (!m_server.Read(&enabled, &timeouts, &current, &idleMs))
        return;
    if (const std::optional<PowerLevel> level = PowerRequest(enabled, timeouts, current, idleMs))
        m_server.Force(*level);
}

} // namespace platform

// The monitor's power saving while the saver runs: the DPMS decision, and its polling on a
// fake clock against a fake server.
#include "platform/power_saving.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using platform::PowerLevel;
using platform::PowerRequest;
using platform::PowerTimeouts;

constexpr std::optional<PowerLevel> Nothing = std::nullopt;

TEST(PowerRequest, AsksForTheDeepestLevelDueWhenItIsDeeperThanTheMonitorsNow)
{
    const PowerTimeouts usual { 600, 900, 1200 }; // Xorg's defaults: 10, 15, 20 minutes
    struct Case {
        bool enabled;
        PowerTimeouts timeouts;
        PowerLevel current;
        std::uint64_t idleMs;
        std::optional<PowerLevel> request;
    };
    const Case cases[] = {
        { true, usual, PowerLevel::On, 0, Nothing },
        { true, usual, PowerLevel::On, 599999, Nothing },
        { true, usual, PowerLevel::On, 600000, PowerLevel::Standby },
        { true, usual, PowerLevel::On, 899999, PowerLevel::Standby },
        { true, usual, PowerLevel::On, 900000, PowerLevel::Suspend },
        { true, usual, PowerLevel::On, 1200000, PowerLevel::Off },
        { true, usual, PowerLevel::On, 86400000, PowerLevel::Off },
        // Already there, or deeper: nothing (the saver never wakes the monitor).
        { true, usual, PowerLevel::Standby, 700000, Nothing },
        { true, usual, PowerLevel::Standby, 950000, PowerLevel::Suspend },
        { true, usual, PowerLevel::Off, 950000, Nothing },
        { true, usual, PowerLevel::Off, 1300000, Nothing },
        // Power saving switched off (xset -dpms): nothing, whatever the timeouts.
        { false, usual, PowerLevel::On, 86400000, Nothing },
        // A timeout of 0 switches its level off; the others still count.
        { true, { 0, 0, 0 }, PowerLevel::On, 86400000, Nothing },
        { true, { 0, 0, 300 }, PowerLevel::On, 299999, Nothing },
        { true, { 0, 0, 300 }, PowerLevel::On, 300000, PowerLevel::Off },
        { true, { 60, 0, 0 }, PowerLevel::On, 86400000, PowerLevel::Standby },
        { true, { 0, 120, 0 }, PowerLevel::On, 119000, Nothing },
        { true, { 0, 120, 0 }, PowerLevel::On, 120000, PowerLevel::Suspend },
        // Equal timeouts: the deepest one.
        { true, { 300, 300, 300 }, PowerLevel::On, 300000, PowerLevel::Off },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PowerRequest(c.enabled, c.timeouts, c.current, c.idleMs), c.request)
            << "enabled " << c.enabled << ", timeouts " << c.timeouts.standby << '/'
            << c.timeouts.suspend << '/' << c.timeouts.off << ", level " << int(c.current)
            << ", idle " << c.idleMs << " ms";
    }
}

// A server whose idle time follows the fake clock, which a test moves.
class FakeServer : public platform::PowerSavingKeeper::Server {
public:
    bool hasDpms = true;
    bool enabled = true;
    PowerTimeouts timeouts { 600, 900, 1200 };
    PowerLevel level = PowerLevel::On;
    std::uint64_t idleMs = 0;
    int reads = 0;
    std::vector<PowerLevel> forced;

    bool Read(bool* e, PowerTimeouts* t, PowerLevel* current, std::uint64_t* idle) override
    {
        ++reads;
        if (!hasDpms)
            return false;
        *e = enabled;
        *t = timeouts;
        *current = level;
        *idle = idleMs;
        return true;
    }
    void Force(PowerLevel wanted) override
    {
        forced.push_back(wanted);
        level = wanted;
    }
};

TEST(PowerSavingKeeper, LooksOnceASecondAndPutsTheMonitorToSleepStepByStep)
{
    FakeServer server;
    platform::PowerSavingKeeper keeper(server);
    // Start near the wrap of the 32-bit tick count: the polling keeps its pace across it.
    std::uint32_t now = 0xFFFFFFFFu - 30000;
    keeper.Tick(now);
    EXPECT_EQ(server.reads, 1);
    // A pump every millisecond for 25 idle minutes of clock.
    for (int ms = 1; ms <= 25 * 60 * 1000; ++ms) {
        ++now;
        server.idleMs += 1;
        keeper.Tick(now);
    }
    EXPECT_EQ(server.reads, 1 + 25 * 60);
    EXPECT_EQ(server.forced,
        std::vector<PowerLevel>({ PowerLevel::Standby, PowerLevel::Suspend, PowerLevel::Off }));
}

TEST(PowerSavingKeeper, InputMeanwhileOrNoDpmsAsksForNothing)
{
    FakeServer busy;
    platform::PowerSavingKeeper keeper(busy);
    std::uint32_t now = 5;
    for (int second = 0; second < 3600; ++second) {
        busy.idleMs = std::uint64_t(second % 300) * 1000; // input every five minutes
        keeper.Tick(now += 1000);
    }
    EXPECT_TRUE(busy.forced.empty());

    FakeServer none; // Xvfb: no DPMS extension
    none.hasDpms = false;
    none.idleMs = 86400000;
    platform::PowerSavingKeeper idle(none);
    for (int second = 0; second < 10; ++second)
        idle.Tick(now += 1000);
    EXPECT_EQ(none.reads, 10);
    EXPECT_TRUE(none.forced.empty());
}

} // namespace

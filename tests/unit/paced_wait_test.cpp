// Paced waits: the tick a wait sleeps to (TickDeadline), and the due tick the pump hands the
// backend (the wait's own, or the next timer's when that comes first).
#include "platform/backend.h"
#include "platform/headless.h"
#include "support/headless_fixture.h"
#include "toolkit/pump.h"
#include "toolkit/timer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vortel_test::VirtualClockTest;

TEST(TickDeadline, IsTheMonotonicTimeWhenTheTickCountReachesTheDueTick)
{
    struct Case {
        const char* name;
        std::int32_t ahead; // due tick minus the tick now
        bool now; // the answer is "now" (already due)
    };
    const Case cases[] = {
        { "due in 27 ms", 27, false },
        { "due in 1 ms", 1, false },
        { "due now", 0, true },
        { "passed 5 ms ago", -5, true },
        { "passed long ago (wrap-around difference)", -2000000000, true },
    };
    for (const Case& c : cases) {
        const std::int64_t before = platform::MonotonicNs();
        const std::uint32_t tick = win32::GetTickCount();
        std::int64_t deadline = 0;
        ASSERT_TRUE(platform::TickDeadline(tick + std::uint32_t(c.ahead), &deadline)) << c.name;
        const std::int64_t after = platform::MonotonicNs();
        if (c.now) {
            EXPECT_GE(deadline, before) << c.name;
            EXPECT_LE(deadline, after) << c.name;
            continue;
        }
        // The boundary of the due millisecond: a whole number of milliseconds, `ahead` ms
        // after the millisecond the tick was read in.
        EXPECT_EQ(deadline % 1000000, 0) << c.name;
        EXPECT_GT(deadline, before) << c.name;
        EXPECT_LE(deadline, after + std::int64_t(c.ahead) * 1000000) << c.name;
        // Reached exactly there: the tick count at the deadline is the due tick.
        EXPECT_EQ(std::uint32_t(deadline / 1000000), tick + std::uint32_t(c.ahead)) << c.name;
    }
}

// While frames run ahead of the clock (SetClockLead), the tick count is the clock's plus
// the lead, and a due tick's deadline is the moment the clock reaches it less the lead.
TEST(TickDeadline, FollowsTheLeadOfTheFramesTimeline)
{
    constexpr std::int64_t Lead = 5000000; // 5 ms
    platform::SetClockLead(Lead);
    EXPECT_EQ(platform::ClockLead(), Lead);
    const std::int64_t before = platform::MonotonicNs();
    const std::uint32_t tick = win32::GetTickCount();
    const std::int64_t after = platform::MonotonicNs();
    EXPECT_GE(std::int32_t(tick - std::uint32_t((before + Lead) / 1000000)), 0);
    EXPECT_LE(std::int32_t(tick - std::uint32_t((after + Lead) / 1000000)), 0);
    std::int64_t deadline = 0;
    ASSERT_TRUE(platform::TickDeadline(tick + 10, &deadline));
    EXPECT_EQ((deadline + Lead) % 1000000, 0);
    EXPECT_EQ(std::uint32_t((deadline + Lead) / 1000000), tick + 10);
    EXPECT_LE(deadline, after + 10 * std::int64_t(1000000));
    // A lead is never negative.
    platform::SetClockLead(-3);
    EXPECT_EQ(platform::ClockLead(), 0);
}

TEST(TickDeadline, HasNoAnswerWhileAReplacedClockRuns)
{
    platform::SetClock([] { return 100u; });
    std::int64_t deadline = 0;
    EXPECT_FALSE(platform::TickDeadline(150, &deadline));
    platform::SetClock({});
    EXPECT_TRUE(platform::TickDeadline(win32::GetTickCount() + 10, &deadline));
}

class PacedPumpTest : public VirtualClockTest {
protected:
    PacedPumpTest() { now = 1000; }
};

TEST_F(PacedPumpTest, ThePumpSleepsToTheWaitsDueTickOrAnEarlierTimer)
{
    struct Case {
        const char* name;
        std::uint32_t now;
        std::uint32_t due;
        int timerMs; // a timer due this long from now; -1: none runs
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "no timer", 1000, 1027, -1, 1027 },
        { "a timer after the due tick", 1000, 1027, 50, 1027 },
        { "a timer before the due tick", 1000, 1027, 10, 1010 },
        { "across the wrap, timer first", 0xFFFFFFF0u, 0x10u, 8, 0xFFFFFFF8u },
        { "across the wrap, no timer", 0xFFFFFFF0u, 0x10u, -1, 0x10u },
    };
    int& waits = Backend().PacedWaits();
    for (const Case& c : cases) {
        now = c.now;
        toolkit::Timer timer;
        if (c.timerMs >= 0)
            timer.Start(std::uint32_t(c.timerMs), 0, [] {});
        waits = 0;
        toolkit::DoEventsUntil(c.due);
        ASSERT_EQ(waits, 1) << c.name;
        EXPECT_EQ(Backend().LastPacedDueTick(), c.expected) << c.name;
    }
    // A plain pump is no paced wait.
    waits = 0;
    toolkit::DoEvents();
    EXPECT_EQ(waits, 0);
}

} // namespace

// Timers of the pump on a virtual GetTickCount clock (due ticks, periods, the wrap, late
// pumps, callbacks that stop, restart or destroy their timer, nested pumps), the pump's
// wait bound, and the modal loop.
#include "platform/backend.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/timer.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using vortel_test::VirtualClockTest;
using vortel_test::WatchPumps;

class TimerTest : public VirtualClockTest {
protected:
    // Pumps once at every tick from now to now + ms.
    void PumpFor(std::uint32_t ms)
    {
        for (std::uint32_t i = 0; i <= ms; ++i, ++now)
            toolkit::DoEvents();
        --now;
    }
};

TEST_F(TimerTest, TimersFallDueOnTheClockOnceOrEveryPeriod)
{
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t first, period;
        std::uint32_t pumpMs;
        std::vector<std::uint32_t> calls; // ticks after the start
    };
    const Case cases[] = {
        { "auto-repeat", 1000, 400, 50, 600, { 400, 450, 500, 550, 600 } },
        { "once", 1000, 1000, 0, 3000, { 1000 } },
        { "at once", 1000, 0, 0, 10, { 0 } },
        { "across the wrap", 0xFFFFFF00u, 400, 50, 500, { 400, 450, 500 } },
        { "every pump", 5, 1, 1, 4, { 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        now = c.start;
        std::vector<std::uint32_t> calls;
        toolkit::Timer timer;
        timer.Start(c.first, c.period, [&] { calls.push_back(now - c.start); });
        PumpFor(c.pumpMs);
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(timer.IsRunning(), c.period != 0) << c.name;
    }
}

TEST_F(TimerTest, APeriodicTimerThatFellBehindDoesNotCatchUp)
{
    now = 0;
    std::vector<std::uint32_t> calls;
    toolkit::Timer timer;
    timer.Start(100, 50, [&] { calls.push_back(now); });
    toolkit::DoEvents();
    for (std::uint32_t tick : { 275u, 300u, 324u, 325u, 376u }) {
        now = tick;
        toolkit::DoEvents();
    }
    EXPECT_EQ(calls, std::vector<std::uint32_t>({ 275, 325, 376 }));
}

TEST_F(TimerTest, DueTimersRunInTheOrderOfTheirDueTicks)
{
    now = 0;
    std::vector<std::string> calls;
    toolkit::Timer late, early, stopped;
    late.Start(30, 0, [&] { calls.push_back("late"); });
    early.Start(10, 0, [&] {
        calls.push_back("early");
        stopped.Stop(); // due in the same pump, but stopped before its turn
    });
    stopped.Start(20, 0, [&] { calls.push_back("stopped"); });
    now = 40;
    toolkit::DoEvents();
    EXPECT_EQ(calls, std::vector<std::string>({ "early", "late" }));
}

TEST_F(TimerTest, ACallbackCanRestartStopOrDestroyItsTimer)
{
    now = 0;
    // The scroll bar's auto-repeat made of one timer: a first delay, then a short period.
    std::vector<std::uint32_t> calls;
    toolkit::Timer repeat;
    repeat.Start(400, 0, [&] {
        calls.push_back(now);
        repeat.Start(50, 50, [&] {
            calls.push_back(now);
            if (calls.size() == 4)
                repeat.Stop();
        });
    });
    PumpFor(1000);
    EXPECT_EQ(calls, std::vector<std::uint32_t>({ 400, 450, 500, 550 }));
    EXPECT_FALSE(repeat.IsRunning());

    auto owned = std::make_unique<toolkit::Timer>();
    int ran = 0;
    owned->Start(5, 5, [&] {
        ++ran;
        owned.reset();
    });
    PumpFor(50);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(toolkit::NextTimerDue());
}

TEST_F(TimerTest, NestedPumpsInsideACallbackDoNotCallItAgain)
{
    now = 0;
    int depth = 0, maxDepth = 0, calls = 0;
    toolkit::Timer slow, other;
    int otherCalls = 0;
    other.Start(1, 1, [&] { ++otherCalls; });
    slow.Start(1, 1, [&] {
        ++calls;
        maxDepth = std::max(maxDepth, ++depth);
        // A handler that pumps for a while (a modal prompt does).
        for (int i = 0; i < 20; ++i, ++now)
            toolkit::DoEvents();
        --depth;
    });
    PumpFor(3);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GE(calls, 1);
    EXPECT_GE(otherCalls, 20); // other timers still run in the nested pumps
}

TEST_F(TimerTest, ThePumpsWaitEndsAtTheNextDueTick)
{
    now = 100;
    EXPECT_FALSE(toolkit::NextTimerDue());
    EXPECT_EQ(toolkit::detail::TimerWaitLimit(1), 1);
    toolkit::Timer a, b;
    a.Start(30, 0, [] {});
    b.Start(5, 0, [] {});
    ASSERT_TRUE(toolkit::NextTimerDue());
    EXPECT_EQ(*toolkit::NextTimerDue(), 105u);
    struct Case {
        std::uint32_t now;
        int limit, wait;
    };
    const Case cases[]
        = { { 100, 1, 1 }, { 100, 20, 5 }, { 104, 20, 1 }, { 105, 20, 0 }, { 200, 20, 0 } };
    for (const Case& c : cases) {
        now = c.now;
        EXPECT_EQ(toolkit::detail::TimerWaitLimit(c.limit), c.wait) << c.now;
    }
    b.Stop();
    EXPECT_EQ(*toolkit::NextTimerDue(), 130u);
}

// ---- The modal loop ---------------------------------------------------------------------

class ClickForm : public toolkit::Form {
public:
    explicit ClickForm(std::string name)
        : Form(std::move(name))
    {
        SetBorderStyle(toolkit::BorderStyle::None);
    }
    std::vector<std::string>* log = nullptr;
    std::function<void(ClickForm&)> onClick;

protected:
    void MouseDown(std::int16_t, std::int16_t, float, float) override
    {
        log->push_back(Name() + " MouseDown");
        if (onClick)
            onClick(*this);
    }
    void QueryUnload(std::int16_t&, std::int16_t) override { log->push_back(Name() + " close"); }
};

TEST_F(TimerTest, RunModalPumpsUntilTheFormIsUnloadedAndKeepsInputFromTheFormsBelow)
{
    std::vector<std::string> log;
    auto owner = std::make_shared<ClickForm>("Owner");
    auto prompt = std::make_shared<ClickForm>("Prompt");
    auto inner = std::make_shared<ClickForm>("Inner");
    for (auto* f : { owner.get(), prompt.get(), inner.get() })
        f->log = &log;
    owner->LoadForm();
    owner->Show();
    prompt->LoadForm(); // loaded before the modal loop: it is the modal form itself
    // The prompt's clicks open a nested modal form, whose click closes it; a second click
    // on the prompt closes the prompt.
    int promptClicks = 0;
    prompt->onClick = [&](ClickForm& self) {
        if (++promptClicks == 1) {
            toolkit::RunModal(*inner);
            log.push_back("inner returned");
        } else {
            toolkit::Unload(self);
        }
    };
    inner->onClick = [](ClickForm& self) { toolkit::Unload(self); };
    int pumps = 0;
    WatchPumps(1000, "the modal loops did not end", [&] {
        switch (++pumps) {
        case 2:
            PushMouseDown(owner->hwnd(), 1); // dropped: below the modal form
            Backend().PushEvent(
                { .type = platform::EventType::CloseRequest, .hwnd = owner->hwnd() });
            PushMouseDown(prompt->hwnd(), 1);
            break;
        case 4:
            PushMouseDown(prompt->hwnd(), 1); // dropped: below the inner one
            PushMouseDown(inner->hwnd(), 1);
            break;
        case 6:
            PushMouseDown(prompt->hwnd(), 1);
            break;
        default:
            break;
        }
    });
    toolkit::RunModal(*prompt);
    toolkit::SetPumpObserver({});
    EXPECT_FALSE(prompt->IsLoaded());
    EXPECT_FALSE(inner->IsLoaded());
    EXPECT_EQ(log,
        std::vector<std::string>({ "Prompt MouseDown", "Inner MouseDown", "Inner close",
            "inner returned", "Prompt MouseDown", "Prompt close" }));
    // The owner takes input again.
    PushMouseDown(owner->hwnd(), 1);
    toolkit::DoEvents();
    EXPECT_EQ(log.back(), "Owner MouseDown");
    toolkit::Unload(*owner);
}

} // namespace

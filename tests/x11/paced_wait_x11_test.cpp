// A paced wait on the real server: it sleeps towards its due tick, but input and signals
// end it at once. The due tick is seconds away, so only an early wake passes.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/wake.h"
#include "platform/x11.h"
#include "x11_session.h"
// clang-format on

#include <csignal>
#include <memory>
#include <sys/time.h>
#include <unistd.h>

namespace {

using platform::Event;
using platform::EventType;
using platform::X11Backend;

extern "C" void OnAlarm(int) { }

// Another client asks `window` to close, a moment after the wait has begun (the child
// process ends with 0 once it has sent the request).
std::unique_ptr<x11_session::Child> CloseRequestSoon(win32::HWND window)
{
    return std::make_unique<x11_session::Child>([window] {
        const x11_session::Server other;
        if (!other.D())
            _exit(1);
        x11_session::Pause(20);
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = Window(window);
        message.xclient.message_type = other.A("WM_PROTOCOLS");
        message.xclient.format = 32;
        message.xclient.data.l[0] = long(other.A("WM_DELETE_WINDOW"));
        XSendEvent(other.D(), Window(window), False, 0, &message);
        XSync(other.D(), False);
        _exit(0);
    });
}

// SIGALRM in 20 ms, to a handler that does nothing (restarting calls, as the program's
// own handlers do: the wait must end anyway); the handler it replaced.
struct sigaction AlarmSoon()
{
    struct sigaction action { };
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous { };
    sigaction(SIGALRM, &action, &previous);
    itimerval timer {};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    return previous;
}

class PacedWaitX11Test : public ::testing::Test {
protected:
    std::unique_ptr<X11Backend> backend = X11Backend::Open();
    win32::HWND window = 0;

    void SetUp() override
    {
        ASSERT_TRUE(backend) << "scripts/test starts Xvfb and exports DISPLAY";
        window = backend->CreateWindow(platform::WindowDesc { .width = 40, .height = 40 });
        ASSERT_NE(window, 0u);
        // Nothing left over from the creation.
        Event e;
        while (backend->NextEvent(&e, 50)) { }
    }
    static constexpr std::uint32_t FarMs = 4000;
};

TEST_F(PacedWaitX11Test, InputEndsTheWaitAtOnce)
{
    const auto child = CloseRequestSoon(window);
    ASSERT_TRUE(child->Started());
    const std::uint32_t due = win32::GetTickCount() + FarMs;
    Event event;
    const bool got = backend->NextEventBy(&event, due);
    const std::uint32_t woke = win32::GetTickCount();
    ASSERT_TRUE(child->WaitEnded() && child->EndedCleanly());
    ASSERT_TRUE(got) << "slept to the due tick instead of taking the event";
    EXPECT_EQ(event.type, EventType::CloseRequest);
    EXPECT_LT(std::int32_t(woke - due), 0);
}

TEST_F(PacedWaitX11Test, ASignalEndsTheWaitAtOnce)
{
    const struct sigaction previous = AlarmSoon();
    const std::uint32_t due = win32::GetTickCount() + FarMs;
    Event event;
    const bool got = backend->NextEventBy(&event, due);
    const std::uint32_t woke = win32::GetTickCount();
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_FALSE(got);
    EXPECT_LT(std::int32_t(woke - due), 0) << "slept to the due tick through the signal";
}

TEST_F(PacedWaitX11Test, ASignalJustBeforeTheSleepEndsItAtOnce)
{
    // The handler ran after the pump had looked at the signal's flag but before the wait
    // began: no EINTR comes, only the byte the handler wrote.
    ASSERT_TRUE(platform::InstallSignalWake());
    platform::WakeFromSignal();
    const std::uint32_t due = win32::GetTickCount() + FarMs;
    Event event;
    EXPECT_FALSE(backend->NextEventBy(&event, due));
    EXPECT_LT(std::int32_t(win32::GetTickCount() - due), 0) << "slept through the wake-up";
    // The wake-up is used up: the next wait sleeps again (here to a near due tick).
    const std::uint32_t near = win32::GetTickCount() + 30;
    EXPECT_FALSE(backend->NextEventBy(&event, near));
    EXPECT_GE(std::int32_t(win32::GetTickCount() - near), 0);
}

// After frames ran ahead of the clock (a short wait that returned at once), a long wait
// still ends at once on input and on a signal, and the tick count does not jump to the
// wait's due tick.
TEST_F(PacedWaitX11Test, TheSleepOfFramesThatRanAheadEndsAtOnceOnInputAndSignals)
{
    for (const bool input : { true, false }) {
        Event event;
        EXPECT_FALSE(backend->NextEvent(&event, 1));
        ASSERT_GT(platform::ClockLead(), 0) << "the short wait did not sleep";
        std::unique_ptr<x11_session::Child> child;
        struct sigaction previous { };
        if (input) {
            child = CloseRequestSoon(window);
            ASSERT_TRUE(child->Started());
        } else {
            previous = AlarmSoon();
        }
        const std::uint32_t due = win32::GetTickCount() + FarMs;
        const bool got = backend->NextEventBy(&event, due);
        const std::uint32_t woke = win32::GetTickCount();
        if (input) {
            ASSERT_TRUE(child->WaitEnded() && child->EndedCleanly());
            ASSERT_TRUE(got) << "slept to the due tick instead of taking the event";
            EXPECT_EQ(event.type, EventType::CloseRequest);
        } else {
            sigaction(SIGALRM, &previous, nullptr);
            EXPECT_FALSE(got);
        }
        EXPECT_LT(std::int32_t(woke - due), 0) << (input ? "input" : "signal");
        EXPECT_LT(platform::ClockLead(), std::int64_t(FarMs) * 1000000 / 2)
            << "the tick count ran to the due tick";
    }
}

TEST_F(PacedWaitX11Test, ADueTickThatHasPassedDoesNotWait)
{
    // Two seconds ago: a wait there would last until the 5 s bound.
    const std::uint32_t due = win32::GetTickCount() - 2000;
    Event event;
    EXPECT_FALSE(backend->NextEventBy(&event, due));
    EXPECT_LT(std::int32_t(win32::GetTickCount() - (due + 2000)), 2000);
}

} // namespace

// A paced wait on the real server: it sleeps towards its due tick, but input and signals
// end it at once. The due tick is seconds away, so only an early wake passes.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/wake.h"
#include "platform/x11.h"
// clang-format on

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Event;
using platform::EventType;
using platform::X11Backend;

extern "C" void OnAlarm(int) { }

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
    const pid_t child = fork();
    if (child == 0) {
        // Another client asks the window to close, a moment after the wait has begun.
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            _exit(1);
        usleep(20000);
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = Window(window);
        message.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        XSendEvent(d, Window(window), False, 0, &message);
        XSync(d, False);
        XCloseDisplay(d);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    const std::uint32_t due = win32::GetTickCount() + FarMs;
    Event event;
    const bool got = backend->NextEventBy(&event, due);
    const std::uint32_t woke = win32::GetTickCount();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(got) << "slept to the due tick instead of taking the event";
    EXPECT_EQ(event.type, EventType::CloseRequest);
    EXPECT_LT(std::int32_t(woke - due), 0);
}

TEST_F(PacedWaitX11Test, ASignalEndsTheWaitAtOnce)
{
    struct sigaction action { };
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // as the program's own handlers: the wait must end anyway
    struct sigaction previous { };
    sigaction(SIGALRM, &action, &previous);
    itimerval timer {};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);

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
        pid_t child = -1;
        struct sigaction previous { };
        if (input) {
            child = fork();
            if (child == 0) {
                Display* d = XOpenDisplay(nullptr);
                if (!d)
                    _exit(1);
                usleep(20000);
                XEvent message {};
                message.xclient.type = ClientMessage;
                message.xclient.window = Window(window);
                message.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
                message.xclient.format = 32;
                message.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
                XSendEvent(d, Window(window), False, 0, &message);
                XSync(d, False);
                XCloseDisplay(d);
                _exit(0);
            }
            ASSERT_GT(child, 0);
        } else {
            struct sigaction action { };
            action.sa_handler = OnAlarm;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGALRM, &action, &previous);
            itimerval timer {};
            timer.it_value.tv_usec = 20000;
            setitimer(ITIMER_REAL, &timer, nullptr);
        }
        const std::uint32_t due = win32::GetTickCount() + FarMs;
        const bool got = backend->NextEventBy(&event, due);
        const std::uint32_t woke = win32::GetTickCount();
        if (input) {
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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

// The user32 and GetTickCount calls over the headless backend, and their trace lines.
#include "platform/headless.h"
#include "platform/names.h"
#include "platform/trace.h"
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace win32;
using platform::HeadlessBackend;
using platform::WindowDesc;

// Calls the win32 functions over a headless backend and checks them from three sides: the returned
// value, the state the backend reports, and the text of the trace. The backend is installed as the
// fixture is built, and SetUp then adds a sink that collects trace lines in call order. Tests pick
// lines by position, so an extra win32 call placed before a checked one shifts the index. Windows
// are made and destroyed on the backend directly, which keeps that setup out of the trace.
class User32Test : public ::testing::Test {
protected:
    HeadlessBackend& backend = platform::UseHeadlessBackend(1024, 768);
    std::vector<std::string> lines;

    void SetUp() override
    {
        platform::trace::SetSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override
    {
        // The sink holds this, and a test's clock can refer to its local variables; both are
        // dropped here so that later calls do not reach a fixture that is gone.
        platform::trace::SetSink({});
        platform::SetClock({});
    }

    // The fixed offset of 7, 9 matters to the placement test, which adds it up over two nested
    // windows.
    HWND Make(HWND parent, const char* caption = "", int w = 100, int h = 50)
    {
        return backend.CreateWindow(WindowDesc {
            .parent = parent, .x = 7, .y = 9, .width = w, .height = h, .caption = caption });
    }
};

TEST_F(User32Test, CursorLoopsEndWhereverTheCountStarted)
{
    for (int start : { -3, -1, 0, 1, 4 }) {
        platform::UseHeadlessBackend();
        HeadlessBackend& b = dynamic_cast<HeadlessBackend&>(platform::Backend());
        int count = 0;
        // Moves the count to start one call at a time: three hides for -3, four shows for 4, no
        // call for 0.
        while (count != start)
            count = ShowCursor(count < start);
        EXPECT_EQ(b.CursorHidden(), count < 0) << start;
        // Hide until below 0, as the saver's Load does; the pointer follows the count.
        do {
            count = ShowCursor(FALSE);
            EXPECT_EQ(b.CursorHidden(), count < 0) << start << " " << count;
        } while (count >= 0);
        // From 4 the loop passes 0 and stops at -1. From -3 the count is already below 0, but the
        // do loop still hides once and ends at -4, which is min(-3, 0) - 1.
        EXPECT_EQ(count, std::min(start, 0) - 1);
        // Show until above 0, as Unload does.
        do {
            count = ShowCursor(TRUE);
            EXPECT_EQ(b.CursorHidden(), count < 0) << start << " " << count;
        } while (count <= 0);
        // The hiding loop left the count below 0, so counting up stops at the first value above 0
        // whatever start was.
        EXPECT_EQ(count, 1);
        EXPECT_FALSE(b.CursorHidden());
    }
}

TEST_F(User32Test, ScreenSaverActivationSuspendsTheServerSaver)
{
    EXPECT_EQ(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0), TRUE);
    EXPECT_TRUE(backend.ScreenSaverSuspended());
    EXPECT_EQ(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0), TRUE);
    EXPECT_FALSE(backend.ScreenSaverSuspended());
    // An action that is not handled returns FALSE.
    EXPECT_EQ(SystemParametersInfoA(99, 0, nullptr, 0), FALSE);
    EXPECT_FALSE(backend.ScreenSaverSuspended()) << "other actions change nothing";
    // The fields are the action (17 is SPI_SETSCREENSAVEACTIVE), its parameter, the pointer and
    // the flags, then the result.
    EXPECT_EQ(lines.front(), "SystemParametersInfoA 17 0 0 0 -> 1");
}

TEST_F(User32Test, TheScreenSaverTimeoutIsTheServersSaverTimeout)
{
    // Starts at a value that is no valid timeout, so an answer that was not written would show.
    int seconds = -1;
    EXPECT_EQ(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0), TRUE);
    EXPECT_EQ(seconds, 600) << "the X server's default";
    EXPECT_EQ(SystemParametersInfoA(SPI_SETSCREENSAVETIMEOUT, 120, nullptr, 0), TRUE);
    EXPECT_EQ(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0), TRUE);
    EXPECT_EQ(seconds, 120);
    // The server keeps the timeout in 16 signed bits: more is refused and changes nothing.
    EXPECT_EQ(SystemParametersInfoA(SPI_SETSCREENSAVETIMEOUT, 40000, nullptr, 0), FALSE);
    EXPECT_EQ(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0), TRUE);
    EXPECT_EQ(seconds, 120);
    // No place for the answer: nothing read.
    EXPECT_EQ(SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, nullptr, 0), FALSE);
}

TEST_F(User32Test, FindWindowMatchesExactCaptionsOfAnyWindow)
{
    HWND own = Make(0, names::kConfigureCaption);
    // Stands for another program's window; the search has to find it as well as the program's own.
    HWND foreign = backend.CreateForeignWindow(WindowDesc { .caption = names::kHostCaption });
    EXPECT_EQ(FindWindowA(nullptr, names::kConfigureCaption), own);
    EXPECT_EQ(FindWindowA(nullptr, names::kHostCaption), foreign);
    // A leading part of a caption does not match, nor does one in other letter case, and a null
    // caption finds nothing.
    EXPECT_EQ(FindWindowA(nullptr, "Display"), 0u);
    EXPECT_EQ(FindWindowA(nullptr, "cyclonia configure"), 0u);
    EXPECT_EQ(FindWindowA(nullptr, nullptr), 0u);
    // The caption exists, but a search by class name finds no window.
    EXPECT_EQ(FindWindowA("SomeClass", names::kHostCaption), 0u);
    backend.DestroyWindow(own);
    EXPECT_EQ(FindWindowA(nullptr, names::kConfigureCaption), 0u);
    EXPECT_EQ(
        lines.front(), "FindWindowA 0 \"Cyclonia Configure\" -> " + platform::trace::Hex(own));
    EXPECT_EQ(lines.back(), "FindWindowA 0 \"Cyclonia Configure\" -> 0x00000000");
    // Index 5 is the sixth FindWindowA call, the one with a class name.
    EXPECT_EQ(lines[5], "FindWindowA \"SomeClass\" \"Display Properties\" -> 0x00000000");
}

TEST_F(User32Test, IsWindowFollowsDestructionAlsoOfAParent)
{
    HWND host = backend.CreateForeignWindow(WindowDesc { .width = 200, .height = 100 });
    HWND child = Make(host);
    HWND lone = Make(0);
    EXPECT_EQ(IsWindow(child), TRUE);
    EXPECT_EQ(IsWindow(0), FALSE);
    EXPECT_EQ(IsWindow(0xDEADBEEF), FALSE);
    backend.DestroyWindow(host); // another program closes the preview host
    EXPECT_EQ(IsWindow(host), FALSE);
    EXPECT_EQ(IsWindow(child), FALSE);
    // A window made with parent 0 does not belong to the host, so it outlives it.
    EXPECT_EQ(IsWindow(lone), TRUE);
    backend.DestroyWindow(lone);
    EXPECT_EQ(IsWindow(lone), FALSE);
    EXPECT_EQ(lines.front(), "IsWindow " + platform::trace::Hex(child) + " -> 1");
    EXPECT_EQ(lines.back(), "IsWindow " + platform::trace::Hex(lone) + " -> 0");
}

TEST_F(User32Test, SetParentReturnsThePreviousParent)
{
    HWND host = backend.CreateForeignWindow(WindowDesc { .width = 200, .height = 100 });
    HWND other = Make(0);
    HWND child = Make(0);
    // A window created with parent 0 has the desktop as its parent, and that is what the first
    // move returns.
    EXPECT_EQ(SetParent(child, host), GetDesktopWindow());
    EXPECT_EQ(SetParent(child, other), host);
    EXPECT_EQ(SetParent(child, 0), other);
    // 0 reports failure, for an unknown parent as for an unknown child. The last check shows that
    // the failed move left the child on the desktop, where the call before had put it.
    EXPECT_EQ(SetParent(child, 0xDEADBEEF), 0u);
    EXPECT_EQ(SetParent(0xDEADBEEF, host), 0u);
    EXPECT_EQ(backend.Parent(child), GetDesktopWindow());
}

TEST_F(User32Test, ClientRectAndPlacement)
{
    HWND top = Make(0, "", 300, 200);
    HWND child = Make(top, "", 40, 30);
    RECT r {};
    ASSERT_EQ(GetClientRect(child, &r), TRUE);
    // The client rectangle starts at its own origin, so right and bottom equal the width and
    // height.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 30);
    EXPECT_EQ(GetClientRect(0xDEADBEEF, &r), FALSE);
    EXPECT_EQ(GetClientRect(child, nullptr), FALSE);

    WINDOWPLACEMENT wp {};
    // The caller has to fill in length before the call; a size one byte short is refused further
    // down.
    wp.length = sizeof wp;
    ASSERT_EQ(GetWindowPlacement(child, &wp), TRUE);
    // Placement is measured from the screen, not from the parent: 7 + 7 = 14 and 9 + 9 = 18, then
    // 14 + 40 = 54 and 18 + 30 = 48.
    EXPECT_EQ(wp.rcNormalPosition.left, 14);
    EXPECT_EQ(wp.rcNormalPosition.top, 18);
    EXPECT_EQ(wp.rcNormalPosition.right, 54);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 48);
    EXPECT_EQ(
        lines.back(), "GetWindowPlacement " + platform::trace::Hex(child) + " -> 1 {14 18 54 48}");

    WINDOWPLACEMENT bad {};
    bad.length = sizeof bad - 1;
    EXPECT_EQ(GetWindowPlacement(child, &bad), FALSE);
    EXPECT_EQ(bad.rcNormalPosition.right, 0) << "left untouched on failure";
    EXPECT_EQ(GetWindowPlacement(0xDEADBEEF, &wp), FALSE);
    EXPECT_EQ(GetWindowPlacement(child, nullptr), FALSE);
}

TEST_F(User32Test, MetricsDesktopEnableAndForeground)
{
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 18);
    // The caption height is read from the backend at the time of the call, not remembered from the
    // first one.
    backend.SetCaptionHeight(23);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetDesktopWindow(), backend.Root());
    EXPECT_EQ(IsWindow(GetDesktopWindow()), TRUE);

    HWND top = Make(0);
    // The result tells whether the window was disabled before, not whether the call worked, so
    // FALSE is right for the first call.
    EXPECT_EQ(EnableWindow(top, FALSE), FALSE) << "was enabled";
    EXPECT_EQ(EnableWindow(top, FALSE), TRUE) << "was disabled";
    EXPECT_EQ(EnableWindow(top, TRUE), TRUE);
    EXPECT_TRUE(backend.IsWindowEnabled(top));
    EXPECT_EQ(EnableWindow(0xDEADBEEF, TRUE), FALSE);

    // Raising works on a window that is not shown yet, while taking the foreground needs it
    // mapped.
    EXPECT_EQ(BringWindowToTop(top), TRUE);
    EXPECT_EQ(BringWindowToTop(0xDEADBEEF), FALSE);
    EXPECT_EQ(SetForegroundWindow(top), FALSE) << "not mapped";
    backend.ShowWindow(top, true);
    EXPECT_EQ(SetForegroundWindow(top), TRUE);
    EXPECT_EQ(backend.ActiveWindow(), top);
    EXPECT_EQ(lines[0], "GetSystemMetrics 4 -> 18");
    EXPECT_EQ(lines[4], "GetDesktopWindow -> " + platform::trace::Hex(backend.Root()));
}

TEST_F(User32Test, TickCountComesFromTheClockAndWraps)
{
    std::uint32_t now = 0xFFFFFFF0u;
    platform::SetClock([&] { return now; });
    DWORD start = GetTickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    // 0xFFFFFFF0 is 16 ticks short of the wrap, so 32 more lands on 16.
    now += 0x20; // past 2^32
    DWORD later = GetTickCount();
    EXPECT_EQ(later, 0x10u);
    EXPECT_EQ(DWORD(later - start), 0x20u) << "differences are taken modulo 2^32";
    EXPECT_EQ(lines[0], "GetTickCount -> 4294967280");
    EXPECT_EQ(lines[1], "GetTickCount -> 16");

    // An empty function brings back the real clock. The two reads below run left to right, and a
    // step backwards would wrap to a huge difference and fail the bound.
    platform::SetClock({});
    DWORD a = GetTickCount(), b = GetTickCount();
    EXPECT_LT(DWORD(b - a), 1000u) << "the monotonic clock does not run backwards";
}

TEST_F(User32Test, OnlyTheOutermostCallIsTraced)
{
    {
        // While this scope lives, the calls inside count as nested and stay out of the trace;
        // tracing resumes once it closes.
        platform::trace::Scope outer;
        GetDesktopWindow();
        IsWindow(0);
    }
    EXPECT_TRUE(lines.empty());
    ShowCursor(FALSE);
    ShowCursor(TRUE);
    // Has to stop the test on failure, since the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ShowCursor 0 -> -1");
    EXPECT_EQ(lines[1], "ShowCursor 1 -> 0");
}

} // namespace

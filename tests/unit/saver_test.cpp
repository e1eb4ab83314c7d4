// The saver window on the headless backend: its Load (caption, screen saver off, cover
// the screen, cursor hidden, the desktop picture), what ends it, its Unload, the cursor
// loops and the signals that close it (the password: password_test.cpp).
#include "app/main.h"
#include "app/signals.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "saver/vortel_svr.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <csignal>
#include <functional>
#include <string>

namespace {

using saver::VortelSvr;
using vortel_test::CursorCount;
using vortel_test::HeadlessTest;
using vortel_test::SetCursorCount;
using vortel_test::WatchPumps;

class SaverTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        SetCursorCount(0);
    }
    void TearDown() override
    {
        HeadlessTest::TearDown();
        VortelSvr.Reset();
        saver::SetEndWithoutAsking(false);
        SetCursorCount(0);
    }

    // Runs the saver as the program does, calling `each` at the start of every pump, until
    // no form is loaded. Gives up (failing) after `limit` pumps.
    int RunSaver(const std::function<void(int pump)>& each, int limit = 200000)
    {
        int pumps = 0;
        WatchPumps(limit, "the saver did not close", [&] {
            ++pumps;
            each(pumps);
        });
        app::Main("/s");
        toolkit::RunUntilNoFormLoaded();
        toolkit::SetPumpObserver({});
        return pumps;
    }

    win32::HWND SaverWindow() { return VortelSvr.IsEmpty() ? 0 : VortelSvr->hwnd(); }
};

TEST_F(SaverTest, LoadCoversTheScreenHidesTheCursorAndShowsTheDesktop)
{
    app::Main("/s");
    ASSERT_FALSE(VortelSvr.IsEmpty());
    const win32::HWND hwnd = VortelSvr->hwnd();
    EXPECT_EQ(Backend().Caption(hwnd), names::kSaverCaption);
    EXPECT_TRUE(Backend().ScreenSaverSuspended());
    EXPECT_TRUE(Backend().CursorHidden());
    EXPECT_EQ(CursorCount(), -1);
    EXPECT_EQ(VortelSvr->MouseMoves, 0);
    EXPECT_TRUE(Backend().IsVisible(hwnd));
    EXPECT_EQ(Backend().GrabbedWindow(), hwnd);
    win32::RECT rect {};
    ASSERT_TRUE(Backend().GetRootRect(hwnd, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 1024);
    EXPECT_EQ(rect.bottom, 768);
    EXPECT_FLOAT_EQ(VortelSvr->Width(), 1024 * 15);
    EXPECT_EQ(VortelSvr->ScaleWidth(), 1024);
    EXPECT_EQ(VortelSvr->ScaleHeight(), 768);
    // What the window shows when it appears is the desktop as it was.
    const std::vector<std::uint32_t> desktop = platform::BuiltInDesktop(1024, 768);
    for (int y = 0; y < 768; y += 37) {
        for (int x = 0; x < 1024; x += 41)
            ASSERT_EQ(Backend().PresentedPixel(hwnd, x, y) & 0xFFFFFF,
                desktop[size_t(y) * 1024 + x] & 0xFFFFFF)
                << x << "," << y;
    }
    toolkit::Unload(*VortelSvr);
    EXPECT_FALSE(Backend().ScreenSaverSuspended());
    EXPECT_FALSE(Backend().CursorHidden());
    EXPECT_EQ(CursorCount(), 1);
    EXPECT_EQ(Backend().GrabbedWindow(), 0u);
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_FALSE(Backend().IsWindow(hwnd));
}

TEST_F(SaverTest, TheCursorLoopsEndPastZeroWhateverTheStartCount)
{
    struct Case {
        int start;
        int afterHide;
        int afterShow;
    };
    const Case cases[] = { { 0, -1, 1 }, { 3, -1, 4 }, { -1, -2, 1 }, { -5, -6, 1 }, { 7, -1, 8 } };
    for (const Case& c : cases) {
        SetCursorCount(c.start);
        saver::HideCursorLoop();
        EXPECT_EQ(CursorCount(), c.afterHide) << c.start;
        EXPECT_TRUE(Backend().CursorHidden());
        SetCursorCount(c.start);
        saver::ShowCursorLoop();
        EXPECT_EQ(CursorCount(), c.afterShow) << c.start;
        EXPECT_FALSE(Backend().CursorHidden());
    }
}

TEST_F(SaverTest, ThreeMovesKeepItAndTheFourthEndsIt)
{
    std::vector<int> seen;
    const int pumps = RunSaver([&](int pump) {
        // A move now and then, once the animation is running.
        if (pump < 300 || pump % 50 != 0 || VortelSvr.IsEmpty())
            return;
        seen.push_back(VortelSvr->MouseMoves);
        PushMouseMove(VortelSvr->hwnd(), pump % 1024, 5);
    });
    EXPECT_EQ(seen, std::vector<int>({ 0, 1, 2, 3 }));
    EXPECT_LT(pumps, 520);
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_FALSE(Backend().ScreenSaverSuspended());
    EXPECT_EQ(CursorCount(), 1);
}

TEST_F(SaverTest, AButtonOrAKeyEndsIt)
{
    // Left, middle and right button, then a key.
    for (int kind = 0; kind < 4; ++kind) {
        bool pushed = false;
        RunSaver([&](int pump) {
            if (pump != 400 || VortelSvr.IsEmpty())
                return;
            pushed = true;
            if (kind < 3)
                PushMouseDown(VortelSvr->hwnd(), kind + 1);
            else
                PushKeyDown(VortelSvr->hwnd(), 0x20);
        });
        EXPECT_TRUE(pushed) << kind;
        EXPECT_TRUE(VortelSvr.IsEmpty()) << kind;
        EXPECT_FALSE(Backend().ScreenSaverSuspended()) << kind;
        SetCursorCount(0);
    }
}

TEST_F(SaverTest, ALaterActivationStartsNoSecondRun)
{
    int depthAtClose = -1;
    RunSaver([&](int pump) {
        if (VortelSvr.IsEmpty())
            return;
        platform::Event activate;
        activate.type = platform::EventType::Activate;
        activate.hwnd = VortelSvr->hwnd();
        if (pump == 300 || pump == 310)
            Backend().PushEvent(activate);
        if (pump == 320) {
            // Only the first Activate is on the stack: the engine runs once.
            depthAtClose = VortelSvr->HandlerDepth();
            PushMouseDown(VortelSvr->hwnd(), 1);
        }
    });
    EXPECT_EQ(depthAtClose, 1);
    EXPECT_TRUE(VortelSvr.IsEmpty());
}

TEST_F(SaverTest, AnEndingSignalClosesItThroughQueryUnload)
{
    // Signals the test's starter ignored (SIGINT in a background job) would stay ignored.
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        std::signal(signal, SIG_DFL);
    app::CloseFormsOnSignals();
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        bool raised = false;
        RunSaver([&](int pump) {
            if (pump == 350 && !VortelSvr.IsEmpty()) {
                raised = true;
                std::raise(signal);
            }
        });
        EXPECT_TRUE(raised) << signal;
        EXPECT_TRUE(VortelSvr.IsEmpty()) << signal;
        EXPECT_FALSE(Backend().ScreenSaverSuspended()) << signal;
        EXPECT_EQ(CursorCount(), 1);
        SetCursorCount(0);
    }
}

TEST_F(SaverTest, ASignalDuringLoadLeavesNoWindow)
{
    app::CloseFormsOnSignals();
    int pumps = 0;
    WatchPumps(200000, "the signal did not end the saver", [&] {
        if (++pumps == 1)
            std::raise(SIGTERM);
    });
    app::Main("/s");
    toolkit::RunUntilNoFormLoaded();
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_FALSE(toolkit::AnyFormLoaded());
    // The close waited for Load to finish, so Unload had the last word on the cursor.
    EXPECT_FALSE(Backend().ScreenSaverSuspended());
    EXPECT_FALSE(Backend().CursorHidden());
    EXPECT_EQ(CursorCount(), 1);
}

} // namespace

// `vortel --watch` as a user meets it: a real watcher process on the test's X server with a
// short server saver timeout (as `xset s 2` sets it), idle periods without input, input
// from XTest, another client holding the server's saver off, and signals.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"

#include "x11_session.h"

#include <X11/extensions/scrnsaver.h>
// clang-format on

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace x11_session;

// The parent of a running process (0 when it is gone).
pid_t ParentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid ...: the command may hold blanks and parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int parent = 0;
    return std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// A process that still runs (not ended, and not a zombie waiting to be reaped).
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class WatchX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kSaverCaption).empty(); }));
        ASSERT_TRUE(
            WaitFor([&] { return m_server.FindByCaption(names::kWatcherCaption).empty(); }));
        m_server.MovePointer(m_server.Width() / 2, m_server.Height() / 2);
    }
    void TearDown() override { m_server.ServerSaverOff(); }

    // The saver window once one shows (0 when none comes).
    Window WaitForSaver() const { return m_server.WaitViewable(names::kSaverCaption); }
    // The process that made the window (its _NET_WM_PID).
    pid_t PidOf(Window w) const
    {
        const std::vector<long> pid = m_server.Longs(w, "_NET_WM_PID");
        return pid.empty() ? 0 : pid_t(pid[0]);
    }
    // A watcher, started once the window of a watcher is there.
    void StartWatcher(std::unique_ptr<Vortel>* watcher, const Vortel::Options& options = {})
    {
        *watcher = std::make_unique<Vortel>(m_config.Path(), "--watch", options);
        ASSERT_TRUE(
            WaitFor([&] { return m_server.FindByCaption(names::kWatcherCaption).size() == 1; }));
    }
    // Ends a watcher with SIGTERM; true when it ended cleanly.
    static bool Terminate(Vortel& watcher)
    {
        kill(watcher.Pid(), SIGTERM);
        return watcher.WaitEnded() && watcher.EndedCleanly();
    }

    Server m_server;
    ConfigHome m_config;
};

TEST_F(WatchX11, AfterTwoIdleSecondsItStartsTheSaverAndAgainAfterInputEndedIt)
{
    std::unique_ptr<Vortel> watcher;
    StartWatcher(&watcher);
    m_server.ServerSaverAfter(2);
    const Window first = WaitForSaver();
    ASSERT_NE(first, 0u);
    const pid_t firstSaver = PidOf(first);
    ASSERT_GT(firstSaver, 0);
    // Its saver is its child, started by it (not by the test).
    EXPECT_EQ(ParentOf(firstSaver), watcher->Pid());
    // A click ends the saver, as for any saver.
    m_server.ClickHere(1);
    ASSERT_TRUE(m_server.WaitGone(names::kSaverCaption));
    ASSERT_TRUE(WaitFor([&] { return !Running(firstSaver); }));
    // Two more idle seconds start it again: a new saver, again the watcher's child.
    const Window second = WaitForSaver();
    ASSERT_NE(second, 0u);
    const pid_t secondSaver = PidOf(second);
    EXPECT_NE(secondSaver, firstSaver);
    EXPECT_EQ(ParentOf(secondSaver), watcher->Pid());
    EXPECT_EQ(m_server.FindByCaption(names::kSaverCaption).size(), 1u);
    EXPECT_TRUE(Terminate(*watcher));
}

TEST_F(WatchX11, WhileAnotherClientHoldsTheServersSaverOffItStartsNothing)
{
    // A video player's two ways, each on a connection of its own: suspending the server's
    // saver for as long as it plays, or resetting the idle time every few moments.
    for (const bool suspend : { true, false }) {
        SCOPED_TRACE(suspend ? "XScreenSaverSuspend" : "XResetScreenSaver");
        Server player;
        ASSERT_NE(player.D(), nullptr);
        if (suspend) {
            XScreenSaverSuspend(player.D(), True);
            XSync(player.D(), False);
        }
        std::unique_ptr<Vortel> watcher;
        StartWatcher(&watcher);
        m_server.ServerSaverAfter(1);
        // Three idle seconds, three timeouts over: no saver.
        for (int i = 0; i < 30; ++i) {
            if (!suspend) {
                XResetScreenSaver(player.D());
                XSync(player.D(), False);
            }
            ASSERT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty())
                << "after " << i * 100 << " ms";
            Pause(100);
        }
        // Once the player lets go, the next idle period starts it.
        if (suspend) {
            XScreenSaverSuspend(player.D(), False);
            XSync(player.D(), False);
        }
        const Window saver = WaitForSaver();
        EXPECT_NE(saver, 0u);
        m_server.ServerSaverOff();
        EXPECT_TRUE(Terminate(*watcher));
        EXPECT_TRUE(m_server.WaitGone(names::kSaverCaption));
    }
}

TEST_F(WatchX11, SigtermEndsItAndTakesItsSaverAlong)
{
    std::unique_ptr<Vortel> watcher;
    StartWatcher(&watcher);
    m_server.ServerSaverAfter(1);
    const Window saver = WaitForSaver();
    ASSERT_NE(saver, 0u);
    const pid_t saverPid = PidOf(saver);
    ASSERT_GT(saverPid, 0);
    m_server.ServerSaverOff();
    EXPECT_TRUE(Terminate(*watcher));
    EXPECT_TRUE(WaitFor([&] { return !Running(saverPid); }));
    EXPECT_TRUE(m_server.WaitGone(names::kSaverCaption));
    EXPECT_TRUE(m_server.FindByCaption(names::kWatcherCaption).empty());
    // The saver ended as on any ending signal: the server's saver is not held off.
    m_server.ServerSaverAfterOneSecond();
    EXPECT_TRUE(WaitFor([&] { return m_server.ServerSaverOn(); }));
}

TEST_F(WatchX11, OneWatcherADisplayAndDestroyingItsWindowEndsIt)
{
    std::unique_ptr<Vortel> watcher;
    StartWatcher(&watcher);
    const std::vector<Window> windows = m_server.FindByCaption(names::kWatcherCaption);
    ASSERT_EQ(windows.size(), 1u);
    // Its window is no window a user sees.
    EXPECT_FALSE(m_server.Viewable(windows[0]));
    // A second one says why it ends, in one line.
    Vortel second(m_config.Path(), "--watch", { .keepStderr = true });
    ASSERT_TRUE(second.WaitEnded());
    EXPECT_TRUE(second.EndedCleanly());
    const std::string said = second.Stderr();
    EXPECT_EQ(said, "vortel: an idle watcher already runs on this display\n");
    EXPECT_EQ(m_server.FindByCaption(names::kWatcherCaption), windows);
    EXPECT_FALSE(watcher->Ended());
    // Another client (the panel) stops it by destroying its window.
    XDestroyWindow(m_server.D(), windows[0]);
    XSync(m_server.D(), False);
    ASSERT_TRUE(watcher->WaitEnded());
    EXPECT_TRUE(watcher->EndedCleanly());
}

TEST_F(WatchX11, StartedWhileTheServersSaverIsOnItStartsTheSaverAtOnce)
{
    // The idle time ran out before the watcher came (a session's start after a pause):
    // the server's saver is on, and stays on, for the whole minute of its timeout.
    m_server.ServerSaverAfter(1);
    ASSERT_TRUE(WaitFor([&] { return m_server.ServerSaverOn(); }));
    // A longer timeout, set as `xset s 60` sets it (no reset: the saver stays on).
    XSetScreenSaver(m_server.D(), 60, 0, DontPreferBlanking, AllowExposures);
    XSync(m_server.D(), False);
    ASSERT_TRUE(m_server.ServerSaverOn());
    std::unique_ptr<Vortel> watcher;
    StartWatcher(&watcher);
    const Window saver = WaitForSaver();
    ASSERT_NE(saver, 0u) << "no saver until the next idle period";
    EXPECT_EQ(ParentOf(PidOf(saver)), watcher->Pid());
    m_server.ServerSaverOff();
    EXPECT_TRUE(Terminate(*watcher));
    EXPECT_TRUE(m_server.WaitGone(names::kSaverCaption));
}

TEST_F(WatchX11, ItSetsTheServersTimeoutFromTheStoredWait)
{
    // The settings store as the panel leaves it, with Wait's text (none when empty).
    const auto store = [&](const std::string& wait) {
        WriteStore(m_config.Path(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
            "\"Speed\"=\"9\"\n"
                + (wait.empty() ? std::string() : "\"Wait\"=\"" + wait + "\"\n"));
    };
    // A minute; and "0", the server's saver off. Nothing stored, or what is no Wait: the
    // server's own timeout stays.
    const std::pair<const char*, int> cases[]
        = { { "1", 60 }, { "0", 0 }, { "60", 3600 }, { "", 600 }, { "x", 600 }, { "99", 600 } };
    for (const auto& [stored, seconds] : cases) {
        m_server.ServerSaverAfter(600);
        store(stored);
        std::unique_ptr<Vortel> watcher;
        StartWatcher(&watcher);
        // Its window is made before the timeout is set: a moment for the setting.
        if (seconds != 600)
            EXPECT_TRUE(WaitFor([&] { return m_server.ServerSaverTimeout() == seconds; }))
                << stored << ": " << m_server.ServerSaverTimeout();
        else
            Pause(300);
        EXPECT_EQ(m_server.ServerSaverTimeout(), seconds) << stored;
        EXPECT_TRUE(Terminate(*watcher));
    }
}

TEST_F(WatchX11, WithoutTheScreenSaverExtensionItSaysWhyAndEndsWithStatusOne)
{
    OwnServer own({ "-extension", "MIT-SCREEN-SAVER" });
    ASSERT_FALSE(own.Name().empty());
    Vortel watcher(m_config.Path(), "--watch", { .display = own.Name(), .keepStderr = true });
    ASSERT_TRUE(watcher.WaitEnded());
    const std::string said = watcher.Stderr();
    EXPECT_NE(said.find("MIT-SCREEN-SAVER"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(watcher.ExitCode(), 1);
}

} // namespace

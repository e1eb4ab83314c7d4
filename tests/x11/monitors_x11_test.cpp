// Daemons' windows on a screen of two monitors (Xvfb at 2048 x 768, divided with
// `xrandr --setmonitor`): each window of XScreenSaver's real daemon shows its own monitor's
// part of the desktop at 1:1, and a settings app's preview pane (as XScreenSaver's settings
// app makes it: a window with the whole screen's picture on it) its monitor's part scaled
// down, with no black bands.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"
#include "xscreensaver_daemon.h"

#include <X11/Xatom.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace x11_session;

// The desktop: bright everywhere, and different in every column of both monitors.
std::uint32_t Pattern(int x, int y)
{
    return 0x404040u | std::uint32_t((x * 7) & 0xBF) << 16 | std::uint32_t((y * 5) & 0xBF) << 8
        | std::uint32_t(((x / 4) * 3) & 0xBF);
}

std::string Hex(Window w)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

class MonitorsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_own.Name().empty()) << "Xvfb did not start";
        // Connected first: a server whose last client leaves resets, monitors and all.
        m_server = std::make_unique<Server>(m_own.Name().c_str());
        ASSERT_NE(m_server->D(), nullptr);
        // The output's own monitor goes to the left one, so that no monitor spans both.
        const std::string xrandr = "DISPLAY=" + m_own.Name() + " xrandr --setmonitor ";
        ASSERT_EQ(std::system((xrandr + "left 1024/270x768/203+0+0 screen").c_str()), 0);
        ASSERT_EQ(std::system((xrandr + "right 1024/270x768/203+1024+0 none").c_str()), 0);
        // The daemon and its tools find the server by DISPLAY.
        const char* old = std::getenv("DISPLAY");
        m_oldDisplay = old ? old : "";
        setenv("DISPLAY", m_own.Name().c_str(), 1);
        m_desktop = m_server->MakePatternWindow(0, 0, Width, Height, "Desktop", Pattern);
        XLowerWindow(m_server->D(), m_desktop);
        XSync(m_server->D(), False);
    }
    void TearDown() override
    {
        m_server.reset();
        if (m_oldDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_oldDisplay.c_str(), 1);
    }
    // Whether the lower 40 rows of `w` (at its root position) are `expected` exactly.
    bool GroundIs(Window w, const std::function<std::uint32_t(int, int)>& expected,
        std::string* why, Clock::duration patience = Patience) const
    {
        const Geometry g = m_server->RootGeometry(w);
        std::vector<std::uint32_t> ground;
        const auto differs = [&](size_t k) {
            const int x = int(k) % g.width, y = g.height - 40 + int(k) / g.width;
            return (ground[k] & 0xFFFFFF) != expected(g.x + x, g.y + y);
        };
        const bool same = WaitFor(
            [&] {
                ground = m_server->Pixels(w, 0, g.height - 40, g.width, 40);
                for (size_t k = 0; k < ground.size(); ++k)
                    if (differs(k))
                        return false;
                return !ground.empty();
            },
            patience);
        if (ground.empty())
            *why = "cannot read " + Hex(w);
        for (size_t k = 0; !same && k < ground.size(); ++k) {
            if (differs(k)) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d of %s: %06x", int(k) % g.width,
                    g.height - 40 + int(k) / g.width, Hex(w).c_str(), unsigned(ground[k]));
                *why = text;
                break;
            }
        }
        return same;
    }

    // The daemon's windows: their geometry, for a failure's message.
    std::string Listing() const
    {
        std::string text;
        for (Window w : m_server->Children(m_server->Root())) {
            if (m_server->ClassName(w) != "XScreenSaver")
                continue;
            const Geometry g = m_server->RootGeometry(w);
            text += Hex(w) + " " + std::to_string(g.width) + "x" + std::to_string(g.height) + "+"
                + std::to_string(g.x) + "+" + std::to_string(g.y)
                + (m_server->Viewable(w) ? " shown\n" : "\n");
        }
        return text;
    }

    static constexpr int Width = 2048, Height = 768;
    OwnServer m_own { { "-screen", "0", "2048x768x24" } };
    std::unique_ptr<Server> m_server;
    ConfigHome m_config;
    std::string m_oldDisplay;
    Window m_desktop = 0;
};

TEST_F(MonitorsX11, EachOfXScreenSaversWindowsShowsItsOwnMonitorsPartOfTheDesktop)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Daemon daemon("-root");
    ASSERT_TRUE(daemon.HackRunnable()) << "the program's copy cannot be run by user 65534";
    ASSERT_TRUE(WaitFor([&] {
        return !daemon.Running() || Command({ "xscreensaver-command", "-time" });
    }));
    ASSERT_TRUE(daemon.Running()) << daemon.Log();
    ASSERT_TRUE(Command({ "xscreensaver-command", "-activate" })) << daemon.Log();
    // One window a monitor, each with a hack of its own drawing in it, showing its
    // monitor's part of the desktop (the windows looked up afresh each time: the daemon may
    // make them again while it starts).
    const auto windowAt = [&](int x) -> Window {
        for (Window w : m_server->Children(m_server->Root())) {
            const Geometry g = m_server->RootGeometry(w);
            if (m_server->ClassName(w) == "XScreenSaver" && m_server->Viewable(w) && g.x == x
                && g.width == 1024)
                return w;
        }
        return 0;
    };
    for (const int x : { 0, 1024 }) {
        std::string why = "no window";
        EXPECT_TRUE(WaitFor([&] {
            const Window w = windowAt(x);
            return w && GroundIs(w, Pattern, &why, std::chrono::milliseconds(200));
        })) << "the monitor at "
            << x << ": " << why << "\n"
            << Listing() << daemon.Log();
    }
    ASSERT_TRUE(Command({ "xscreensaver-command", "-deactivate" }));
    ASSERT_TRUE(WaitFor([&] { return daemon.HackPid() == 0; })) << daemon.Log();
    EXPECT_EQ(daemon.HackLines(), std::vector<std::string> {}) << daemon.Log();
}

TEST_F(MonitorsX11, ASettingsAppsPaneShowsItsMonitorsPartScaledDown)
{
    // The pane where XScreenSaver's settings app puts it on this screen, with the whole
    // screen's picture on it: the left monitor one colour, the right another.
    constexpr std::uint32_t Left = 0x3366CC, Right = 0xCC6633;
    const Pixmap shot
        = m_server->MakePixmap(Width, Height, [](int x, int) { return x < 1024 ? Left : Right; });
    const Window pane = m_server->MakeWindow(402, 112, 725, 407, "Pane", 0x101010);
    XChangeProperty(m_server->D(), pane, m_server->A("_SCREENSAVER_SCREENSHOT"), XA_PIXMAP, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&shot), 1);
    XSync(m_server->D(), False);
    for (const char* form : { "--window-id", "/p" }) {
        Vortel vortel(
            m_config.Path(), { form, Hex(pane) }, { .display = m_own.Name(), .keepStderr = true });
        // Its ground: the left monitor's colour from edge to edge, no black band, nothing of
        // the right monitor.
        std::string why;
        EXPECT_TRUE(GroundIs(
            pane, [](int, int) { return Left; }, &why))
            << form << " " << why;
        kill(vortel.Pid(), SIGTERM);
        EXPECT_TRUE(vortel.WaitEnded());
        EXPECT_EQ(vortel.Stderr(), "") << form;
    }
    XDestroyWindow(m_server->D(), pane);
    XFreePixmap(m_server->D(), shot);
    XSync(m_server->D(), False);
}

} // namespace

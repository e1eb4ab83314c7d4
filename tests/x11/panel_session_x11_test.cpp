// vortel-panel beside the session it lives in: a watcher it did not start, Wait across a
// new X session, the server's saver switched off, the dialogs it opens, a second panel,
// small and divided screens. Real panel and watcher processes on X servers of the test's
// own, driven with XTest.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"
#include "platform/password_store.h"
#include "platform/secret.h"

#include "x11_session.h"
#include "panel_fixture.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace x11_session;
using namespace panel_x11;

// The face of the session check box, inside its sunken rim.
constexpr Spot SessionFace { 32, 359 };
constexpr Spot OKBtn { 204, 421 };

std::string XsetQ(const std::string& display) { return Output("DISPLAY=" + display + " xset q"); }

bool TimeoutIs(const std::string& display, int seconds)
{
    return WaitFor([&] {
        return XsetQ(display).find("timeout:  " + std::to_string(seconds) + " ")
            != std::string::npos;
    });
}

class PanelSessionX11 : public PanelX11 {
protected:
    int Ink(Window panel, Spot face) const
    {
        const Geometry g = m_server->RootGeometry(panel);
        int ink = 0;
        for (std::uint32_t p : m_server->Grab(g.x + face.x, g.y + face.y, FaceSize, FaceSize))
            ink += (p & 0xFFFFFF) == 0 ? 1 : 0;
        return ink;
    }
    // The window manager's close box, as openbox sends it: WM_DELETE_WINDOW.
    void CloseBox(Window w) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = m_server->A("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(m_server->A("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_server->D(), w, False, NoEventMask, &event);
        XSync(m_server->D(), False);
    }
    void StoreAPassword(bool inForce)
    {
        m_config.SetStoredText("9",
            std::string("\"ScreenSaveUsePassword\"=dword:0000000") + (inForce ? "1" : "0")
                + "\n\"ScreenSave_Data\"=\"" + HashOf("storm") + "\"");
    }
};

TEST_F(PanelSessionX11, AWatcherStartedByHandStaysWhenOnlyWaitChanges)
{
    // The README's own set-up: `vortel --watch &`, no autostart entry.
    Vortel watcher(m_config.Path(), "--watch", { .display = m_own.Name() });
    ASSERT_TRUE(
        WaitFor([&] { return m_server->FindByCaption(names::kWatcherCaption).size() == 1; }));
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    // The box says what the session's start does: it runs no watcher.
    EXPECT_EQ(Ink(panel, SessionFace), 0);
    Click(panel, WaitUpArrow);
    Click(panel, OKBtn);
    ASSERT_TRUE(PanelEnded());
    EXPECT_TRUE(TimeoutIs(m_own.Name(), 660)) << XsetQ(m_own.Name());
    // The watcher runs on, and nobody wrote an entry for it.
    Pause(500);
    EXPECT_FALSE(watcher.Ended());
    EXPECT_EQ(m_server->FindByCaption(names::kWatcherCaption).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(AutostartPath()));
}

TEST_F(PanelSessionX11, WithTheServersSaverOffOKChangesNothingAndWaitOffersNone)
{
    m_server->ServerSaverOff();
    ASSERT_TRUE(TimeoutIs(m_own.Name(), 0));
    Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Click(panel, OKBtn);
    ASSERT_TRUE(PanelEnded());
    Pause(300);
    EXPECT_TRUE(TimeoutIs(m_own.Name(), 0)) << XsetQ(m_own.Name());
    EXPECT_EQ(m_config.Contents().find("\"Wait\""), std::string::npos) << m_config.Contents();
    // It showed (None): one step up is one minute.
    panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Click(panel, WaitUpArrow);
    Click(panel, ApplyBtn);
    EXPECT_TRUE(TimeoutIs(m_own.Name(), 60)) << XsetQ(m_own.Name());
    EXPECT_NE(m_config.Contents().find("\"Wait\"=\"1\""), std::string::npos) << m_config.Contents();
    // And one step down is (None) again: the server's saver off, stored as 0.
    Focus(panel);
    m_server->Chord(XK_Alt_L, XK_w);
    m_server->PressKey(XK_Down);
    Click(panel, ApplyBtn);
    EXPECT_TRUE(TimeoutIs(m_own.Name(), 0)) << XsetQ(m_own.Name());
    EXPECT_NE(m_config.Contents().find("\"Wait\"=\"0\""), std::string::npos) << m_config.Contents();
}

TEST_F(PanelSessionX11, WaitAndTheWatcherLastIntoTheNextSession)
{
    Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    m_server->Chord(XK_Alt_L, XK_w);
    m_server->PressKey(XK_1);
    m_server->Chord(XK_Alt_L, XK_s);
    m_server->PressKey(XK_Return);
    ASSERT_TRUE(PanelEnded());
    EXPECT_TRUE(TimeoutIs(m_own.Name(), 60)) << XsetQ(m_own.Name());
    ASSERT_TRUE(std::filesystem::exists(AutostartPath()));
    // A new X session: a new server with its default timeout, and the entry's watcher.
    OwnServer next;
    ASSERT_FALSE(next.Name().empty());
    ASSERT_TRUE(TimeoutIs(next.Name(), 600));
    Vortel watcher(m_config.Path(), "--watch", { .display = next.Name() });
    EXPECT_TRUE(TimeoutIs(next.Name(), 60)) << XsetQ(next.Name());
    // The panel there shows 1: a step up is 2 minutes.
    Server nextServer(next.Name().c_str());
    ASSERT_TRUE(next.StartWindowManager(nextServer));
    m_panel = LaunchPanel(next.Name(), m_config.Path());
    panel = WaitPanel(nextServer);
    ASSERT_NE(panel, 0u);
    const Geometry g = nextServer.RootGeometry(panel);
    nextServer.Click(g.x + WaitUpArrow.x, g.y + WaitUpArrow.y);
    nextServer.Click(g.x + ApplyBtn.x, g.y + ApplyBtn.y);
    EXPECT_TRUE(TimeoutIs(next.Name(), 120)) << XsetQ(next.Name());
    kill(watcher.Pid(), SIGTERM);
    EXPECT_TRUE(watcher.WaitEnded());
    m_panel.reset();
}

TEST_F(PanelSessionX11, WhileItsDialogsAreOpenThePanelTakesNoInputAndItsCloseBoxWaits)
{
    StoreAPassword(true);
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(WaitFor([&] { return TickPixels(panel) > 5; }));
    for (const Spot button : { ChangeBtn, SettingsBtn }) {
        const char* caption = button.x == ChangeBtn.x && button.y == ChangeBtn.y
            ? names::kChangePasswordCaption
            : names::kConfigureCaption;
        SCOPED_TRACE(caption);
        Click(panel, button);
        const Window dialog = m_server->WaitViewable(caption);
        ASSERT_NE(dialog, 0u);
        // The check box does not toggle, Preview starts nothing, the close box closes nothing.
        Click(panel, PasswordBox);
        EXPECT_FALSE(PreviewStartsASaver(panel, std::chrono::seconds(2)));
        EXPECT_GT(TickPixels(panel), 5);
        CloseBox(panel);
        Pause(500);
        EXPECT_FALSE(m_panel->Ended());
        EXPECT_NE(m_server->Viewable(names::kHostCaption), 0u);
        // The dialog's end gives the panel back.
        const std::vector<long> pid = m_server->Longs(dialog, "_NET_WM_PID");
        ASSERT_FALSE(pid.empty());
        kill(pid_t(pid[0]), SIGTERM);
        ASSERT_TRUE(m_server->WaitGone(caption));
        EXPECT_TRUE(PreviewStartsASaver(panel, Patience));
    }
    // With no dialog open the close box closes it.
    CloseBox(panel);
    EXPECT_TRUE(PanelEnded());
}

TEST_F(PanelSessionX11, CancellingThePasswordThatTickingAskedForUnticksTheBox)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Click(panel, PasswordBox);
    const Window dialog = m_server->WaitViewable(names::kChangePasswordCaption);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == dialog; }));
    m_server->PressKey(XK_Escape);
    ASSERT_TRUE(m_server->WaitGone(names::kChangePasswordCaption));
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) == 0; }));
    // Nothing to apply: the switch was never written.
    Click(panel, OKBtn);
    ASSERT_TRUE(PanelEnded());
    EXPECT_EQ(m_config.Contents().find("ScreenSaveUsePassword"), std::string::npos)
        << m_config.Contents();
}

TEST_F(PanelSessionX11, ASecondPanelBringsTheFirstForwardAndEnds)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    // Another program's window takes the focus.
    const Window other = m_server->MakeWindow(0, 0, 500, 500, "Other");
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() != panel; }));
    const std::unique_ptr<Child> second = LaunchPanel(m_own.Name(), m_config.Path());
    ASSERT_TRUE(second->WaitEnded());
    EXPECT_TRUE(second->EndedCleanly());
    EXPECT_EQ(m_server->FindByCaption(names::kHostCaption).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    XDestroyWindow(m_server->D(), other);
    XSync(m_server->D(), False);
}

TEST_F(PanelSessionX11, OfPanelsStartedAtOnceExactlyOneOpens)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Child>> panels;
        for (int i = 0; i < 4; ++i)
            panels.push_back(LaunchPanel(m_own.Name(), m_config.Path()));
        ASSERT_NE(WaitPanel(*m_server), 0u) << round;
        // All but one end; the one that stays is the one window.
        EXPECT_TRUE(WaitFor([&] {
            return std::count_if(panels.begin(), panels.end(), [](auto& p) { return p->Ended(); })
                == 3;
        })) << round;
        Pause(300);
        EXPECT_EQ(m_server->FindByCaption(names::kHostCaption).size(), 1u) << round;
        for (auto& p : panels) {
            if (p->Ended()) {
                EXPECT_TRUE(p->EndedCleanly()) << round;
            }
        }
        panels.clear(); // killed
        ASSERT_TRUE(m_server->WaitGone(names::kHostCaption));
    }
}

TEST_F(PanelSessionX11, TheWaitNumberIsHighlightedWhileTheSpinControlHasTheFocus)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    EXPECT_EQ(Pixel(panel, WaitValueBack), 0xFFFFFFu);
    m_server->Chord(XK_Alt_L, XK_w);
    EXPECT_TRUE(WaitFor([&] { return Pixel(panel, WaitValueBack) == 0x000080u; }))
        << std::hex << Pixel(panel, WaitValueBack);
    m_server->PressKey(XK_Tab);
    EXPECT_TRUE(WaitFor([&] { return Pixel(panel, WaitValueBack) == 0xFFFFFFu; }));
}

// Its own servers: a small screen at 144 DPI, and a screen of two monitors.
class PanelScreensX11 : public ::testing::Test {
protected:
    ConfigHome m_config { 9 };
};

TEST_F(PanelScreensX11, AtEightHundredBySixHundredAnd144DpiItIsAllOnTheScreen)
{
    OwnServer own({ "-screen", "0", "800x600x24" });
    ASSERT_FALSE(own.Name().empty());
    Server server(own.Name().c_str());
    const std::string database = "Xft.dpi:\t144\n";
    XChangeProperty(server.D(), server.Root(), server.A("RESOURCE_MANAGER"), XA_STRING, 8,
        PropModeReplace, reinterpret_cast<const unsigned char*>(database.data()),
        int(database.size()));
    XSync(server.D(), False);
    ASSERT_TRUE(own.StartWindowManager(server));
    const std::unique_ptr<Child> panel = PanelX11::LaunchPanel(own.Name(), m_config.Path());
    const Window w = server.WaitViewable(names::kHostCaption);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(WaitFor([&] {
        const Geometry g = server.RootGeometry(w);
        return g.y >= 0 && g.y + g.height <= 600 && g.x >= 0 && g.x + g.width <= 800;
    })) << server.RootGeometry(w).y
        << " + " << server.RootGeometry(w).height;
    // Grown with the text all the same: at least as wide as at 120 DPI, the most that an
    // 800 x 600 screen lets the resolution be.
    EXPECT_GE(server.RootGeometry(w).width, 404 * 5 / 4);
}

TEST_F(PanelScreensX11, OnTwoMonitorsItOpensInTheMiddleOfTheFirstNotAcrossTheSeam)
{
    OwnServer own({ "-screen", "0", "2048x768x24" });
    ASSERT_FALSE(own.Name().empty());
    // Connected first: a server whose last client leaves resets, monitors and all.
    Server server(own.Name().c_str());
    const std::string xrandr = "DISPLAY=" + own.Name() + " xrandr --setmonitor ";
    ASSERT_EQ(std::system((xrandr + "left 1024/270x768/203+0+0 screen").c_str()), 0);
    ASSERT_EQ(std::system((xrandr + "right 1024/270x768/203+1024+0 none").c_str()), 0);
    ASSERT_TRUE(own.StartWindowManager(server));
    const std::unique_ptr<Child> panel = PanelX11::LaunchPanel(own.Name(), m_config.Path());
    const Window w = server.WaitViewable(names::kHostCaption);
    ASSERT_NE(w, 0u);
    const Geometry g = server.RootGeometry(w);
    EXPECT_GE(g.x, 0);
    EXPECT_LE(g.x + g.width, 1024);
    EXPECT_LE(std::abs(g.x + g.width / 2 - 512), 8) << g.x;
}

} // namespace

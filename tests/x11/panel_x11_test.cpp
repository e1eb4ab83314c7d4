// vortel-panel, "Display Properties", as a user meets it: a real panel process on an X
// server of the test's own with a window manager (openbox), the vortel processes it starts,
// clicks and keys from XTest, and what they leave behind: the server's saver timeout as
// `xset q` shows it, the settings store, the autostart entry and the watcher.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"
#include "platform/password_store.h"
#include "platform/secret.h"

#include "x11_session.h"
#include "panel_fixture.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/file.h>
// clang-format on

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace x11_session;
using namespace panel_x11;

TEST_F(PanelX11, TheMonitorShowsALiveScaledDownPreview)
{
    // A password is set, not in force (so ticking the box asks for none).
    m_config.SetStoredText("9",
        "\"ScreenSaveUsePassword\"=dword:00000000\n\"ScreenSave_Data\"=\"" + HashOf("storm")
            + "\"");
    const std::string before = m_config.Contents();
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    const Window box = PreviewBox(panel);
    ASSERT_NE(box, 0u) << "no picture box on the monitor's screen";
    const Window preview = PreviewWindow(box);
    ASSERT_NE(preview, 0u) << "no preview inside it";
    EXPECT_EQ(m_server->ClassName(preview), names::kProgramTitle);
    const Geometry g = m_server->RootGeometry(preview);
    EXPECT_EQ(g.width, ScreenW);
    EXPECT_EQ(g.height, ScreenH);
    // Live: the picture on the monitor's screen keeps changing.
    EXPECT_TRUE(m_server->WaitChanges(g.x, g.y, g.width, g.height));
    // Changed, then Escape: the panel closes, its preview goes with it, and nothing of the
    // changes is applied.
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    m_server->Chord(XK_Alt_L, XK_p);
    m_server->Chord(XK_Alt_L, XK_w);
    m_server->PressKey(XK_Up);
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) > 5; }));
    m_server->PressKey(XK_Escape);
    ASSERT_TRUE(PanelEnded());
    EXPECT_TRUE(m_panel->EndedCleanly());
    EXPECT_TRUE(m_server->WaitGone(names::kHostCaption));
    EXPECT_TRUE(m_server->FindByCaption(names::kPreviewCaption).empty());
    EXPECT_NE(
        Output("DISPLAY=" + m_own.Name() + " xset q").find("timeout:  600"), std::string::npos);
    EXPECT_EQ(m_config.Contents(), before);
}

TEST_F(PanelX11, SettingsOpensTheDialogOverThePanelWhichTakesNoClickUntilItCloses)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    const Window box = PreviewBox(panel);
    ASSERT_NE(box, 0u);
    ASSERT_NE(PreviewWindow(box), 0u);
    ASSERT_TRUE(WaitFor([&] { return PreviewProcesses().size() == 1; }));
    const pid_t firstPid = PreviewProcesses()[0];

    Click(panel, SettingsBtn);
    const Window dialog = m_server->WaitViewable(names::kConfigureCaption);
    ASSERT_NE(dialog, 0u);
    // Over the panel, and belonging to it for the window manager: centred across it, its
    // top a caption height and 35 pixels below the panel's (within the few pixels by which
    // the dialog's guess of its own frame, made before the window manager framed it, may
    // differ from the frame it got).
    EXPECT_EQ(m_server->TransientFor(dialog), panel);
    const Geometry p = m_server->RootGeometry(panel);
    const Geometry d = m_server->RootGeometry(dialog);
    const std::vector<long> frame = m_server->Longs(panel, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_LE(std::abs((d.x + d.width / 2) - (p.x + p.width / 2)), 3) << d.x << " " << p.x;
    const std::vector<long> dialogFrame = m_server->Longs(dialog, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(dialogFrame.size(), 4u);
    const int dialogTop = d.y - int(dialogFrame[2]);
    const int panelTop = p.y - int(frame[2]);
    EXPECT_LE(std::abs(dialogTop - (panelTop + int(frame[2]) + 35)), 3)
        << dialogTop << " " << panelTop;

    // The panel takes no click meanwhile: its Preview starts nothing.
    EXPECT_FALSE(PreviewStartsASaver(panel, std::chrono::seconds(2)));
    // The dialog's Cancel closes it, and the panel works again.
    const Geometry dg = m_server->RootGeometry(dialog);
    m_server->Click(dg.x + 216, dg.y + 48);
    ASSERT_TRUE(m_server->WaitGone(names::kConfigureCaption));
    EXPECT_TRUE(PreviewStartsASaver(panel, Patience));
    // The preview was started again for the speed the dialog may have stored: a new
    // process (a new client may get the old one's window ids, so it is told by its
    // process), and one only.
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<pid_t> now = PreviewProcesses();
        return now.size() == 1 && now[0] != firstPid && m_server->Children(box).size() == 1;
    }));
    EXPECT_NE(kill(firstPid, 0), 0) << "the first preview still runs";

    // A killed dialog leaves the panel working too.
    Click(panel, SettingsBtn);
    const Window again = m_server->WaitViewable(names::kConfigureCaption);
    ASSERT_NE(again, 0u);
    EXPECT_FALSE(PreviewStartsASaver(panel, std::chrono::seconds(2)));
    const pid_t pid = PidOf(again);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    ASSERT_TRUE(m_server->WaitGone(names::kConfigureCaption));
    EXPECT_TRUE(PreviewStartsASaver(panel, Patience));
}

TEST_F(PanelX11, TickingTheBoxWithNoPasswordAsksForOneAndANewPasswordKeepsItTicked)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(TickPixels(panel), 0) << "no password switched on yet";
    // Change... is disabled while the box is unticked: a click on it opens nothing.
    Click(panel, ChangeBtn);
    Pause(500);
    EXPECT_EQ(m_server->Viewable(names::kChangePasswordCaption), 0u);
    // Ticked with no password set: the dialog opens at once.
    Click(panel, PasswordBox);
    const Window dialog = m_server->WaitViewable(names::kChangePasswordCaption);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(m_server->TransientFor(dialog), panel);
    const Geometry p = m_server->RootGeometry(panel);
    const Geometry d = m_server->RootGeometry(dialog);
    EXPECT_GE(d.x, p.x);
    EXPECT_LE(d.x + d.width, p.x + p.width);
    EXPECT_GE(d.y, p.y - 40);
    EXPECT_LE(d.y + d.height, p.y + p.height);
    // A new password, twice, then Enter (the dialog has the focus: the window manager gave
    // it the new window).
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == dialog; }));
    for (const char* field : { "storm", "storm" }) {
        for (const char* c = field; *c; ++c)
            m_server->PressKey(XStringToKeysym(std::string(1, *c).c_str()));
        m_server->PressKey(XK_Tab);
    }
    m_server->PressKey(XK_Return);
    ASSERT_TRUE(m_server->WaitGone(names::kChangePasswordCaption));
    // A new password switches it on: the check box says so.
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) > 5; }));
    EXPECT_NE(
        m_config.Contents().find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos)
        << m_config.Contents();
}

TEST_F(PanelX11, PasswordProtectedAndWaitTakeEffectOnApply)
{
    // A password is set, but not in force.
    m_config.SetStoredText("1",
        "\"ScreenSaveUsePassword\"=dword:00000000\n\"ScreenSave_Data\"=\"" + HashOf("storm")
            + "\"");
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Click(panel, PasswordBox);
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) > 5; }));
    // Wait: 10 (the server's default, 600 s) and two steps up.
    Click(panel, WaitUpArrow);
    Click(panel, WaitUpArrow);
    EXPECT_NE(
        Output("DISPLAY=" + m_own.Name() + " xset q").find("timeout:  600"), std::string::npos)
        << "nothing is applied before Apply";
    Click(panel, ApplyBtn);
    EXPECT_TRUE(WaitFor([&] {
        return Output("DISPLAY=" + m_own.Name() + " xset q").find("timeout:  720")
            != std::string::npos;
    })) << Output("DISPLAY=" + m_own.Name() + " xset q");
    EXPECT_NE(
        m_config.Contents().find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos)
        << m_config.Contents();
    // The next full-screen saver asks for the password at the fourth move.
    Vortel saver(m_config.Path(), "/s", { .display = m_own.Name() });
    ASSERT_NE(m_server->WaitViewable(names::kSaverCaption), 0u);
    for (int i = 0; i < 6; ++i) {
        m_server->MovePointer(300 + 25 * i, 300 + 9 * i);
        Pause(40);
    }
    EXPECT_NE(m_server->WaitViewable(names::kPasswordPromptCaption), 0u);
    kill(saver.Pid(), SIGTERM);
    EXPECT_TRUE(saver.WaitEnded());
}

TEST_F(PanelX11, TheKeyboardReachesEverythingAndEnterAppliesAndCloses)
{
    m_config.SetStoredText("9", "\"ScreenSave_Data\"=\"" + HashOf("storm") + "\"");
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    // Apply is disabled (its caption embossed, white under grey) until something changes.
    EXPECT_GT(ApplyHighlights(panel), 5);
    // Alt+W: the spin control; typed digits set the minutes; Alt+P ticks the box.
    m_server->Chord(XK_Alt_L, XK_w);
    m_server->PressKey(XK_2);
    m_server->PressKey(XK_5);
    m_server->Chord(XK_Alt_L, XK_p);
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) > 5; }));
    EXPECT_TRUE(WaitFor([&] { return ApplyHighlights(panel) == 0; })) << "Apply enabled";
    // Tab and Space reach the box too: from the box, Shift+Tab comes back to it from the
    // next control, and Space unticks it.
    m_server->PressKey(XK_Tab);
    m_server->Chord(XK_Shift_L, XK_Tab);
    m_server->PressKey(XK_space);
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) == 0; }));
    m_server->PressKey(XK_space);
    EXPECT_TRUE(WaitFor([&] { return TickPixels(panel) > 5; }));
    // Enter is OK: applied, and the panel closes.
    m_server->PressKey(XK_Return);
    ASSERT_TRUE(PanelEnded());
    EXPECT_TRUE(m_panel->EndedCleanly());
    EXPECT_NE(
        Output("DISPLAY=" + m_own.Name() + " xset q").find("timeout:  1500"), std::string::npos)
        << Output("DISPLAY=" + m_own.Name() + " xset q");
    EXPECT_NE(
        m_config.Contents().find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos);
}

TEST_F(PanelX11, StartWithMySessionWritesAValidEntryStartsTheWatcherAndUndoesBoth)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    m_server->Chord(XK_Alt_L, XK_s);
    m_server->Chord(XK_Alt_L, XK_a);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(AutostartPath()); }));
    EXPECT_EQ(std::system(("desktop-file-validate '" + AutostartPath() + "'").c_str()), 0)
        << FileText(AutostartPath());
    const std::string entry = FileText(AutostartPath());
    EXPECT_NE(entry.find("/vortel --watch\n"), std::string::npos) << entry;
    // The watcher runs at once, once.
    EXPECT_TRUE(
        WaitFor([&] { return m_server->FindByCaption(names::kWatcherCaption).size() == 1; }));
    // Unticked and applied: the entry and the watcher are gone.
    m_server->Chord(XK_Alt_L, XK_s);
    m_server->Chord(XK_Alt_L, XK_a);
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(AutostartPath()); }));
    EXPECT_TRUE(WaitFor([&] { return m_server->FindByCaption(names::kWatcherCaption).empty(); }));
}

// The panel is an X11 program: what works with its windows runs on its X display even when
// the environment chooses another backend for vortel (a Wayland session's XWayland).
TEST_F(PanelX11, ItsPreviewAndDialogsUseItsXDisplayWhateverTheEnvironmentChooses)
{
    const Window panel = StartPanel({ { "VORTEL_BACKEND", "wayland" } });
    ASSERT_NE(panel, 0u);
    const Window box = PreviewBox(panel);
    ASSERT_NE(box, 0u);
    EXPECT_NE(PreviewWindow(box), 0u);
    Click(panel, SettingsBtn);
    const Window dialog = m_server->WaitViewable(names::kConfigureCaption);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(m_server->TransientFor(dialog), panel);
    kill(PidOf(dialog), SIGTERM);
    EXPECT_TRUE(m_server->WaitGone(names::kConfigureCaption));
}

TEST_F(PanelX11, AnAutostartFileThatIsNotOursIsLeftAlone)
{
    std::filesystem::create_directories(m_config.Path() + "/autostart");
    const std::string theirs = "[Desktop Entry]\nType=Application\nName=Theirs\nExec=true\n";
    FILE* file = std::fopen(AutostartPath().c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(theirs.c_str(), file);
    std::fclose(file);
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    // Ticked and applied, unticked and applied: their file stays as it was.
    for (int i = 0; i < 2; ++i) {
        m_server->Chord(XK_Alt_L, XK_s);
        m_server->Chord(XK_Alt_L, XK_a);
        Pause(300);
    }
    Focus(panel);
    m_server->PressKey(XK_Escape);
    ASSERT_TRUE(PanelEnded());
    EXPECT_EQ(FileText(AutostartPath()), theirs);
}

// Another writer holds the settings file's lock for longer than a write waits: OK says in
// the panel that not everything could be saved and the panel stays, with Apply enabled;
// once the lock is free, OK stores Wait and closes.
TEST_F(PanelX11, SettingsThatCouldNotBeSavedAreSaidAndThePanelStays)
{
    const Window panel = StartPanel();
    ASSERT_NE(panel, 0u);
    const auto red = [&] {
        const Geometry g = m_server->RootGeometry(panel);
        size_t count = 0;
        for (std::uint32_t p : m_server->Grab(g.x, g.y, g.width, g.height)) {
            const int r = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            count += r > green + 0x40 && r > b + 0x40 ? 1 : 0;
        }
        return count;
    };
    const size_t redBefore = red();
    const int lock
        = open((m_config.RegistryPath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0); // another writer, stuck
    Click(panel, WaitUpArrow); // Wait: 11
    Focus(panel);
    ASSERT_TRUE(WaitFor([&] { return m_server->Focus() == panel; }));
    m_server->PressKey(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return red() > redBefore + 50; })) << "nothing is said";
    EXPECT_FALSE(m_panel->Ended()) << "OK closed the panel as if it had saved";
    EXPECT_EQ(m_config.Contents().find("\"Wait\""), std::string::npos) << m_config.Contents();
    EXPECT_TRUE(WaitFor([&] { return ApplyHighlights(panel) == 0; })) << "Apply disabled";
    close(lock);
    m_server->PressKey(XK_Return);
    ASSERT_TRUE(PanelEnded());
    EXPECT_TRUE(m_panel->EndedCleanly());
    EXPECT_NE(m_config.Contents().find("\"Wait\"=\"11\""), std::string::npos)
        << m_config.Contents();
}

} // namespace

// The saver's hold on the screen against other clients of the display: a window manager's
// focus, grabs held elsewhere, its windows unmapped or covered, and events forged with
// XSendEvent. Real `vortel` processes; tests/tools/x11_rival plays the other program (and
// the test's own connections where a test needs to be quicker than a pipe).
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

// Ours before Xlib, whose None macro would clash with our names.
#include "platform/names.h"
#include "platform/password_store.h"

#include "x11_session.h"

#include <X11/keysym.h>
// clang-format on

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace x11_session;

constexpr const char* SaverCaption = names::kSaverCaption;
constexpr const char* PromptCaption = names::kPasswordPromptCaption;

// The Test button of the configuration dialog, in client pixels at 96 DPI.
constexpr int TestButtonX = (2760 + 975 / 2) / 15;
constexpr int TestButtonY = (1020 + 375 / 2) / 15;

std::string PasswordLines(const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
        + platform::password::HashPassword(secret).value_or("") + "\"";
}

// A connection of "another program".
class Other : public Server {
public:
    using Server::Server;
    bool WaitForDrawing() const { return WaitChanges(0, 0, Width(), Height()); }
    // Four moves a little apart, as a hand makes them: the fourth asks for the password.
    Window AskForPrompt()
    {
        for (int i = 0; i < 4; ++i) {
            MovePointer(200 + 37 * i, 200 + 11 * i);
            Pause(60);
        }
        return WaitViewable(PromptCaption);
    }
};

// The x11_rival process: another program on the display, told what to do line by line.
class Rival {
public:
    explicit Rival(const std::string& display = "")
        : m_process([display] {
            if (!display.empty())
                setenv("DISPLAY", display.c_str(), 1);
            Exec({ X11_RIVAL_EXE });
        })
    {
    }
    ~Rival()
    {
        m_process.CloseInput();
        m_process.WaitEnded();
    }
    // True when it answered "ok".
    bool Do(const std::string& command)
    {
        return m_process.Send(command) && m_process.NextLine() == std::optional<std::string>("ok");
    }
    bool Do(const std::string& command, Window w, const std::string& more = "")
    {
        return Do(command + " " + std::to_string(w) + (more.empty() ? "" : " " + more));
    }

private:
    PipedChild m_process;
};

class GrabsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_other.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(WaitFor([&] { return m_other.OurWindows().empty(); }));
        m_other.MovePointer(m_other.Width() / 2, m_other.Height() / 2);
    }
    // Starts `/s` and waits until it shows, draws and holds both grabs.
    std::unique_ptr<Vortel> StartSaver()
    {
        auto saver = std::make_unique<Vortel>(m_config.Path(), "/s");
        EXPECT_NE(m_other.WaitViewable(SaverCaption), 0u);
        EXPECT_TRUE(WaitFor([&] { return m_other.BothHeldElsewhere(); }));
        EXPECT_TRUE(m_other.WaitForDrawing()) << "the picture stands still";
        return saver;
    }
    void End(Vortel& saver)
    {
        kill(saver.Pid(), SIGTERM);
        ASSERT_TRUE(saver.WaitEnded());
        EXPECT_TRUE(saver.EndedCleanly());
    }

    Other m_other;
    ConfigHome m_config;
};

TEST_F(GrabsX11, UnderAWindowManagerTheTestRunTakesEveryKey)
{
    OwnServer server({ "-screen", "0", "800x600x24" });
    ASSERT_FALSE(server.Name().empty());
    Other there(server.Name().c_str());
    ASSERT_NE(there.D(), nullptr);
    ASSERT_TRUE(server.StartWindowManager(there));
    Vortel dialog(m_config.Path(), "/c", { .display = server.Name() });
    const Window w = there.WaitViewable(names::kConfigureCaption);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitFor([&] { return OwnServer::Framed(there, w) && there.Focus() == w; }))
        << "the window manager gave the dialog the focus";
    const Geometry g = there.RootGeometry(w);
    there.Click(g.x + TestButtonX, g.y + TestButtonY);
    ASSERT_NE(there.WaitViewable(SaverCaption), 0u);
    ASSERT_TRUE(WaitFor([&] { return there.BothHeldElsewhere(); }));
    ASSERT_TRUE(there.WaitForDrawing()) << "the picture stands still";
    // Esc ends the trial run and does not reach the dialog beneath (whose Cancel it is).
    there.PressKey(XK_Escape);
    EXPECT_TRUE(there.WaitGone(SaverCaption)) << "the key went elsewhere";
    EXPECT_FALSE(dialog.Ended()) << "the dialog beneath took the key";
    EXPECT_NE(there.Viewable(names::kConfigureCaption), 0u);
    // Back with the dialog, the keys are its own again.
    ASSERT_TRUE(WaitFor([&] { return there.Focus() == w; }));
    there.PressKey(XK_Escape);
    ASSERT_TRUE(dialog.WaitEnded());
    EXPECT_TRUE(dialog.EndedCleanly());
}

TEST_F(GrabsX11, UnderAWindowManagerAClickOnTheDisabledHostActivatesTheDialog)
{
    OwnServer server({ "-screen", "0", "800x600x24" });
    ASSERT_FALSE(server.Name().empty());
    Other there(server.Name().c_str());
    ASSERT_NE(there.D(), nullptr);
    ASSERT_TRUE(server.StartWindowManager(there));
    const Window host = there.MakeWindow(20, 20, 740, 540, names::kHostCaption, 0x336699);
    ASSERT_TRUE(WaitFor([&] { return OwnServer::Framed(there, host) && there.Viewable(host); }));
    Vortel dialog(m_config.Path(), "/c", { .display = server.Name() });
    const Window w = there.WaitViewable(names::kConfigureCaption);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(WaitFor([&] { return there.Focus() == w; })) << "the dialog took the focus";
    // A point of the host away from the dialog: its client area, then its title bar.
    const Geometry h = there.RootGeometry(host);
    const Geometry d = there.RootGeometry(w);
    const int x = d.x > h.x + h.width / 2 ? h.x + 20 : h.x + h.width - 20;
    there.Presses(host);
    for (const int y : { h.y + h.height - 20, h.y - 8 }) {
        there.Click(x, y);
        // The window manager may give the host the focus first; the dialog takes it back.
        Pause(200);
        EXPECT_TRUE(WaitFor([&] { return there.Focus() == w; }))
            << "the click at " << x << "," << y << " left the keyboard with the host";
    }
    EXPECT_EQ(there.Presses(host), 0) << "the disabled host took a click";
    // The keyboard is the dialog's: Esc is its Cancel.
    there.PressKey(XK_Escape);
    ASSERT_TRUE(dialog.WaitEnded());
    EXPECT_TRUE(dialog.EndedCleanly());
    XDestroyWindow(there.D(), host);
    XSync(there.D(), False);
}

TEST_F(GrabsX11, GrabsHeldElsewhereForLongAreTakenWhenTheyComeFree)
{
    Rival menu;
    ASSERT_TRUE(WaitFor([&] { return menu.Do("grab"); }));
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(m_other.WaitViewable(SaverCaption), 0u);
    Pause(5600); // a menu left open for longer than the first quick tries last
    EXPECT_FALSE(saver.Ended());
    ASSERT_TRUE(menu.Do("ungrab"));
    EXPECT_TRUE(WaitFor([&] { return m_other.BothHeldElsewhere(); }))
        << "the saver gave up on the grabs";
    m_other.PressKey(XK_space);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
}

TEST_F(GrabsX11, WhenThePromptClosesTheSaverHasTheGrabsBeforeAnyoneElse)
{
    m_config.SetStoredText("1", PasswordLines("tornado"));
    const auto saver = StartSaver();
    ASSERT_NE(m_other.AskForPrompt(), 0u);
    ASSERT_TRUE(WaitFor([&] { return m_other.BothHeldElsewhere(); }));
    // Another program tries for the grabs without a pause while the prompt goes (a
    // connection of the test's own: quicker than a pipe to the rival process).
    Other rival;
    m_other.PressKey(XK_Escape);
    bool rivalWon = false;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (!rivalWon && (m_other.Viewable(PromptCaption) != 0 || Clock::now() < until))
        rivalWon = rival.GrabBoth();
    EXPECT_FALSE(rivalWon) << "a gap between the prompt's grab and the saver's";
    if (rivalWon) {
        Pause(5600);
        rival.UngrabBoth();
    }
    EXPECT_TRUE(WaitFor([&] { return m_other.BothHeldElsewhere(); }));
    EXPECT_FALSE(saver->Ended());
    End(*saver);
}

TEST_F(GrabsX11, UnmappedOrCoveredTheSaverAndThePromptComeBackOnTop)
{
    m_config.SetStoredText("1", PasswordLines("tornado"));
    const auto saver = StartSaver();
    const Window window = m_other.Viewable(SaverCaption);
    ASSERT_NE(window, 0u);
    Rival rival;
    ASSERT_TRUE(rival.Do("unmap", window));
    EXPECT_TRUE(WaitFor([&] { return m_other.Viewable(window) && m_other.BothHeldElsewhere(); }))
        << "an unmapped saver stays away";
    ASSERT_TRUE(rival.Do("cover"));
    EXPECT_TRUE(WaitFor([&] { return m_other.TopWindow() == window; })) << "left covered";

    const Window prompt = m_other.AskForPrompt();
    ASSERT_NE(prompt, 0u);
    EXPECT_EQ(m_other.TopWindow(), prompt);
    ASSERT_TRUE(rival.Do("unmap", prompt));
    EXPECT_TRUE(WaitFor([&] {
        return m_other.Viewable(prompt) && m_other.TopWindow() == prompt
            && m_other.BothHeldElsewhere();
    })) << "an unmapped prompt stays away";
    ASSERT_TRUE(rival.Do("uncover"));
    ASSERT_TRUE(rival.Do("cover"));
    EXPECT_TRUE(WaitFor([&] { return m_other.TopWindow() == prompt; })) << "left covered";
    m_other.PressKey(XK_Escape);
    ASSERT_TRUE(m_other.WaitGone(PromptCaption));
    EXPECT_FALSE(saver->Ended());
    End(*saver);
}

// Another client reparents the saver (into a window never mapped, or a mapped 1x1 one),
// moves it off the screen, shrinks it or lowers it under a window of its own: within a
// moment the saver is back over the whole screen, on top, viewable, with both grabs, and
// a key ends it (the key reached the saver, not the desktop). With the prompt up, the
// prompt comes back the same way.
TEST_F(GrabsX11, ReparentedMovedResizedOrLoweredTheSaverComesBack)
{
    for (const char* attack : { "reparent", "reparent-small", "move", "resize", "lower" }) {
        const auto saver = StartSaver();
        const Window window = m_other.Viewable(SaverCaption);
        ASSERT_NE(window, 0u) << attack;
        Rival rival;
        const std::string how = attack;
        if (how == "lower") {
            ASSERT_TRUE(rival.Do("cover")) << attack;
        }
        ASSERT_TRUE(rival.Do(how == "reparent-small" ? "reparent-small" : how, window,
            how == "move"         ? "5000 5000"
                : how == "resize" ? "1 1"
                                  : ""))
            << attack;
        EXPECT_TRUE(WaitFor([&] {
            const Geometry g = m_other.RootGeometry(window);
            return m_other.Parent(window) == m_other.Root() && m_other.Viewable(window)
                && m_other.TopWindow() == window && g.x == 0 && g.y == 0
                && g.width == m_other.Width() && g.height == m_other.Height()
                && m_other.BothHeldElsewhere();
        })) << attack
            << ": the saver stays away";
        m_other.PressKey(XK_space);
        ASSERT_TRUE(saver->WaitEnded()) << attack << ": the key did not reach the saver";
        EXPECT_TRUE(saver->EndedCleanly()) << attack;
    }
    // The prompt, reparented into a window never mapped.
    m_config.SetStoredText("1", PasswordLines("tornado"));
    const auto saver = StartSaver();
    const Window prompt = m_other.AskForPrompt();
    ASSERT_NE(prompt, 0u);
    const Geometry before = m_other.RootGeometry(prompt);
    Rival rival;
    ASSERT_TRUE(rival.Do("reparent", prompt));
    EXPECT_TRUE(WaitFor([&] {
        const Geometry g = m_other.RootGeometry(prompt);
        return m_other.Parent(prompt) == m_other.Root() && m_other.Viewable(prompt)
            && m_other.TopWindow() == prompt && g.x == before.x && g.y == before.y
            && m_other.BothHeldElsewhere();
    })) << "the prompt stays away";
    for (char c : std::string("tornado"))
        m_other.PressKey(KeySym(c));
    m_other.PressKey(XK_Return);
    ASSERT_TRUE(saver->WaitEnded()) << "the prompt did not take the password";
    EXPECT_TRUE(saver->EndedCleanly());
}

// The screen grows (RandR, as a monitor plugged in or `xrandr --fb` does) while the saver
// runs, and again while its prompt is up: the saver covers the whole new screen, the new
// part black, and nothing of the desktop beneath shows.
TEST_F(GrabsX11, TheSaverCoversAScreenThatGrows)
{
    OwnServer server({ "-screen", "0", "1920x1080x24" });
    ASSERT_FALSE(server.Name().empty());
    const auto screen = [&](const char* size) {
        return Command({ "env", "DISPLAY=" + server.Name(), "xrandr", "--fb", size });
    };
    Other there(server.Name().c_str());
    ASSERT_NE(there.D(), nullptr);
    screen("1024x768"); // says an error about the output, and shrinks the screen all the same
    ASSERT_TRUE(WaitFor([&] {
        XWindowAttributes a {};
        return XGetWindowAttributes(there.D(), there.Root(), &a) && a.width == 1024;
    })) << "the screen did not shrink";
    // A window of the desktop where the screen will grow.
    const Window desktop = there.MakePatternWindow(
        1024, 0, 896, 1080, "desktop", [](int, int) { return 0xFF0000u; });
    for (bool password : { false, true }) {
        if (password) {
            screen("1024x768");
            m_config.SetStoredText("1", PasswordLines("tornado"));
        }
        Vortel saver(m_config.Path(), "/s", { .display = server.Name() });
        const Window window = there.WaitViewable(SaverCaption);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(WaitFor([&] { return there.BothHeldElsewhere(); }));
        if (password) {
            ASSERT_NE(there.AskForPrompt(), 0u);
        }
        ASSERT_TRUE(screen("1920x1080")) << "xrandr could not grow the screen";
        EXPECT_TRUE(WaitFor([&] {
            const Geometry g = there.RootGeometry(window);
            return g.width == 1920 && g.height == 1080;
        })) << "password "
            << password << ": the saver stays small";
        // The new part: black, not the desktop's red.
        EXPECT_TRUE(WaitFor([&] { return there.Pixel(1500, 500) == 0x000000u; }))
            << "password " << password << ": " << std::hex << there.Pixel(1500, 500);
        if (password) {
            EXPECT_NE(there.Viewable(PromptCaption), 0u);
        }
        kill(saver.Pid(), SIGTERM);
        ASSERT_TRUE(saver.WaitEnded());
    }
    XDestroyWindow(there.D(), desktop);
}

TEST_F(GrabsX11, EventsSentByAnotherClientCountForNothing)
{
    for (bool password : { false, true }) {
        m_config.SetStoredText("1", password ? PasswordLines("tornado") : "");
        const auto saver = StartSaver();
        const Window window = m_other.Viewable(SaverCaption);
        ASSERT_NE(window, 0u);
        Rival rival;
        for (const char* type :
            { "destroy", "key", "button", "motion", "motion", "motion", "motion" })
            ASSERT_TRUE(rival.Do("forge", window, type)) << type;
        // Once it has drawn again (and so read the events), give it time to (wrongly) end.
        ASSERT_TRUE(m_other.WaitForDrawing()) << "the picture stands still";
        Pause(300);
        EXPECT_FALSE(saver->Ended()) << "password " << password;
        EXPECT_EQ(m_other.Viewable(PromptCaption), 0u) << "password " << password;
        EXPECT_NE(m_other.Viewable(SaverCaption), 0u) << "password " << password;
        if (password) {
            End(*saver);
            continue;
        }
        // The server's own input still ends it.
        m_other.ClickHere(1);
        ASSERT_TRUE(saver->WaitEnded());
        EXPECT_TRUE(saver->EndedCleanly());
    }
}

} // namespace

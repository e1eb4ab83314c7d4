// The full-screen saver as a user meets it: real `vortel /s` processes on the test's X
// server, driven with XTest and inspected through the server (window tree, pixels, the
// server's own screen saver).
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"

#include "x11_session.h"

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace x11_session;

// How many of `shown` differ from `expected` (from its item `offset` on).
size_t Differing(const std::vector<std::uint32_t>& shown,
    const std::vector<std::uint32_t>& expected, size_t offset = 0)
{
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        differing += i + offset >= expected.size() || shown[i] != expected[i + offset] ? 1 : 0;
    return differing;
}

class SaverX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        // No window of an earlier test may still be there.
        ASSERT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kSaverCaption).empty(); }));
        m_server.MovePointer(m_server.Width() / 2, m_server.Height() / 2);
    }
    // The viewable saver window once it shows (0 when it does not come).
    Window WaitForSaver() { return m_server.WaitViewable(names::kSaverCaption); }
    // The screen's rows from `top` down.
    std::vector<std::uint32_t> Rows(int top) const
    {
        return m_server.Grab(0, top, m_server.Width(), m_server.Height() - top);
    }
    // True once the picture on the screen has changed a few times: the window shows its own
    // picture, and its run reads what was sent to it.
    bool WaitForAnimation() const
    {
        return m_server.WaitChanges(0, 0, m_server.Width(), m_server.Height());
    }

    Server m_server;
    ConfigHome m_config;
};

std::uint32_t Pattern(int x, int y)
{
    return std::uint32_t((x * 7) & 0xFF) << 16 | std::uint32_t((y * 5) & 0xFF) << 8
        | std::uint32_t(((x ^ y) * 3) & 0xFF);
}

TEST_F(SaverX11, ItCoversTheScreenShowingTheDesktopAsItWas)
{
    const int w = m_server.Width();
    const int h = m_server.Height();
    const Window desktop = m_server.MakePatternWindow(0, 0, w, h, "Desktop", Pattern);
    const std::vector<std::uint32_t> before = Rows(h / 3);
    ASSERT_EQ(before.size(), size_t(w) * size_t(h - h / 3));
    ASSERT_EQ(before[0], Pattern(0, h / 3));

    Vortel saver(m_config.Path(), "/s");
    const Window window = WaitForSaver();
    ASSERT_NE(window, 0u);
    // At once: the clouds pile up in the upper part; the lower two thirds are the desktop.
    const std::vector<std::uint32_t> shown = Rows(h / 3);
    XWindowAttributes a {};
    ASSERT_TRUE(XGetWindowAttributes(m_server.D(), window, &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    EXPECT_EQ(a.border_width, 0);
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(m_server.TopWindow(), window);
    EXPECT_EQ(Differing(shown, before), 0u) << "of " << shown.size() << " pixels";
    // Right at the map the server may still show what lay under the new window; once the
    // picture moves, the window shows its own, and the funnel is still far from the ground
    // (at the slowest speed it comes down after many seconds).
    ASSERT_TRUE(WaitForAnimation()) << "the picture stands still";
    const int ground = 2 * h / 3;
    const std::vector<std::uint32_t> later = Rows(ground);
    EXPECT_EQ(Differing(later, before, size_t(ground - h / 3) * size_t(w)), 0u)
        << "of " << later.size() << " pixels";
    EXPECT_FALSE(saver.Ended());
    kill(saver.Pid(), SIGTERM);
    EXPECT_TRUE(saver.WaitEnded());
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(SaverX11, AfterAnotherWindowWasOverItItShowsItsPictureAgain)
{
    const int w = m_server.Width();
    const int h = m_server.Height();
    const Window desktop = m_server.MakePatternWindow(0, 0, w, h, "Desktop", Pattern);
    const int ground = 2 * h / 3;
    const std::vector<std::uint32_t> before = Rows(ground);
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(WaitForSaver(), 0u);
    // Once the animation has taken its own picture of the screen (the clouds come after
    // it), a window of another program pops up over the ground; the saver raises itself
    // over it again, and the popup goes.
    ASSERT_TRUE(WaitForAnimation()) << "the picture stands still";
    const Window saverWindow = m_server.Viewable(names::kSaverCaption);
    const Window popup = m_server.MakePatternWindow(
        0, ground, w, h - ground, "Popup", [](int, int) { return 0xFF00FFu; });
    EXPECT_TRUE(WaitFor([&] { return m_server.TopWindow() == saverWindow; }))
        << "left under the popup";
    XDestroyWindow(m_server.D(), popup);
    XSync(m_server.D(), False);
    // The funnel is still far from the ground: there the saver shows the desktop again.
    std::vector<std::uint32_t> later;
    EXPECT_TRUE(WaitFor([&] { return (later = Rows(ground)) == before; }))
        << Differing(later, before) << " of " << later.size() << " pixels differ";
    EXPECT_FALSE(saver.Ended());
    kill(saver.Pid(), SIGTERM);
    EXPECT_TRUE(saver.WaitEnded());
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(SaverX11, ThreeMovesKeepItAndTheFourthEndsIt)
{
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(WaitForSaver(), 0u);
    for (int i = 1; i <= 3; ++i) {
        m_server.MovePointer(100 + 40 * i, 200 + 10 * i);
        Pause(150); // moves a little apart, as a hand makes them
    }
    // Nothing should end it now. Once it has drawn again (and so read the moves), give it
    // time to (wrongly) end.
    ASSERT_TRUE(WaitForAnimation()) << "the picture stands still";
    Pause(700);
    EXPECT_FALSE(saver.Ended());
    EXPECT_NE(m_server.Viewable(names::kSaverCaption), 0u);
    m_server.MovePointer(400, 400);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
    EXPECT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty());
}

TEST_F(SaverX11, AMouseButtonEndsIt)
{
    for (unsigned button : { 1u, 3u }) {
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(WaitForSaver(), 0u);
        m_server.ClickHere(button);
        ASSERT_TRUE(saver.WaitEnded()) << button;
        EXPECT_TRUE(saver.EndedCleanly()) << button;
    }
}

TEST_F(SaverX11, AnyKeyEndsIt)
{
    // Letters, punctuation, the Windows key and a media key alike.
    for (KeySym key : { KeySym(XK_space), KeySym(XK_period), KeySym(XK_minus), KeySym(XK_Super_L),
             KeySym(XF86XK_AudioMute) }) {
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(WaitForSaver(), 0u) << XKeysymToString(key);
        m_server.PressKey(key);
        ASSERT_TRUE(saver.WaitEnded()) << XKeysymToString(key);
        EXPECT_TRUE(saver.EndedCleanly()) << XKeysymToString(key);
    }
}

TEST_F(SaverX11, TheServersSaverStaysOffWhileItRunsAndComesBackAfter)
{
    m_server.ServerSaverAfterOneSecond();
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(WaitForSaver(), 0u);
    // Three idle seconds would start the server's saver three times over.
    for (int i = 0; i < 30; ++i) {
        ASSERT_FALSE(m_server.ServerSaverOn()) << "after " << i * 100 << " ms";
        Pause(100);
    }
    kill(saver.Pid(), SIGTERM);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
    EXPECT_TRUE(WaitFor([&] { return m_server.ServerSaverOn(); }));
}

TEST_F(SaverX11, StartedWhileTheServersSaverIsOnItEndsThatAndShows)
{
    // As when the session starts the saver because the idle time ran out.
    m_server.ServerSaverAfterOneSecond();
    ASSERT_TRUE(WaitFor([&] { return m_server.ServerSaverOn(); }));
    Vortel saver(m_config.Path(), "/s");
    const Window window = WaitForSaver();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(WaitFor([&] { return !m_server.ServerSaverOn(); }));
    // And it stays off while the saver runs.
    for (int i = 0; i < 15; ++i) {
        ASSERT_FALSE(m_server.ServerSaverOn()) << "after " << i * 100 << " ms";
        Pause(100);
    }
    EXPECT_EQ(m_server.TopWindow(), window);
    kill(saver.Pid(), SIGTERM);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
}

TEST_F(SaverX11, AKilledSaverLeavesTheServersSaverWorking)
{
    m_server.ServerSaverAfterOneSecond();
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(WaitForSaver(), 0u);
    Pause(1500); // longer than the server's idle second: its saver stays off
    ASSERT_FALSE(m_server.ServerSaverOn());
    kill(saver.Pid(), SIGKILL);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(WaitFor([&] { return m_server.ServerSaverOn(); }));
    EXPECT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kSaverCaption).empty(); }));
}

TEST_F(SaverX11, EndingSignalsCloseItCleanly)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(WaitForSaver(), 0u) << signal;
        kill(saver.Pid(), signal);
        ASSERT_TRUE(saver.WaitEnded()) << signal;
        EXPECT_TRUE(saver.EndedCleanly()) << signal;
        EXPECT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty()) << signal;
    }
}

TEST_F(SaverX11, ASecondFullScreenStartEndsAtOnce)
{
    Vortel first(m_config.Path(), "/s");
    const Window window = WaitForSaver();
    ASSERT_NE(window, 0u);
    Vortel second(m_config.Path(), "/S");
    ASSERT_TRUE(second.WaitEnded());
    EXPECT_TRUE(second.EndedCleanly());
    EXPECT_EQ(m_server.FindByCaption(names::kSaverCaption), std::vector<Window>({ window }));
    EXPECT_FALSE(first.Ended());
    m_server.ClickHere(1);
    EXPECT_TRUE(first.WaitEnded());
}

TEST_F(SaverX11, AnOpenConfigurationDialogIsRaisedInsteadOfASaver)
{
    Vortel configure(m_config.Path(), "/c");
    const Window dialog = m_server.WaitViewable(names::kConfigureCaption);
    ASSERT_NE(dialog, 0u);
    const Window cover = m_server.MakePatternWindow(50, 50, 400, 400, "Cover", Pattern);
    ASSERT_EQ(m_server.TopWindow(), cover);
    Vortel saver(m_config.Path(), "/s");
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
    EXPECT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty());
    EXPECT_EQ(m_server.TopWindow(), dialog);
    EXPECT_EQ(m_server.Focus(), dialog);
    XDestroyWindow(m_server.D(), cover);
    XSync(m_server.D(), False);
    kill(configure.Pid(), SIGTERM);
    EXPECT_TRUE(configure.WaitEnded());
}

TEST_F(SaverX11, WithoutADisplayItSaysSoAndEndsWithStatusOne)
{
    Vortel saver(m_config.Path(), "/s", { .display = ":9999", .keepStderr = true });
    ASSERT_TRUE(saver.WaitEnded());
    const std::string said = saver.Stderr();
    EXPECT_NE(said.find(":9999"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(saver.ExitCode(), 1);
}

// On a high-DPI desktop (Xft.dpi in the resource database) the saver still shows the whole
// desktop: a pixel is a whole number of twips, so nothing is lost to rounding.
TEST_F(SaverX11, AtHighDpiTheWholeDesktopIsShown)
{
    Display* d = m_server.D();
    const int w = m_server.Width();
    const int h = m_server.Height();
    const Window desktop = m_server.MakePatternWindow(0, 0, w, h, "Desktop", Pattern);
    const std::vector<std::uint32_t> before = Rows(h / 3);
    char* old = XResourceManagerString(d);
    const std::string saved = old ? old : "";
    const Atom resources = XInternAtom(d, "RESOURCE_MANAGER", False);
    for (const char* dpi : { "120", "144", "192" }) {
        SCOPED_TRACE(dpi);
        const std::string database = std::string("Xft.dpi:\t") + dpi + "\n";
        XChangeProperty(d, m_server.Root(), resources, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(database.data()), int(database.size()));
        XSync(d, False);
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(WaitForSaver(), 0u);
        // Once the window shows its own picture (the clouds move), the lowest third (below
        // the clouds and the funnel) is the desktop, to the last row and column.
        ASSERT_TRUE(WaitForAnimation()) << "the picture stands still";
        const int ground = 2 * h / 3;
        const std::vector<std::uint32_t> shown = Rows(ground);
        EXPECT_EQ(Differing(shown, before, size_t(ground - h / 3) * size_t(w)), 0u)
            << "of " << shown.size() << " pixels";
        kill(saver.Pid(), SIGTERM);
        EXPECT_TRUE(saver.WaitEnded());
        ASSERT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kSaverCaption).empty(); }));
    }
    if (saved.empty())
        XDeleteProperty(d, m_server.Root(), resources);
    else
        XChangeProperty(d, m_server.Root(), resources, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(saved.data()), int(saved.size()));
    XDestroyWindow(d, desktop);
    XSync(d, False);
}

} // namespace

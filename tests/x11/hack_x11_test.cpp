// vortel with the switches of XScreenSaver's hacks (-root, -window-id, -speed), as a daemon
// and its settings app run it: real processes drawing into windows of "other programs"
// (the test's own), inspected through the server. And hosts that go while vortel starts
// or draws: a normal end, with nothing said on stderr.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"
// clang-format on

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace x11_session;

// The desktop under everything: bright, so that nothing of it is black.
std::uint32_t Pattern(int x, int y)
{
    return 0x404040u | std::uint32_t((x * 7) & 0xBF) << 16 | std::uint32_t((y * 5) & 0xBF) << 8
        | std::uint32_t(((x ^ y) * 3) & 0xBF);
}

std::string Hex(Window w)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

size_t Black(const std::vector<std::uint32_t>& pixels)
{
    return size_t(std::count(pixels.begin(), pixels.end(), 0u));
}

class HackX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        m_desktop = m_server.MakePatternWindow(
            0, 0, m_server.Width(), m_server.Height(), "Desktop", Pattern);
        XLowerWindow(m_server.D(), m_desktop);
        XSync(m_server.D(), False);
    }
    void TearDown() override
    {
        XDestroyWindow(m_server.D(), m_desktop);
        XSync(m_server.D(), False);
    }
    // Every window under the root now.
    std::set<Window> Tree() const
    {
        const std::vector<Window> all = m_server.Find([](Window) { return true; });
        return { all.begin(), all.end() };
    }
    // A dark window of "the daemon" at (x, y), as large as asked.
    Window DaemonWindow(int x, int y, int w, int h)
    {
        return m_server.MakeWindow(x, y, w, h, "Daemon", 0x101010);
    }
    // Whether what `w` shows at its top left (w x h) changes `times` times (the sign that
    // something draws there) and ends up mostly not black.
    bool DrawsIn(Window win, int w, int h, int times = 3) const
    {
        std::vector<std::uint32_t> last = m_server.Pixels(win, 0, 0, w, h);
        int changes = 0;
        return WaitFor([&] {
            std::vector<std::uint32_t> now = m_server.Pixels(win, 0, 0, w, h);
            if (now != last) {
                ++changes;
                last.swap(now);
            }
            return changes >= times && !now.empty() && Black(now) < now.size() / 2;
        });
    }
    // Another client can grab the keyboard and the pointer: vortel holds neither.
    bool NothingGrabbed() const
    {
        Display* d = m_server.D();
        const int keyboard
            = XGrabKeyboard(d, m_server.Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int pointer = XGrabPointer(d, m_server.Root(), False, ButtonPressMask, GrabModeAsync,
            GrabModeAsync, 0, 0, CurrentTime);
        XUngrabKeyboard(d, CurrentTime);
        XUngrabPointer(d, CurrentTime);
        XSync(d, False);
        return keyboard == GrabSuccess && pointer == GrabSuccess;
    }
    static int EndStatus(Vortel& vortel)
    {
        if (!vortel.WaitEnded())
            return -1;
        return vortel.ExitCode() ? *vortel.ExitCode() : 128 + vortel.KilledBy().value_or(0);
    }

    Server m_server;
    ConfigHome m_config;
    Window m_desktop = 0;
};

TEST_F(HackX11, RootDrawsInTheDaemonsWindowWithNoWindowOfItsOwnAndNoGrab)
{
    const Window host = DaemonWindow(120, 90, 320, 240);
    const std::set<Window> before = Tree();
    Vortel vortel(m_config.Path(), { "-root", "-speed", "9" },
        { .env = { { "XSCREENSAVER_WINDOW", Hex(host) } }, .keepStderr = true });
    ASSERT_TRUE(DrawsIn(host, 320, 240)) << "nothing drawn in the daemon's window";
    // The ground is the desktop under the window, scaled down: nothing there is black.
    EXPECT_EQ(Black(m_server.Pixels(host, 0, 220, 320, 20)), 0u);
    // It draws into the window itself: no window of its own anywhere, none in the host.
    EXPECT_EQ(Tree(), before);
    EXPECT_TRUE(m_server.Children(host).empty());
    EXPECT_TRUE(m_server.OurWindows().empty());
    EXPECT_TRUE(NothingGrabbed());
    // A part of it that another window covered and uncovers shows the picture again.
    const Window cover = m_server.MakeWindow(140, 110, 100, 80, "Cover", 0xFF0000);
    XDestroyWindow(m_server.D(), cover);
    XSync(m_server.D(), False);
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::uint32_t> part = m_server.Pixels(host, 20, 20, 100, 80);
        return !part.empty()
            && size_t(std::count(part.begin(), part.end(), 0x101010u)) < part.size() / 4;
    })) << "the uncovered part stays blank";
    // The daemon's window is left as the daemon made it.
    XWindowAttributes a {};
    ASSERT_TRUE(m_server.Attributes(host, &a));
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(a.height, 240);
    EXPECT_EQ(m_server.Caption(host), "Daemon");

    // The window's end is the run's: promptly, status 0, nothing said.
    XDestroyWindow(m_server.D(), host);
    XSync(m_server.D(), False);
    EXPECT_EQ(EndStatus(vortel), 0);
    EXPECT_EQ(vortel.Stderr(), "");
}

TEST_F(HackX11, RootWithoutADaemonDrawsOnTheRootUnderOtherWindowsUntilASignal)
{
    // The root shows a plain colour where the desktop does not cover it.
    XUnmapWindow(m_server.D(), m_desktop);
    XSetWindowBackground(m_server.D(), m_server.Root(), 0x336699);
    XClearWindow(m_server.D(), m_server.Root());
    const Window other = m_server.MakePatternWindow(600, 400, 200, 150, "Other", Pattern);
    const std::vector<std::uint32_t> otherBefore = m_server.Pixels(other, 0, 0, 200, 150);
    const std::set<Window> before = Tree();
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        Vortel vortel(m_config.Path(), "-root", { .keepStderr = true });
        ASSERT_TRUE(DrawsIn(m_server.Root(), 400, 200)) << "nothing drawn on the root";
        EXPECT_EQ(Tree(), before) << signal;
        EXPECT_TRUE(NothingGrabbed()) << signal;
        // Drawn under the other window, which shows what it showed.
        EXPECT_EQ(m_server.Pixels(other, 0, 0, 200, 150), otherBefore) << signal;
        ASSERT_EQ(kill(vortel.Pid(), signal), 0);
        EXPECT_EQ(EndStatus(vortel), 0) << signal;
        EXPECT_EQ(vortel.Stderr(), "") << signal;
        // The root shows its own background again.
        const std::vector<std::uint32_t> root = m_server.Grab(0, 0, 400, 200);
        EXPECT_EQ(size_t(std::count(root.begin(), root.end(), 0x336699u)), root.size()) << signal;
    }
    XDestroyWindow(m_server.D(), other);
    XSetWindowBackground(m_server.D(), m_server.Root(), 0);
    XClearWindow(m_server.D(), m_server.Root());
    XMapWindow(m_server.D(), m_desktop);
    XSync(m_server.D(), False);
}

TEST_F(HackX11, ADaemonsWindowOfAnotherVisualGetsAWindowOfOursInIt)
{
    // A 32-bit window, as a compositing daemon might make: the picture cannot be put into
    // it straight, so the preview's child window goes in it, as large as it is.
    XVisualInfo info {};
    ASSERT_TRUE(XMatchVisualInfo(m_server.D(), DefaultScreen(m_server.D()), 32, TrueColor, &info))
        << "the server has no 32-bit visual";
    XSetWindowAttributes a {};
    a.colormap = XCreateColormap(m_server.D(), m_server.Root(), info.visual, AllocNone);
    a.border_pixel = 0;
    a.background_pixel = 0;
    const Window host = XCreateWindow(m_server.D(), m_server.Root(), 100, 80, 240, 180, 0, 32,
        InputOutput, info.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
    XMapWindow(m_server.D(), host);
    XSync(m_server.D(), False);
    Vortel vortel(m_config.Path(), "-root",
        { .env = { { "XSCREENSAVER_WINDOW", Hex(host) } }, .keepStderr = true });
    Window child = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<Window> children = m_server.Children(host);
        child = children.empty() ? 0 : children.front();
        return child != 0 && m_server.ClassName(child) == "SCRNSAVE:Vortel";
    }));
    XWindowAttributes inside {};
    ASSERT_TRUE(m_server.Attributes(child, &inside));
    EXPECT_EQ(inside.width, 240);
    EXPECT_EQ(inside.height, 180);
    EXPECT_TRUE(m_server.WaitChanges(100, 80, 240, 180));
    XDestroyWindow(m_server.D(), host);
    XFreeColormap(m_server.D(), a.colormap);
    XSync(m_server.D(), False);
    EXPECT_EQ(EndStatus(vortel), 0);
    EXPECT_EQ(vortel.Stderr(), "");
}

TEST_F(HackX11, WindowIdDrawsInTheGivenWindowAsThePreviewDoes)
{
    // As the settings app's preview pane runs the command: its own switches, then the pane.
    const std::vector<std::vector<std::string>> forms = {
        { "-root", "-speed", "5", "--window-id", "%x" },
        { "-window-id", "%d" },
        { "--speed", "9", "--window-id", "%x" },
    };
    for (std::vector<std::string> arguments : forms) {
        const Window pane = DaemonWindow(200, 150, 200, 150);
        for (std::string& word : arguments) {
            if (word == "%x")
                word = Hex(pane);
            else if (word == "%d")
                word = std::to_string(pane);
        }
        // A daemon's window elsewhere does not count: the pane is where it draws.
        Vortel vortel(m_config.Path(), arguments,
            { .env = { { "XSCREENSAVER_WINDOW", Hex(m_desktop) } }, .keepStderr = true });
        EXPECT_TRUE(DrawsIn(pane, 200, 150)) << arguments[0];
        EXPECT_TRUE(NothingGrabbed()) << arguments[0];
        XDestroyWindow(m_server.D(), pane);
        XSync(m_server.D(), False);
        EXPECT_EQ(EndStatus(vortel), 0) << arguments[0];
        EXPECT_EQ(vortel.Stderr(), "") << arguments[0];
    }
    // The desktop under it was never drawn on.
    EXPECT_EQ(m_server.Pixels(m_desktop, 0, 0, 1, 1), std::vector<std::uint32_t> { Pattern(0, 0) });
}

TEST_F(HackX11, ASpeedOutsideOneToNineEndsAtOnceWithStatusTwoAndOneLine)
{
    const Window host = DaemonWindow(100, 100, 160, 120);
    const std::vector<std::vector<std::string>> cases = {
        { "-root", "-speed", "12" },
        { "--window-id", Hex(host), "-speed", "0" },
        { "-window-id", Hex(host), "--speed", "10" },
        { "/p", Hex(host), "-speed", "12" },
        { "/p", "env", "--speed", "x" },
    };
    for (const std::vector<std::string>& arguments : cases) {
        Vortel vortel(m_config.Path(), arguments,
            { .env = { { "XSCREENSAVER_WINDOW", Hex(host) } }, .keepStderr = true });
        EXPECT_EQ(EndStatus(vortel), 2) << arguments[0];
        const std::string said = vortel.Stderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("from 1 to 9"), std::string::npos) << said;
    }
    EXPECT_TRUE(m_server.Children(host).empty());
    EXPECT_EQ(m_server.Pixels(host, 0, 0, 1, 1), std::vector<std::uint32_t> { 0x101010 });
    XDestroyWindow(m_server.D(), host);
    XSync(m_server.D(), False);
}

TEST_F(HackX11, AHandleThatCannotBeOneSaysWhyInOneLine)
{
    const Window gone = XCreateSimpleWindow(m_server.D(), m_server.Root(), 0, 0, 50, 50, 0, 0, 0);
    XDestroyWindow(m_server.D(), gone);
    XSync(m_server.D(), False);
    struct Case {
        std::vector<std::string> arguments;
        const char* environment; // XSCREENSAVER_WINDOW; nullptr: unset
        const char* says;
    };
    const Case cases[] = {
        { { "/p" }, nullptr, "/p needs the id of the window" },
        { { "/p", "abc" }, nullptr, "\"abc\" is not a window id" },
        { { "/p", "0" }, nullptr, "\"0\" is not a window id" },
        { { "/p", Hex(gone) }, nullptr, "there is no window " },
        { { "/p", std::to_string(m_server.Root()) }, nullptr, "is the root window" },
        { { "/p", "env" }, nullptr, "XSCREENSAVER_WINDOW, which is not set" },
        { { "/p", "env" }, "junk", "XSCREENSAVER_WINDOW=\"junk\" is not a window id" },
        { { "-root" }, "junk", "XSCREENSAVER_WINDOW=\"junk\" is not a window id" },
        { { "--window-id", "0x" }, nullptr, "\"0x\" is not a window id" },
        { { "-window-id", Hex(gone) }, nullptr, "there is no window " },
    };
    for (const Case& c : cases) {
        Vortel::Options options { .keepStderr = true };
        if (c.environment)
            options.env["XSCREENSAVER_WINDOW"] = c.environment;
        Vortel vortel(m_config.Path(), c.arguments, options);
        EXPECT_EQ(EndStatus(vortel), 2) << c.says;
        const std::string said = vortel.Stderr();
        EXPECT_EQ(said.rfind("vortel: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    // A daemon's window that is gone before it looked: the daemon wants no saver any more.
    for (const char* form : { "-root", "/p env" }) {
        Vortel vortel(m_config.Path(),
            std::string(form) == "-root" ? std::vector<std::string> { "-root" }
                                         : std::vector<std::string> { "/p", "env" },
            { .env = { { "XSCREENSAVER_WINDOW", Hex(gone) } }, .keepStderr = true });
        EXPECT_EQ(EndStatus(vortel), 0) << form;
        EXPECT_EQ(vortel.Stderr(), "") << form;
    }
}

TEST_F(HackX11, HostsThatGoWhileItStartsLeaveNothingOnStderr)
{
    // 200 starts, each against a host of a program of its own that goes at once: the
    // program destroys it, or ends (its connection closes and takes its windows along).
    // A daemon's window (XSCREENSAVER_WINDOW) goes 0 to 9 ms after the start, before
    // vortel has looked or while it starts; a handle on the command line, which must name
    // a window when vortel looks, goes 0 to 4 ms after vortel has put its picture in it,
    // and every other time SIGTERM follows at once.
    const std::vector<std::vector<std::string>> forms
        = { { "-root" }, { "/p", "env" }, { "/p", "ID" }, { "--window-id", "ID" } };
    int said = 0;
    for (int i = 0; i < 200; ++i) {
        const std::vector<std::string>& form = forms[size_t(i) % forms.size()];
        Display* program = XOpenDisplay(nullptr);
        ASSERT_NE(program, nullptr);
        const Window host = XCreateSimpleWindow(
            program, DefaultRootWindow(program), 20, 20, 160, 120, 0, 0, 0x202020);
        XSelectInput(program, host, SubstructureNotifyMask);
        XMapWindow(program, host);
        XSync(program, False);
        std::vector<std::string> arguments = form;
        const bool named = arguments.back() == "ID";
        if (named)
            arguments.back() = Hex(host);
        Vortel vortel(m_config.Path(), arguments,
            { .env = { { "XSCREENSAVER_WINDOW", Hex(host) } }, .keepStderr = true });
        if (named) {
            // Its picture has come in: the host goes now, or a moment later.
            ASSERT_TRUE(WaitFor(
                [&] {
                    XEvent event;
                    while (XPending(program)) {
                        XNextEvent(program, &event);
                        if (event.type == ReparentNotify || event.type == CreateNotify)
                            return true;
                    }
                    return false;
                },
                Patience, std::chrono::milliseconds(1)))
                << arguments[0] << " put nothing in its host";
            Pause((i / 4) % 5);
        } else {
            Pause(i % 10);
        }
        if (i % 2 == 0)
            XDestroyWindow(program, host);
        XCloseDisplay(program);
        // As a daemon's -deactivate does: the window goes, then the saver is told to end.
        if (named && i % 8 < 4)
            kill(vortel.Pid(), SIGTERM);
        const int status = EndStatus(vortel);
        const std::string text = vortel.Stderr();
        EXPECT_EQ(status, 0) << i << " " << arguments[0] << ": " << text;
        if (!text.empty() && ++said <= 5)
            ADD_FAILURE() << "start " << i << " (" << arguments[0] << ") said: " << text;
    }
    EXPECT_EQ(said, 0) << "of 200 starts";
}

} // namespace

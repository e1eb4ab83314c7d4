// The preview mode as other programs meet it: real `vortel /p` processes in host windows
// of a peer program (tests/tools/preview_host), inspected through the server; and vortel
// as the hack of the real XScreenSaver daemon.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"
#include "xscreensaver_daemon.h"

#include <X11/Xatom.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace x11_session;

// How long a preview may take to end once its host is gone or it is told to: it ends at
// once, but on a slow, loaded machine "at once" can take seconds.
constexpr long EndingMs = 20000;

// The test's connection, with what it asks of previews: the desktop under the hosts, and
// the inspector.
class PreviewServer : public Server {
public:
    // A mapped window of "another program" under everything, filled with `pixel(x, y)`.
    Window Desktop(const std::function<std::uint32_t(int, int)>& pixel)
    {
        const Window win = MakePatternWindow(0, 0, Width(), Height(), "Desktop", pixel);
        XLowerWindow(D(), win);
        XSync(D(), False);
        return win;
    }
    // The preview's window: our child of the host, 0 while there is none.
    Window PreviewIn(Window host) const
    {
        for (Window child : Children(host)) {
            if (ClassName(child) == "SCRNSAVE:Vortel")
                return child;
        }
        return 0;
    }
    // The pid on the preview's hidden form (_NET_WM_PID), 0 when there is none.
    pid_t PreviewPid() const
    {
        pid_t pid = 0;
        for (Window win : Children(Root())) {
            const std::vector<long> found = Longs(win, "_NET_WM_PID");
            if (Caption(win) == "Vortel Preview" && found.size() == 1)
                pid = pid_t(found[0]);
        }
        return pid;
    }
};

// The desktop under the hosts: bright, so that nothing of it is black.
std::uint32_t Pattern(int x, int y)
{
    return 0x404040u | std::uint32_t((x * 7) & 0xBF) << 16 | std::uint32_t((y * 5) & 0xBF) << 8
        | std::uint32_t(((x ^ y) * 3) & 0xBF);
}

size_t CountIf(const std::vector<std::uint32_t>& pixels, std::uint32_t value)
{
    return size_t(std::count(pixels.begin(), pixels.end(), value));
}

// One preview_host process with `vortel` in its window, talked to through pipes.
class Peer {
public:
    Peer(const std::string& config, const std::vector<std::string>& options,
        const std::vector<std::string>& vortelArguments)
        : m_process([&] {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            std::vector<std::string> words { PREVIEW_HOST_EXE };
            words.insert(words.end(), options.begin(), options.end());
            words.push_back("--");
            words.push_back(VORTEL_EXE);
            words.insert(words.end(), vortelArguments.begin(), vortelArguments.end());
            Exec(words);
        })
    {
        const std::string first = Line();
        unsigned long id = 0;
        if (std::sscanf(first.c_str(), "host 0x%lx", &id) == 1)
            m_host = Window(id);
    }
    ~Peer()
    {
        m_process.CloseInput(); // the peer kills vortel if it still runs, and ends
        m_process.WaitEnded();
    }
    Window Host() const { return m_host; }
    // Sends a command and waits for its "ok".
    bool Send(const std::string& command)
    {
        if (!m_process.Send(command))
            return false;
        for (std::string answer; !(answer = Line()).empty();) {
            if (answer == "ok")
                return true;
            Remember(answer);
        }
        return false;
    }
    // Waits for vortel to end: its exit status and the milliseconds since "destroy".
    bool WaitEnded(int* status, long* ms)
    {
        while (!m_ended) {
            const std::string line = Line();
            if (line.empty())
                return false;
            Remember(line);
        }
        *status = m_status;
        *ms = m_ms;
        return true;
    }

private:
    // The next line from the peer; empty at its end (or when it says nothing for long).
    std::string Line() { return m_process.NextLine().value_or(""); }
    void Remember(const std::string& line)
    {
        if (std::sscanf(line.c_str(), "ended %d %ld", &m_status, &m_ms) == 2)
            m_ended = true;
    }

    PipedChild m_process;
    Window m_host = 0;
    bool m_ended = false;
    int m_status = -1;
    long m_ms = -1;
};

class PreviewX11 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY"; }
    // The preview window inside the host, once it has drawn something that is not black.
    Window WaitForDrawing(Window host)
    {
        Window preview = 0;
        const bool drawn = WaitFor([&] {
            preview = m_server.PreviewIn(host);
            if (!preview)
                return false;
            const std::vector<std::uint32_t> px = m_server.Pixels(host, 0, 0, 152, 116);
            return !px.empty() && CountIf(px, 0) < px.size() / 2;
        });
        return drawn ? preview : 0;
    }
    // The peer destroys its host; vortel ends with status 0, promptly.
    static void ExpectEndsWithItsHost(Peer& peer, const std::string& what = "")
    {
        ASSERT_TRUE(peer.Send("destroy")) << what;
        int status = -1;
        long ms = -1;
        ASSERT_TRUE(peer.WaitEnded(&status, &ms)) << what;
        EXPECT_EQ(status, 0) << what;
        EXPECT_GE(ms, 0) << what;
        EXPECT_LT(ms, EndingMs) << what;
    }
    PreviewServer m_server;
    ConfigHome m_config;
};

TEST_F(PreviewX11, ItDrawsInTheHostAtItsClientSizeKeepsThatSizeAndEndsWithTheHost)
{
    const Window desktop = m_server.Desktop(Pattern);
    for (const char* handle : { "%d", "%x" }) {
        Peer peer(m_config.Path(), { "--size", "152x116", "--at", "200,150" }, { "/p", handle });
        ASSERT_NE(peer.Host(), 0u) << handle;
        const Window preview = WaitForDrawing(peer.Host());
        ASSERT_NE(preview, 0u) << handle;
        XWindowAttributes a {};
        ASSERT_TRUE(m_server.Attributes(preview, &a));
        EXPECT_EQ(a.x, 0) << handle;
        EXPECT_EQ(a.y, 0) << handle;
        EXPECT_EQ(a.width, 152) << handle;
        EXPECT_EQ(a.height, 116) << handle;
        EXPECT_EQ(a.map_state, IsViewable) << handle;
        // The ground, the lower part, is the desktop scaled down: nothing there is black.
        const std::vector<std::uint32_t> ground = m_server.Pixels(peer.Host(), 0, 100, 152, 16);
        EXPECT_EQ(CountIf(ground, 0), 0u) << handle;
        // Nothing else of the program is to be seen.
        EXPECT_EQ(m_server.CountTopLevel("Vortel Preview"), 1) << handle;
        for (Window w : m_server.Children(m_server.Root())) {
            if (m_server.Caption(w) == "Vortel Preview") {
                XWindowAttributes hidden {};
                ASSERT_TRUE(m_server.Attributes(w, &hidden));
                EXPECT_EQ(hidden.map_state, IsUnmapped) << handle;
            }
        }

        // A larger host keeps the picture at the size it had.
        // Once the host has its new size and the preview has drawn again since (and so has
        // read what came), the preview is as it was.
        ASSERT_TRUE(peer.Send("resize 300 220"));
        const Geometry host = m_server.RootGeometry(peer.Host());
        ASSERT_EQ(host.width, 300) << handle;
        ASSERT_EQ(host.height, 220) << handle;
        ASSERT_TRUE(m_server.WaitChanges(host.x, host.y, 152, 116))
            << handle << ": it stands still";
        ASSERT_TRUE(m_server.Attributes(preview, &a));
        EXPECT_EQ(a.width, 152) << handle;
        EXPECT_EQ(a.height, 116) << handle;

        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer, handle));
        EXPECT_TRUE(WaitFor([&] { return m_server.CountTopLevel("Vortel Preview") == 0; }));
    }
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, AForgedDestructionOfItsHostIsNoEnd)
{
    const Window desktop = m_server.Desktop(Pattern);
    Peer peer(m_config.Path(), { "--size", "152x116", "--at", "200,150" }, { "/p", "%d" });
    ASSERT_NE(peer.Host(), 0u);
    const Window preview = WaitForDrawing(peer.Host());
    ASSERT_NE(preview, 0u);
    // Another client sends the DestroyNotify the server would send for the host, and one
    // for the preview's own window; both live on.
    for (const Window w : { peer.Host(), preview }) {
        XEvent event {};
        event.xdestroywindow.type = DestroyNotify;
        event.xdestroywindow.event = w;
        event.xdestroywindow.window = w;
        XSendEvent(m_server.D(), w, False, StructureNotifyMask, &event);
    }
    XSync(m_server.D(), False);
    // It draws on (and so has read the events) in the window it had.
    const Geometry host = m_server.RootGeometry(peer.Host());
    EXPECT_TRUE(m_server.WaitChanges(host.x, host.y, 152, 116)) << "the preview ended";
    EXPECT_EQ(m_server.PreviewIn(peer.Host()), preview);
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer));
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, TwoPreviewsRunAtOnceEachInItsHost)
{
    const Window desktop = m_server.Desktop(Pattern);
    Peer first(m_config.Path(), { "--at", "50,50" }, { "/p:%d" });
    Peer second(m_config.Path(), { "--at", "400,300" }, { "/p", "%x" });
    ASSERT_NE(first.Host(), 0u);
    ASSERT_NE(second.Host(), 0u);
    ASSERT_NE(WaitForDrawing(first.Host()), 0u);
    ASSERT_NE(WaitForDrawing(second.Host()), 0u);
    EXPECT_TRUE(WaitFor([&] { return m_server.CountTopLevel("Vortel Preview") == 2; }));
    // The first host goes; the second preview goes on.
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(first, "the first"));
    const Window still = m_server.PreviewIn(second.Host());
    EXPECT_NE(still, 0u);
    const std::vector<std::uint32_t> before = m_server.Pixels(second.Host(), 0, 0, 152, 116);
    EXPECT_TRUE(WaitFor([&] { return m_server.Pixels(second.Host(), 0, 0, 152, 116) != before; }))
        << "the second preview stands still";
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(second, "the second"));
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, SigtermEndsItPromptlyAndLeavesTheHost)
{
    const Window desktop = m_server.Desktop(Pattern);
    Peer peer(m_config.Path(), {}, { "/p", "%x" });
    ASSERT_NE(peer.Host(), 0u);
    ASSERT_NE(WaitForDrawing(peer.Host()), 0u);
    const pid_t pid = m_server.PreviewPid();
    ASSERT_GT(pid, 0);
    const auto sent = Clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    long ms = 0;
    ASSERT_TRUE(peer.WaitEnded(&status, &ms));
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(EndingMs));
    EXPECT_EQ(status, 0);
    XWindowAttributes a {};
    EXPECT_TRUE(m_server.Attributes(peer.Host(), &a)) << "the host is the other program's";
    EXPECT_EQ(m_server.PreviewIn(peer.Host()), 0u);
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

// Runs `vortel` with these arguments and waits for it; its exit status, -1 if it did not
// end within the patience.
int RunToEnd(const std::string& config, const std::vector<std::string>& arguments,
    const char* environmentWindow = nullptr)
{
    Vortel::Options options;
    if (environmentWindow)
        options.env["XSCREENSAVER_WINDOW"] = environmentWindow;
    Vortel vortel(config, arguments, options);
    if (!vortel.WaitEnded())
        return -1;
    return vortel.ExitCode() ? *vortel.ExitCode() : 128 + vortel.KilledBy().value_or(0);
}

TEST_F(PreviewX11, ABadHandleEndsAtOnceWithStatusTwoShowingNothing)
{
    // A window that is gone, and one that cannot hold a picture (input only).
    const Window gone = XCreateSimpleWindow(m_server.D(), m_server.Root(), 0, 0, 50, 50, 0, 0, 0);
    XDestroyWindow(m_server.D(), gone);
    XSetWindowAttributes a {};
    const Window inputOnly = XCreateWindow(
        m_server.D(), m_server.Root(), 10, 10, 100, 80, 0, 0, InputOnly, CopyFromParent, 0, &a);
    XMapWindow(m_server.D(), inputOnly);
    XSync(m_server.D(), False);
    struct Case {
        std::vector<std::string> arguments;
        const char* environment;
    };
    const Case cases[] = {
        { { "/p" }, nullptr },
        { { "/p", "abc" }, nullptr },
        { { "/p", "0" }, nullptr },
        { { "/p", "99999999999" }, nullptr },
        { { "/p", std::to_string(gone) }, nullptr },
        { { "/p", std::to_string(m_server.Root()) }, nullptr },
        { { "/p", std::to_string(inputOnly) }, nullptr },
        { { "/p", "env" }, nullptr },
        { { "/p", "env" }, "not-a-window" },
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(RunToEnd(m_config.Path(), c.arguments, c.environment), 2) << c.arguments.back();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << c.arguments.back();
    }
    EXPECT_TRUE(m_server.Children(inputOnly).empty());
    EXPECT_EQ(m_server.CountTopLevel("Vortel Preview"), 0);
    XDestroyWindow(m_server.D(), inputOnly);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, TheDaemonsScreenshotOnTheHostIsTheLandscape)
{
    // The screen shows the pattern, the host's screenshot a plain colour: the ground of the
    // full-screen preview is that colour.
    const Window desktop = m_server.Desktop(Pattern);
    constexpr std::uint32_t Shot = 0x3366CC;
    Peer peer(m_config.Path(), { "--size", "screen", "--screenshot", "3366CC" }, { "/p", "env" });
    ASSERT_NE(peer.Host(), 0u);
    const int h = m_server.Height();
    const int w = m_server.Width();
    std::vector<std::uint32_t> ground;
    EXPECT_TRUE(WaitFor([&] {
        ground = m_server.Pixels(peer.Host(), 0, h - 40, w, 40);
        return m_server.PreviewIn(peer.Host()) != 0 && CountIf(ground, Shot) == ground.size();
    })) << CountIf(ground, Shot)
        << " of " << ground.size();
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer));
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, AFullScreenHostNotYetShownGetsTheDesktopAsItWas)
{
    const Window desktop = m_server.Desktop(Pattern);
    // The moment the preview is inside, before it takes its picture of the screen, the
    // daemon shows its (black) window over everything.
    Peer peer(m_config.Path(), { "--size", "screen", "--map-on-reparent" }, { "/p", "%x" });
    ASSERT_NE(peer.Host(), 0u);
    ASSERT_TRUE(WaitFor([&] { return m_server.PreviewIn(peer.Host()) != 0; }));
    const int h = m_server.Height();
    const int w = m_server.Width();
    std::vector<std::uint32_t> ground;
    EXPECT_TRUE(WaitFor([&] {
        ground = m_server.Pixels(m_server.Root(), 0, h - 40, w, 40);
        size_t same = 0;
        for (int j = 0; j < 40; ++j) {
            for (int i = 0; i < w; ++i)
                same += ground[size_t(j) * size_t(w) + size_t(i)] == Pattern(i, h - 40 + j);
        }
        return same == ground.size();
    }));
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer));
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

// ---- The wallpaper where the host shows one colour ----------------------------------------

// A wallpaper unlike the desktop's pattern, bright everywhere.
std::uint32_t Wallpaper(int x, int y)
{
    return 0x303030u | std::uint32_t((y * 3) & 0xCF) << 16
        | std::uint32_t(((x + y) * 2) & 0xCF) << 8 | std::uint32_t((x * 5) & 0xCF);
}

// The root carries no wallpaper before the test nor after it (the server outlives tests).
class WallpaperX11 : public PreviewX11 {
protected:
    void SetUp() override
    {
        PreviewX11::SetUp();
        m_server.ClearWallpaper();
    }
    void TearDown() override
    {
        m_server.ClearWallpaper();
        for (Pixmap p : m_pixmaps)
            XFreePixmap(m_server.D(), p);
        XSync(m_server.D(), False);
    }
    Pixmap MakePixmap(int w, int h, std::uint32_t (*pixel)(int, int), int depth = 24)
    {
        m_pixmaps.push_back(m_server.MakePixmap(w, h, pixel, depth));
        return m_pixmaps.back();
    }
    // Once the full-screen preview in `host` draws its clouds: whether its lower 40 rows are
    // `expected(x, y)` everywhere (the first differing pixel in `why` when not).
    bool GroundIs(
        Window host, const std::function<std::uint32_t(int, int)>& expected, std::string* why)
    {
        const int w = m_server.Width(), h = m_server.Height();
        if (!WaitFor([&] {
                const std::vector<std::uint32_t> sky = m_server.Pixels(host, 0, 0, w, 60);
                return m_server.PreviewIn(host) != 0 && !sky.empty()
                    && sky.size() - CountIf(sky, 0) > sky.size() / 4;
            })) {
            *why = "no clouds";
            return false;
        }
        std::vector<std::uint32_t> ground;
        const bool same = WaitFor([&] {
            ground = m_server.Pixels(host, 0, h - 40, w, 40);
            for (size_t k = 0; k < ground.size(); ++k) {
                if ((ground[k] & 0xFFFFFF) != expected(int(k) % w, h - 40 + int(k) / w))
                    return false;
            }
            return !ground.empty();
        });
        for (size_t k = 0; !same && k < ground.size(); ++k) {
            const int x = int(k) % w, y = h - 40 + int(k) / w;
            if ((ground[k] & 0xFFFFFF) != expected(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %06x, not %06x", x, y,
                    unsigned(ground[k] & 0xFFFFFF), unsigned(expected(x, y)));
                *why = text;
                break;
            }
        }
        return same;
    }
    std::vector<Pixmap> m_pixmaps;
};

std::uint32_t Black(int, int) { return 0; }

TEST_F(WallpaperX11, ABlankHostWithoutAPictureGetsTheRootsWallpaperAtItsSize)
{
    // A desktop under the daemon's black window, and a wallpaper on the root: the ground is
    // the wallpaper, from either property, also one smaller than the screen (repeated from
    // the root's origin, as the root shows it), and where the first property names nothing
    // usable, from the second.
    const Window desktop = m_server.Desktop(Pattern);
    const int w = m_server.Width(), h = m_server.Height();
    const long full = long(MakePixmap(w, h, Wallpaper));
    const long tile = long(MakePixmap(100, 70, Wallpaper));
    struct Case {
        const char* what;
        std::vector<long> root, esetroot; // empty: not set
        std::function<std::uint32_t(int, int)> expected;
    };
    const Case cases[] = {
        { "_XROOTPMAP_ID", { full }, {}, Wallpaper },
        { "ESETROOT_PMAP_ID", {}, { full }, Wallpaper },
        { "a small one", { tile }, {}, [](int x, int y) { return Wallpaper(x % 100, y % 70); } },
        { "a gone one first", { 0x7FFFFFF }, { full }, Wallpaper },
    };
    for (const Case& c : cases) {
        m_server.ClearWallpaper();
        if (!c.root.empty())
            m_server.SetRootProperty("_XROOTPMAP_ID", XA_PIXMAP, 32, c.root);
        if (!c.esetroot.empty())
            m_server.SetRootProperty("ESETROOT_PMAP_ID", XA_PIXMAP, 32, c.esetroot);
        Peer peer(m_config.Path(), { "--size", "screen" }, { "/p", "env" });
        ASSERT_NE(peer.Host(), 0u) << c.what;
        std::string why;
        EXPECT_TRUE(GroundIs(peer.Host(), c.expected, &why)) << c.what << ": " << why;
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer, c.what));
    }
    // A small host, as a settings dialog's preview, blank at its start: the wallpaper scaled
    // down to its size (one colour here, so every pixel of its ground is that colour), not
    // the screen around it.
    m_server.ClearWallpaper();
    constexpr std::uint32_t Plain = 0x3366CC;
    m_server.SetRootProperty(
        "_XROOTPMAP_ID", XA_PIXMAP, 32, { long(MakePixmap(w, h, [](int, int) { return Plain; })) });
    Peer small(m_config.Path(), { "--size", "152x116", "--at", "200,150" }, { "/p", "%x" });
    ASSERT_NE(small.Host(), 0u);
    std::vector<std::uint32_t> ground;
    EXPECT_TRUE(WaitFor([&] {
        ground = m_server.Pixels(small.Host(), 0, 100, 152, 16);
        return m_server.PreviewIn(small.Host()) != 0 && !ground.empty()
            && CountIf(ground, Plain) == ground.size();
    })) << CountIf(ground, Plain)
        << " of " << ground.size();
    ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(small, "a small host"));
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(WallpaperX11, WhatOtherClientsNameThatIsNoWallpaperLeavesTheBlankHostTheLandscape)
{
    // Properties of another type, format or length, pixmaps that are gone or of another
    // depth, a window: none is read as a picture; the preview runs over its black host and
    // ends with it as ever.
    const Window desktop = m_server.Desktop(Pattern);
    const long wrongDepth = long(MakePixmap(64, 64, Wallpaper, 1));
    const Pixmap freed = m_server.MakePixmap(64, 64, Wallpaper);
    XFreePixmap(m_server.D(), freed);
    const long full = long(MakePixmap(m_server.Width(), m_server.Height(), Wallpaper));
    struct Case {
        const char* what;
        Atom type;
        int format;
        std::vector<long> items;
    };
    const Case cases[] = {
        { "no items", XA_PIXMAP, 32, {} },
        { "a CARDINAL", XA_CARDINAL, 32, { full } },
        { "bytes", XA_PIXMAP, 8, { 1, 2, 3, 4 } },
        { "a gone pixmap", XA_PIXMAP, 32, { long(freed) } },
        { "no pixmap", XA_PIXMAP, 32, { 0 } },
        { "depth 1", XA_PIXMAP, 32, { wrongDepth } },
    };
    for (const Case& c : cases) {
        m_server.ClearWallpaper();
        for (const char* property : { "_XROOTPMAP_ID", "ESETROOT_PMAP_ID" })
            m_server.SetRootProperty(property, c.type, c.format, c.items);
        Peer peer(m_config.Path(), { "--size", "screen" }, { "/p", "env" });
        ASSERT_NE(peer.Host(), 0u) << c.what;
        std::string why;
        EXPECT_TRUE(GroundIs(peer.Host(), Black, &why)) << c.what << ": " << why;
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer, c.what));
    }
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(WallpaperX11, APictureOfTheDesktopGoesBeforeTheWallpaper)
{
    // The daemon's screenshot, and a full-screen host not shown yet over a desktop that is
    // not blank: both are the desktop, and the wallpaper stays unused.
    const Window desktop = m_server.Desktop(Pattern);
    m_server.SetRootProperty("_XROOTPMAP_ID", XA_PIXMAP, 32,
        { long(MakePixmap(m_server.Width(), m_server.Height(), Wallpaper)) });
    {
        Peer peer(
            m_config.Path(), { "--size", "screen", "--screenshot", "3366CC" }, { "/p", "env" });
        ASSERT_NE(peer.Host(), 0u);
        std::string why;
        EXPECT_TRUE(GroundIs(
            peer.Host(), [](int, int) { return 0x3366CCu; }, &why))
            << why;
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer, "screenshot"));
    }
    // The desktop shows itself again where the first host was (it keeps no copy of it).
    m_server.Paint(desktop, m_server.Width(), m_server.Height(), Pattern);
    {
        Peer peer(m_config.Path(), { "--size", "screen", "--map-on-reparent" }, { "/p", "env" });
        ASSERT_NE(peer.Host(), 0u);
        std::string why;
        EXPECT_TRUE(GroundIs(peer.Host(), Pattern, &why)) << why;
        ASSERT_NO_FATAL_FAILURE(ExpectEndsWithItsHost(peer, "not shown yet"));
    }
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

// ---- XScreenSaver ---------------------------------------------------------------------

TEST_F(PreviewX11, AsXScreenSaversHackItDrawsTheDesktopInTheDaemonsWindowAndEndsAtDeactivate)
{
    // Orphans come to this process: the hack, once the daemon's helper that ran it is gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const Window desktop = m_server.Desktop(Pattern);
    Daemon daemon("/p env");
    ASSERT_TRUE(daemon.HackRunnable()) << "the program's copy cannot be run by user 65534";
    ASSERT_TRUE(WaitFor([&] {
        return !daemon.Running() || Command({ "xscreensaver-command", "-time" });
    }));
    ASSERT_TRUE(daemon.Running()) << daemon.Log();
    ASSERT_TRUE(Command({ "xscreensaver-command", "-activate" })) << daemon.Log();

    // The daemon's window, with the preview inside at its full size, showing the desktop
    // from the daemon's screenshot under the clouds.
    Window host = 0, preview = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (Window w : m_server.Children(m_server.Root())) {
            if (m_server.ClassName(w) == "XScreenSaver" && (preview = m_server.PreviewIn(w)))
                return (host = w) != 0;
        }
        return false;
    })) << daemon.Log();
    XWindowAttributes a {};
    ASSERT_TRUE(m_server.Attributes(preview, &a));
    EXPECT_EQ(a.width, m_server.Width());
    EXPECT_EQ(a.height, m_server.Height());
    const int w = m_server.Width(), h = m_server.Height();
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::uint32_t> ground = m_server.Pixels(host, 0, h - 40, w, 40);
        for (int j = 0; j < 40; ++j) {
            for (int i = 0; i < w; ++i) {
                if (ground.empty()
                    || ground[size_t(j) * size_t(w) + size_t(i)] != Pattern(i, h - 40 + j))
                    return false;
            }
        }
        return true;
    })) << "the ground is not the desktop";
    const std::vector<std::uint32_t> sky = m_server.Pixels(host, 0, 0, w, 60);
    EXPECT_GT(sky.size() - CountIf(sky, 0), sky.size() / 4) << "no clouds";

    // Its pid, from the hidden form's window.
    const pid_t hack = m_server.PreviewPid();
    ASSERT_GT(hack, 0);
    ASSERT_NE(ProcessState(hack), 0);

    ASSERT_TRUE(Command({ "xscreensaver-command", "-deactivate" }));
    // The wait's patience is the bound on how soon it ends.
    EXPECT_TRUE(WaitFor([&] {
        const char state = ProcessState(hack);
        return state == 0 || state == 'Z';
    })) << "the hack still runs after -deactivate\n"
        << daemon.Log();
    waitpid(hack, nullptr, WNOHANG);
    // The daemon destroyed its window before it ended the hack: nothing to speak of.
    EXPECT_EQ(daemon.HackLines(), std::vector<std::string> {}) << daemon.Log();
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, AsXScreenSaversHackInItsOwnFormItDrawsStraightIntoTheDaemonsWindow)
{
    // The programs: line as installed: the hack's own switch, with the daemon's window
    // taken from XSCREENSAVER_WINDOW, drawn into with no window of the program's own.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const Window desktop = m_server.Desktop(Pattern);
    Daemon daemon("-root");
    ASSERT_TRUE(daemon.HackRunnable()) << "the program's copy cannot be run by user 65534";
    ASSERT_TRUE(WaitFor([&] {
        return !daemon.Running() || Command({ "xscreensaver-command", "-time" });
    }));
    ASSERT_TRUE(daemon.Running()) << daemon.Log();
    ASSERT_TRUE(Command({ "xscreensaver-command", "-activate" })) << daemon.Log();

    pid_t hack = 0;
    ASSERT_TRUE(WaitFor([&] { return (hack = daemon.HackPid()) != 0; })) << daemon.Log();
    Window host = 0;
    const int w = m_server.Width(), h = m_server.Height();
    // The daemon's window shows the desktop from its screenshot as the ground.
    EXPECT_TRUE(WaitFor([&] {
        for (Window win : m_server.Children(m_server.Root())) {
            if (m_server.ClassName(win) == "XScreenSaver" && m_server.Viewable(win))
                host = win;
        }
        if (!host)
            return false;
        const std::vector<std::uint32_t> ground = m_server.Pixels(host, 0, h - 40, w, 40);
        for (int j = 0; j < 40; ++j) {
            for (int i = 0; i < w; ++i) {
                if (ground.empty()
                    || ground[size_t(j) * size_t(w) + size_t(i)] != Pattern(i, h - 40 + j))
                    return false;
            }
        }
        return true;
    })) << "the ground is not the desktop\n"
        << daemon.Log();
    ASSERT_NE(host, 0u);
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::uint32_t> sky = m_server.Pixels(host, 0, 0, w, 60);
        return sky.size() - CountIf(sky, 0) > sky.size() / 4;
    })) << "no clouds";
    // Nothing of the program's own: no window in the daemon's, none anywhere.
    EXPECT_EQ(m_server.PreviewIn(host), 0u);
    EXPECT_TRUE(m_server.OurWindows().empty());

    ASSERT_TRUE(Command({ "xscreensaver-command", "-deactivate" }));
    EXPECT_TRUE(WaitFor([&] {
        const char state = ProcessState(hack);
        return state == 0 || state == 'Z';
    })) << "the hack still runs after -deactivate\n"
        << daemon.Log();
    waitpid(hack, nullptr, WNOHANG);
    EXPECT_EQ(daemon.HackLines(), std::vector<std::string> {}) << daemon.Log();
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

} // namespace

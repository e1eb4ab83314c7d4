// The full-screen saver as a user meets it: real `vortel /s` processes on the test's X
// server, driven with XTest and inspected through the server (window tree, pixels, the
// server's own screen saver).
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
// clang-format on

#include "platform/names.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto Patience = std::chrono::seconds(20);

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `done` until it holds or `Patience` has passed.
bool WaitFor(const std::function<bool()>& done,
    std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto end = Clock::now() + Patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

// A private settings store for the started programs: the slowest draw speed, so the
// animation leaves the lower screen alone for a long while.
class ConfigHome {
public:
    ConfigHome()
    {
        char pattern[] = "/tmp/vortel-x11-XXXXXX";
        m_path = mkdtemp(pattern);
        std::filesystem::create_directories(m_path + "/vortel");
        std::ofstream file(m_path + "/vortel/registry.reg");
        file << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
                "\"Speed\"=\"1\"\n";
    }
    ~ConfigHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// One started `vortel` process.
class Vortel {
public:
    Vortel(const std::string& config, const std::string& argument)
    {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            // What the test's starter ignored (SIGINT in a background job) would stay so.
            for (int signal : { SIGTERM, SIGINT, SIGHUP })
                std::signal(signal, SIG_DFL);
            execl(VORTEL_EXE, VORTEL_EXE, argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Vortel()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    // True once the process has ended (its status is then kept).
    bool Ended()
    {
        if (m_status)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return m_status.has_value();
    }
    bool WaitEnded()
    {
        return WaitFor([this] { return Ended(); });
    }
    // Ended by returning 0 from main, not by a signal.
    bool EndedCleanly() const
    {
        return m_status && WIFEXITED(*m_status) && WEXITSTATUS(*m_status) == 0;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Windows come and go while the inspector walks the tree (the server's own saver window
// among them): an error for a window that has just gone is no failure of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The test's own connection: the "other programs" and the inspector.
class Server {
public:
    Server()
    {
        XSetErrorHandler(IgnoreXError);
        for (int attempt = 0; attempt < 20 && !m_display; ++attempt) {
            if (attempt)
                Pause(50);
            m_display = XOpenDisplay(nullptr);
        }
    }
    ~Server()
    {
        if (!m_display)
            return;
        // The server's own saver back to what the tests found: off.
        XSetScreenSaver(m_display, 0, 0, DefaultBlanking, DefaultExposures);
        XForceScreenSaver(m_display, ScreenSaverReset);
        XCloseDisplay(m_display);
    }
    Display* D() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }
    int Width() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }
    int Height() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }

    std::string Caption(Window w) const
    {
        std::string caption;
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            caption = name;
            XFree(name);
        }
        return caption;
    }

    // Every window under the root with this caption, top-level first.
    std::vector<Window> FindByCaption(const std::string& caption) const
    {
        std::vector<Window> found;
        std::vector<Window> pending { Root() };
        while (!pending.empty()) {
            const Window w = pending.back();
            pending.pop_back();
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, w, &root, &parent, &children, &count))
                continue;
            for (unsigned i = 0; i < count; ++i) {
                if (Caption(children[i]) == caption)
                    found.push_back(children[i]);
                pending.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        return found;
    }

    bool Viewable(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }

    // The viewable saver window, or 0.
    Window ViewableSaver() const
    {
        for (Window w : FindByCaption(names::kSaverCaption)) {
            if (Viewable(w))
                return w;
        }
        return 0;
    }

    Window WaitForSaver() const
    {
        Window saver = 0;
        WaitFor([&] { return (saver = ViewableSaver()) != 0; }, std::chrono::milliseconds(2));
        return saver;
    }

    // A mapped override-redirect window of "another program", filled with `pixel(x, y)`.
    Window MakePatternWindow(int x, int y, int w, int h, const std::string& caption,
        const std::function<std::uint32_t(int, int)>& pixel)
    {
        XSetWindowAttributes a {};
        a.override_redirect = True;
        a.background_pixmap = None;
        const Window win = XCreateWindow(m_display, Root(), x, y, unsigned(w), unsigned(h), 0, 24,
            InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        XStoreName(m_display, win, caption.c_str());
        XMapRaised(m_display, win);
        XSync(m_display, False);
        Paint(win, w, h, pixel);
        return win;
    }

    void Paint(Window win, int w, int h, const std::function<std::uint32_t(int, int)>& pixel)
    {
        XImage* image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)),
            24, ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
        image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(h)));
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i)
                XPutPixel(image, i, j, pixel(i, j));
        }
        const GC gc = XCreateGC(m_display, win, 0, nullptr);
        XPutImage(m_display, win, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
        XFreeGC(m_display, gc);
        XDestroyImage(image);
        XSync(m_display, False);
    }

    // The screen's rows from `top` down, XRGB.
    std::vector<std::uint32_t> Grab(int top) const
    {
        const int w = Width();
        const int h = Height() - top;
        std::vector<std::uint32_t> pixels(size_t(w) * size_t(h));
        XImage* image
            = XGetImage(m_display, Root(), 0, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image)
            return {};
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i)
                pixels[size_t(j) * size_t(w) + size_t(i)]
                    = std::uint32_t(XGetPixel(image, i, j)) & 0xFFFFFF;
        }
        XDestroyImage(image);
        return pixels;
    }

    // The server's own saver starts after one idle second from now on.
    void ServerSaverAfterOneSecond()
    {
        XSetScreenSaver(m_display, 1, 0, DontPreferBlanking, AllowExposures);
        XForceScreenSaver(m_display, ScreenSaverReset);
        XSync(m_display, False);
    }
    bool ServerSaverOn() const
    {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        const bool on
            = XScreenSaverQueryInfo(m_display, Root(), info) && info->state == ScreenSaverOn;
        XFree(info);
        return on;
    }

    void MovePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    void Click(unsigned button)
    {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XSync(m_display, False);
    }
    void PressKey(KeySym key)
    {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    Window TopWindow() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window top = 0;
        if (XQueryTree(m_display, Root(), &root, &parent, &children, &count) && count > 0) {
            for (unsigned i = count; i-- > 0;) {
                if (Viewable(children[i])) {
                    top = children[i];
                    break;
                }
            }
        }
        if (children)
            XFree(children);
        return top;
    }

private:
    Display* m_display = nullptr;
};

class SaverX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        // No window of an earlier test may still be there.
        ASSERT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kSaverCaption).empty(); }));
        m_server.MovePointer(m_server.Width() / 2, m_server.Height() / 2);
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
    const std::vector<std::uint32_t> before = m_server.Grab(h / 3);
    ASSERT_EQ(before.size(), size_t(w) * size_t(h - h / 3));
    ASSERT_EQ(before[0], Pattern(0, h / 3));

    Vortel saver(m_config.Path(), "/s");
    const Window window = m_server.WaitForSaver();
    ASSERT_NE(window, 0u);
    // At once: the clouds pile up in the upper part; the lower two thirds are the desktop.
    const std::vector<std::uint32_t> shown = m_server.Grab(h / 3);
    XWindowAttributes a {};
    ASSERT_TRUE(XGetWindowAttributes(m_server.D(), window, &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    EXPECT_EQ(a.border_width, 0);
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(m_server.TopWindow(), window);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        differing += shown[i] != before[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << shown.size() << " pixels";
    // Right at the map the server may still show what lay under the new window; a moment
    // later the window shows its own picture, and the funnel is still far from the ground.
    Pause(200);
    const int ground = 2 * h / 3;
    const std::vector<std::uint32_t> later = m_server.Grab(ground);
    differing = 0;
    for (size_t i = 0; i < later.size(); ++i)
        differing += later[i] != before[i + size_t(ground - h / 3) * size_t(w)] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << later.size() << " pixels";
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
    const std::vector<std::uint32_t> before = m_server.Grab(ground);
    const std::vector<std::uint32_t> sky = m_server.Grab(0);
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(m_server.WaitForSaver(), 0u);
    // Once the animation has taken its own picture of the screen (the clouds come after
    // it), a window of another program pops up over the ground and goes again.
    const size_t skyPixels = size_t(w) * 40;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::uint32_t> top = m_server.Grab(0);
        return !std::equal(top.begin(), top.begin() + skyPixels, sky.begin());
    }));
    const Window popup = m_server.MakePatternWindow(
        0, ground, w, h - ground, "Popup", [](int, int) { return 0xFF00FFu; });
    Pause(50);
    XDestroyWindow(m_server.D(), popup);
    XSync(m_server.D(), False);
    // The funnel is still far from the ground: there the saver shows the desktop again.
    Pause(150);
    const std::vector<std::uint32_t> later = m_server.Grab(ground);
    size_t differing = 0;
    for (size_t i = 0; i < later.size(); ++i)
        differing += later[i] != before[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << later.size() << " pixels";
    EXPECT_FALSE(saver.Ended());
    kill(saver.Pid(), SIGTERM);
    EXPECT_TRUE(saver.WaitEnded());
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(SaverX11, ThreeMovesKeepItAndTheFourthEndsIt)
{
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(m_server.WaitForSaver(), 0u);
    for (int i = 1; i <= 3; ++i) {
        m_server.MovePointer(100 + 40 * i, 200 + 10 * i);
        Pause(150);
    }
    // Nothing should end it now; give it time to (wrongly) do so.
    Pause(700);
    EXPECT_FALSE(saver.Ended());
    EXPECT_NE(m_server.ViewableSaver(), 0u);
    m_server.MovePointer(400, 400);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
    EXPECT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty());
}

TEST_F(SaverX11, AMouseButtonEndsIt)
{
    for (unsigned button : { 1u, 3u }) {
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(m_server.WaitForSaver(), 0u);
        m_server.Click(button);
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
        ASSERT_NE(m_server.WaitForSaver(), 0u) << XKeysymToString(key);
        m_server.PressKey(key);
        ASSERT_TRUE(saver.WaitEnded()) << XKeysymToString(key);
        EXPECT_TRUE(saver.EndedCleanly()) << XKeysymToString(key);
    }
}

TEST_F(SaverX11, TheServersSaverStaysOffWhileItRunsAndComesBackAfter)
{
    m_server.ServerSaverAfterOneSecond();
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(m_server.WaitForSaver(), 0u);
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
    const Window window = m_server.WaitForSaver();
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
    ASSERT_NE(m_server.WaitForSaver(), 0u);
    Pause(1500);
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
        ASSERT_NE(m_server.WaitForSaver(), 0u) << signal;
        kill(saver.Pid(), signal);
        ASSERT_TRUE(saver.WaitEnded()) << signal;
        EXPECT_TRUE(saver.EndedCleanly()) << signal;
        EXPECT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty()) << signal;
    }
}

TEST_F(SaverX11, ASecondFullScreenStartEndsAtOnce)
{
    Vortel first(m_config.Path(), "/s");
    const Window window = m_server.WaitForSaver();
    ASSERT_NE(window, 0u);
    Vortel second(m_config.Path(), "/S");
    ASSERT_TRUE(second.WaitEnded());
    EXPECT_TRUE(second.EndedCleanly());
    EXPECT_EQ(m_server.FindByCaption(names::kSaverCaption), std::vector<Window>({ window }));
    EXPECT_FALSE(first.Ended());
    m_server.Click(1);
    EXPECT_TRUE(first.WaitEnded());
}

TEST_F(SaverX11, AnOpenConfigurationDialogIsRaisedInsteadOfASaver)
{
    const Window dialog
        = m_server.MakePatternWindow(100, 100, 200, 150, names::kConfigureCaption, Pattern);
    const Window cover = m_server.MakePatternWindow(50, 50, 400, 400, "Cover", Pattern);
    ASSERT_EQ(m_server.TopWindow(), cover);
    Vortel saver(m_config.Path(), "/s");
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_TRUE(saver.EndedCleanly());
    EXPECT_TRUE(m_server.FindByCaption(names::kSaverCaption).empty());
    EXPECT_EQ(m_server.TopWindow(), dialog);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_server.D(), &focus, &revert);
    EXPECT_EQ(focus, dialog);
    XDestroyWindow(m_server.D(), cover);
    XDestroyWindow(m_server.D(), dialog);
    XSync(m_server.D(), False);
}

TEST_F(SaverX11, WithoutADisplayItSaysSoAndEndsWithStatusOne)
{
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", ":9999", 1);
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        dup2(errors[1], 2);
        close(errors[0]);
        execl(VORTEL_EXE, VORTEL_EXE, "/s", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errors[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    close(errors[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_NE(said.find(":9999"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// On a high-DPI desktop (Xft.dpi in the resource database) the saver still shows the whole
// desktop: a pixel is a whole number of twips, so nothing is lost to rounding.
TEST_F(SaverX11, AtHighDpiTheWholeDesktopIsShown)
{
    Display* d = m_server.D();
    const int w = m_server.Width();
    const int h = m_server.Height();
    const Window desktop = m_server.MakePatternWindow(0, 0, w, h, "Desktop", Pattern);
    const std::vector<std::uint32_t> before = m_server.Grab(h / 3);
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
        ASSERT_NE(m_server.WaitForSaver(), 0u);
        // Once the window shows its own picture, the lowest third (below the clouds and the
        // funnel) is the desktop, to the last row and column.
        Pause(200);
        const int ground = 2 * h / 3;
        const std::vector<std::uint32_t> shown = m_server.Grab(ground);
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            differing += shown[i] != before[i + size_t(ground - h / 3) * size_t(w)] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "of " << shown.size() << " pixels";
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

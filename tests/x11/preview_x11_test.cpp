// The preview mode as other programs meet it: real `vortel /p` processes in host windows
// of a peer program (tests/tools/preview_host), inspected through the server; and vortel
// as the hack of the real XScreenSaver daemon.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto Patience = std::chrono::seconds(20);
// How long a preview may take to end once its host is gone or it is told to: it ends at
// once, but on a slow, loaded machine "at once" can take seconds.
constexpr long EndingMs = 20000;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::function<bool()>& done)
{
    const auto end = Clock::now() + Patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        Pause(5);
    }
    return done();
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A private folder with a settings store at the slowest speed, so the lower part of the
// picture stays the captured desktop for a long while.
class ConfigHome {
public:
    ConfigHome()
    {
        char pattern[] = "/tmp/vortel-preview-XXXXXX";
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

// The test's own connection: the desktop under the hosts, and the inspector.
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
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* D() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }
    int Width() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }
    int Height() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }

    std::vector<Window> Children(Window w) const
    {
        std::vector<Window> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, w, &root, &parent, &children, &count) && children) {
            found.assign(children, children + count);
            XFree(children);
        }
        return found;
    }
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
    std::string ClassName(Window w) const
    {
        XClassHint hint {};
        std::string name;
        if (XGetClassHint(m_display, w, &hint)) {
            name = hint.res_class ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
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
    int CountCaptioned(const std::string& caption) const
    {
        int count = 0;
        for (Window w : Children(Root()))
            count += Caption(w) == caption ? 1 : 0;
        return count;
    }
    bool Geometry(Window w, XWindowAttributes* a) const
    {
        return XGetWindowAttributes(m_display, w, a) != 0;
    }

    // A mapped window of "another program" under everything, filled with `pixel(x, y)`.
    Window Desktop(const std::function<std::uint32_t(int, int)>& pixel)
    {
        XSetWindowAttributes a {};
        a.override_redirect = True;
        const Window win = XCreateWindow(m_display, Root(), 0, 0, unsigned(Width()),
            unsigned(Height()), 0, 24, InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        XMapWindow(m_display, win);
        XLowerWindow(m_display, win);
        XSync(m_display, False);
        XImage* image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)),
            24, ZPixmap, 0, nullptr, unsigned(Width()), unsigned(Height()), 32, 0);
        image->data
            = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(Height())));
        for (int j = 0; j < Height(); ++j) {
            for (int i = 0; i < Width(); ++i)
                XPutPixel(image, i, j, pixel(i, j));
        }
        const GC gc = XCreateGC(m_display, win, 0, nullptr);
        XPutImage(m_display, win, gc, image, 0, 0, 0, 0, unsigned(Width()), unsigned(Height()));
        XFreeGC(m_display, gc);
        XDestroyImage(image);
        XSync(m_display, False);
        return win;
    }

    // The pixels of a window's rectangle, XRGB; empty when it cannot be read.
    std::vector<std::uint32_t> Pixels(Window w, int x, int y, int width, int height) const
    {
        XImage* image
            = XGetImage(m_display, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        std::vector<std::uint32_t> pixels;
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i)
                pixels.push_back(std::uint32_t(XGetPixel(image, i, j)) & 0xFFFFFF);
        }
        XDestroyImage(image);
        return pixels;
    }

private:
    Display* m_display = nullptr;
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
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            std::vector<std::string> words { PREVIEW_HOST_EXE };
            words.insert(words.end(), options.begin(), options.end());
            words.push_back("--");
            words.push_back(VORTEL_EXE);
            words.insert(words.end(), vortelArguments.begin(), vortelArguments.end());
            std::vector<char*> args;
            for (std::string& word : words)
                args.push_back(word.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = fdopen(out[0], "r");
        const std::string first = Line();
        unsigned long id = 0;
        if (std::sscanf(first.c_str(), "host 0x%lx", &id) == 1)
            m_host = Window(id);
    }
    ~Peer()
    {
        if (m_in >= 0)
            close(m_in); // the peer kills vortel if it still runs, and ends
        if (m_out)
            fclose(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    Window Host() const { return m_host; }
    // Sends a command and waits for its "ok".
    bool Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (write(m_in, line.data(), line.size()) != ssize_t(line.size()))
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
    // The next line from the peer; empty at its end.
    std::string Line()
    {
        char buffer[256];
        if (!m_out || !std::fgets(buffer, sizeof buffer, m_out))
            return {};
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    void Remember(const std::string& line)
    {
        if (std::sscanf(line.c_str(), "ended %d %ld", &m_status, &m_ms) == 2)
            m_ended = true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
    Window m_host = 0;
    bool m_ended = false;
    int m_status = -1;
    long m_ms = -1;
};

// The pid on the preview's hidden form (_NET_WM_PID), 0 when there is none.
pid_t PreviewPid(const Server& server)
{
    pid_t pid = 0;
    for (Window win : server.Children(server.Root())) {
        if (server.Caption(win) != "Vortel Preview")
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(server.D(), win, XInternAtom(server.D(), "_NET_WM_PID", False), 0, 1,
                False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1)
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
    }
    return pid;
}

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
    Server m_server;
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
        ASSERT_TRUE(m_server.Geometry(preview, &a));
        EXPECT_EQ(a.x, 0) << handle;
        EXPECT_EQ(a.y, 0) << handle;
        EXPECT_EQ(a.width, 152) << handle;
        EXPECT_EQ(a.height, 116) << handle;
        EXPECT_EQ(a.map_state, IsViewable) << handle;
        // The ground, the lower part, is the desktop scaled down: nothing there is black.
        const std::vector<std::uint32_t> ground = m_server.Pixels(peer.Host(), 0, 100, 152, 16);
        EXPECT_EQ(CountIf(ground, 0), 0u) << handle;
        // Nothing else of the program is to be seen.
        EXPECT_EQ(m_server.CountCaptioned("Vortel Preview"), 1) << handle;
        for (Window w : m_server.Children(m_server.Root())) {
            if (m_server.Caption(w) == "Vortel Preview") {
                XWindowAttributes hidden {};
                ASSERT_TRUE(m_server.Geometry(w, &hidden));
                EXPECT_EQ(hidden.map_state, IsUnmapped) << handle;
            }
        }

        // A larger host keeps the picture at the size it had.
        ASSERT_TRUE(peer.Send("resize 300 220"));
        Pause(500);
        ASSERT_TRUE(m_server.Geometry(preview, &a));
        EXPECT_EQ(a.width, 152) << handle;
        EXPECT_EQ(a.height, 116) << handle;

        ASSERT_TRUE(peer.Send("destroy"));
        int status = -1;
        long ms = -1;
        ASSERT_TRUE(peer.WaitEnded(&status, &ms)) << handle;
        EXPECT_EQ(status, 0) << handle;
        EXPECT_GE(ms, 0) << handle;
        EXPECT_LT(ms, EndingMs) << handle;
        EXPECT_TRUE(WaitFor([&] { return m_server.CountCaptioned("Vortel Preview") == 0; }));
    }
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
    EXPECT_TRUE(WaitFor([&] { return m_server.CountCaptioned("Vortel Preview") == 2; }));
    // The first host goes; the second preview goes on.
    ASSERT_TRUE(first.Send("destroy"));
    int status = -1;
    long ms = -1;
    ASSERT_TRUE(first.WaitEnded(&status, &ms));
    EXPECT_EQ(status, 0);
    EXPECT_LT(ms, EndingMs);
    const Window still = m_server.PreviewIn(second.Host());
    EXPECT_NE(still, 0u);
    const std::vector<std::uint32_t> before = m_server.Pixels(second.Host(), 0, 0, 152, 60);
    EXPECT_TRUE(WaitFor([&] { return m_server.Pixels(second.Host(), 0, 0, 152, 60) != before; }))
        << "the second preview stands still";
    ASSERT_TRUE(second.Send("destroy"));
    ASSERT_TRUE(second.WaitEnded(&status, &ms));
    EXPECT_EQ(status, 0);
    EXPECT_LT(ms, EndingMs);
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

TEST_F(PreviewX11, SigtermEndsItPromptlyAndLeavesTheHost)
{
    const Window desktop = m_server.Desktop(Pattern);
    Peer peer(m_config.Path(), {}, { "/p", "%x" });
    ASSERT_NE(peer.Host(), 0u);
    ASSERT_NE(WaitForDrawing(peer.Host()), 0u);
    const pid_t pid = PreviewPid(m_server);
    ASSERT_GT(pid, 0);
    const auto sent = Clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    long ms = 0;
    ASSERT_TRUE(peer.WaitEnded(&status, &ms));
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(EndingMs));
    EXPECT_EQ(status, 0);
    XWindowAttributes a {};
    EXPECT_TRUE(m_server.Geometry(peer.Host(), &a)) << "the host is the other program's";
    EXPECT_EQ(m_server.PreviewIn(peer.Host()), 0u);
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

// Runs `vortel` with these arguments and waits for it; its exit status, -1 if it did not
// end within the patience.
int RunToEnd(const std::string& config, const std::vector<std::string>& arguments,
    const char* environmentWindow = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (environmentWindow)
            setenv("XSCREENSAVER_WINDOW", environmentWindow, 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        std::vector<std::string> words { VORTEL_EXE };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& word : words)
            args.push_back(word.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    const auto end = Clock::now() + Patience;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Pause(5);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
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
    EXPECT_EQ(m_server.CountCaptioned("Vortel Preview"), 0);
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
    ASSERT_TRUE(peer.Send("destroy"));
    int status = -1;
    long ms = -1;
    ASSERT_TRUE(peer.WaitEnded(&status, &ms));
    EXPECT_EQ(status, 0);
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
    ASSERT_TRUE(peer.Send("destroy"));
    int status = -1;
    long ms = -1;
    ASSERT_TRUE(peer.WaitEnded(&status, &ms));
    EXPECT_EQ(status, 0);
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

// ---- XScreenSaver ---------------------------------------------------------------------

// Runs a command to its end with its output dropped; true when it exited with 0.
bool Command(const std::vector<std::string>& words)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> copy = words;
        std::vector<char*> args;
        for (std::string& word : copy)
            args.push_back(word.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The process state letter from /proc (R, S, Z ...); 0 once the process is gone.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// XScreenSaver's daemon, run as an unprivileged user (it runs no hack as root) with a
// private HOME whose .xscreensaver lists only vortel.
class Daemon {
public:
    static constexpr uid_t Nobody = 65534;

    Daemon()
    {
        char pattern[] = "/tmp/vortel-xss-XXXXXX";
        m_home = mkdtemp(pattern);
        // A copy of the program the unprivileged user can run wherever the build is.
        m_hack = m_home + "/vortel";
        std::filesystem::copy_file(VORTEL_EXE, m_hack);
        std::filesystem::permissions(m_hack, std::filesystem::perms(0755));
        std::filesystem::permissions(m_home, std::filesystem::perms(0755));
        std::ofstream(m_home + "/.xscreensaver")
            << "timeout:\t0:30:00\ncycle:\t0:00:00\nlock:\tFalse\nfade:\tFalse\nunfade:\tFalse\n"
               "splash:\tFalse\ndpmsEnabled:\tFalse\ngrabDesktopImages:\tTrue\nmode:\tone\n"
               "selected:\t0\nprograms:\t"
            << m_hack << " /p env\t\\n\n";
        std::filesystem::create_directories(m_home + "/.config/vortel");
        std::ofstream(m_home + "/.config/vortel/registry.reg")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
               "\"Speed\"=\"1\"\n";
        m_asNobody = geteuid() == 0;
        if (m_asNobody) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home))
                (void)!chown(entry.path().c_str(), Nobody, Nobody);
            (void)!chown(m_home.c_str(), Nobody, Nobody);
        }
        m_log = m_home + ".log";
        m_pid = fork();
        if (m_pid == 0) {
            const int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            (void)!chdir(m_home.c_str());
            setenv("HOME", m_home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
            unsetenv("XSCREENSAVER_WINDOW");
            if (m_asNobody) {
                execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    "--", "xscreensaver", "-no-splash", "-verbose", static_cast<char*>(nullptr));
            } else {
                execlp("xscreensaver", "xscreensaver", "-no-splash", "-verbose",
                    static_cast<char*>(nullptr));
            }
            _exit(127);
        }
    }
    ~Daemon()
    {
        Command({ "xscreensaver-command", "-exit" });
        if (m_pid > 0) {
            const auto end = Clock::now() + std::chrono::seconds(5);
            while (waitpid(m_pid, nullptr, WNOHANG) != m_pid) {
                if (Clock::now() > end) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, nullptr, 0);
                    break;
                }
                Pause(10);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
        std::filesystem::remove(m_log, ignored);
    }
    bool Running() { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // Whether the unprivileged user can run the program's copy.
    bool HackRunnable() const
    {
        return !m_asNobody
            || Command({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                "test", "-x", m_hack });
    }
    std::string Log() const
    {
        std::ifstream file(m_log);
        return std::string(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    std::string m_home, m_log, m_hack;
    bool m_asNobody = false;
    pid_t m_pid = -1;
};

TEST_F(PreviewX11, AsXScreenSaversHackItDrawsTheDesktopInTheDaemonsWindowAndEndsAtDeactivate)
{
    // Orphans come to this process: the hack, once the daemon's helper that ran it is gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const Window desktop = m_server.Desktop(Pattern);
    Daemon daemon;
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
    ASSERT_TRUE(m_server.Geometry(preview, &a));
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
    const pid_t hack = PreviewPid(m_server);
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
    XDestroyWindow(m_server.D(), desktop);
    XSync(m_server.D(), False);
}

} // namespace

// `vortel /s` under faults, as a user meets them: every way the process can end, another
// client holding the grabs, two starts at once, inherited signals, a locked or hostile
// settings file, refusing and 8-bit servers, the X server dying, and a real reparenting
// window manager. Checked through the server afterwards: the server's saver works again,
// another client can grab pointer and keyboard, no window of ours is left.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
// clang-format on

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto Patience = std::chrono::seconds(20);

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds patience = Patience)
{
    const auto end = Clock::now() + patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        Pause(5);
    }
    return done();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A private settings folder holding `registry` as the settings file (slowest speed).
class ConfigHome {
public:
    explicit ConfigHome(const std::string& speed = "1")
    {
        char pattern[] = "/tmp/vortel-faults-XXXXXX";
        m_path = mkdtemp(pattern);
        std::filesystem::create_directories(Folder());
        std::ofstream(File())
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
               "\"Speed\"=\""
            << speed << "\"\n";
    }
    ~ConfigHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string Folder() const { return m_path + "/vortel"; }
    std::string File() const { return Folder() + "/registry.reg"; }
    std::string Contents() const
    {
        std::ifstream in(File());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
};

// One started `vortel` process, its stderr kept.
class Vortel {
public:
    struct Options {
        std::string display {}; // empty: the test's DISPLAY
        std::vector<int> ignoredSignals {};
        std::map<std::string, std::string> env {};
    };
    Vortel(const std::string& config, const std::string& argument)
        : Vortel(config, argument, Options {})
    {
    }
    Vortel(const std::string& config, const std::string& argument, const Options& options)
    {
        char pattern[] = "/tmp/vortel-stderr-XXXXXX";
        const int err = mkstemp(pattern);
        m_stderrPath = pattern;
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            if (!options.display.empty())
                setenv("DISPLAY", options.display.c_str(), 1);
            for (const auto& [name, value] : options.env)
                setenv(name.c_str(), value.c_str(), 1);
            // Only what the test asks for is ignored (a background job ignores SIGINT).
            for (int signal : { SIGTERM, SIGINT, SIGHUP })
                std::signal(signal, SIG_DFL);
            for (int signal : options.ignoredSignals)
                std::signal(signal, SIG_IGN);
            const rlimit noCore { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
            dup2(err, 2);
            execl(VORTEL_EXE, VORTEL_EXE, argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(err);
    }
    ~Vortel()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        unlink(m_stderrPath.c_str());
    }
    pid_t Pid() const { return m_pid; }
    bool Ended()
    {
        if (m_status)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return m_status.has_value();
    }
    bool WaitEnded(std::chrono::seconds patience = Patience)
    {
        return WaitFor([this] { return Ended(); }, patience);
    }
    std::optional<int> ExitCode() const
    {
        if (!m_status || !WIFEXITED(*m_status))
            return std::nullopt;
        return WEXITSTATUS(*m_status);
    }
    std::optional<int> KilledBy() const
    {
        if (!m_status || !WIFSIGNALED(*m_status))
            return std::nullopt;
        return WTERMSIG(*m_status);
    }
    std::string Stderr() const
    {
        std::ifstream in(m_stderrPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_stderrPath;
};

// An X server of the test's own (Xvfb, optionally with a window manager).
class OwnServer {
public:
    explicit OwnServer(const std::vector<std::string>& extra = {})
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(pipeFds[0]);
            dup2(pipeFds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> args { "Xvfb", "-displayfd", "3", "-nolisten", "tcp" };
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        std::string number;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~OwnServer()
    {
        StopWindowManager();
        Kill();
    }
    const std::string& Name() const { return m_name; }
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // Starts openbox on this server; true once it manages the screen.
    bool StartWindowManager(Display* display)
    {
        m_wm = fork();
        if (m_wm == 0) {
            setenv("DISPLAY", m_name.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it frames a new window (its check property comes a little earlier).
        for (int attempt = 0; attempt < 10; ++attempt) {
            const Window probe
                = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(display, probe);
            XSync(display, False);
            const bool framed = WaitFor(
                [&] {
                    Window root = 0, parent = 0, *children = nullptr;
                    unsigned count = 0;
                    XQueryTree(display, probe, &root, &parent, &children, &count);
                    if (children)
                        XFree(children);
                    return parent != 0 && parent != root;
                },
                std::chrono::seconds(2));
            XDestroyWindow(display, probe);
            XSync(display, False);
            if (framed)
                return true;
        }
        return false;
    }
    void StopWindowManager()
    {
        if (m_wm > 0) {
            kill(m_wm, SIGTERM);
            waitpid(m_wm, nullptr, 0);
            m_wm = -1;
        }
    }

private:
    pid_t m_pid = -1;
    pid_t m_wm = -1;
    std::string m_name;
};

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A connection of the test: the "other programs" and the inspector.
class Client {
public:
    explicit Client(const char* name = nullptr)
    {
        XSetErrorHandler(IgnoreXError);
        for (int attempt = 0; attempt < 40 && !m_display; ++attempt) {
            if (attempt)
                Pause(50);
            m_display = XOpenDisplay(name);
        }
    }
    ~Client()
    {
        if (!m_display)
            return;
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
    std::string Class(Window w) const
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
    // Every window under the root for which `match` holds.
    std::vector<Window> Find(const std::function<bool(Window)>& match) const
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
                if (match(children[i]))
                    found.push_back(children[i]);
                pending.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        return found;
    }
    std::vector<Window> Savers() const
    {
        return Find([&](Window w) { return Caption(w) == "Vortel Screen Saver"; });
    }
    // Windows of ours: every window of the program carries its class hint.
    std::vector<Window> OurWindows() const
    {
        return Find([&](Window w) { return Class(w) == "SCRNSAVE:Vortel"; });
    }
    bool Viewable(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }
    Window WaitForSaver() const
    {
        Window saver = 0;
        WaitFor([&] {
            for (Window w : Savers())
                if (Viewable(w))
                    return (saver = w) != 0;
            return false;
        });
        return saver;
    }
    Window TopWindow() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window top = 0;
        if (XQueryTree(m_display, Root(), &root, &parent, &children, &count))
            for (unsigned i = count; i-- > 0 && !top;)
                if (Viewable(children[i]))
                    top = children[i];
        if (children)
            XFree(children);
        return top;
    }

    void SaverAfterOneSecond()
    {
        XSetScreenSaver(m_display, 1, 0, DontPreferBlanking, AllowExposures);
        XForceScreenSaver(m_display, ScreenSaverReset);
        XSync(m_display, False);
    }
    bool SaverOn() const
    {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        const bool on
            = XScreenSaverQueryInfo(m_display, Root(), info) && info->state == ScreenSaverOn;
        XFree(info);
        return on;
    }
    void SaverOff()
    {
        XSetScreenSaver(m_display, 0, 0, DefaultBlanking, DefaultExposures);
        XForceScreenSaver(m_display, ScreenSaverReset);
        XSync(m_display, False);
    }
    // Grabs pointer and keyboard on `w` (the root by default); both or neither.
    bool GrabBoth(Window w = 0)
    {
        w = w ? w : Root();
        const bool pointer = XGrabPointer(m_display, w, False, ButtonPressMask, GrabModeAsync,
                                 GrabModeAsync, None, None, CurrentTime)
            == GrabSuccess;
        const bool keyboard
            = XGrabKeyboard(m_display, w, False, GrabModeAsync, GrabModeAsync, CurrentTime)
            == GrabSuccess;
        if (!(pointer && keyboard))
            UngrabBoth();
        return pointer && keyboard;
    }
    void UngrabBoth()
    {
        XUngrabPointer(m_display, CurrentTime);
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
    }
    // True when neither grab is free: someone else holds them.
    bool BothHeldElsewhere()
    {
        const int pointer = XGrabPointer(m_display, Root(), False, ButtonPressMask, GrabModeAsync,
            GrabModeAsync, None, None, CurrentTime);
        const int keyboard
            = XGrabKeyboard(m_display, Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        UngrabBoth();
        return pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed;
    }
    void MovePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    void Click(unsigned button = 1)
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
    // A plain top-level window of "another program", mapped (and managed, with a WM).
    Window MakeWindow(const std::string& caption, int x, int y, int w, int h)
    {
        const Window win = XCreateSimpleWindow(
            m_display, Root(), x, y, unsigned(w), unsigned(h), 0, 0, 0x336699);
        XStoreName(m_display, win, caption.c_str());
        XSelectInput(m_display, win, StructureNotifyMask);
        XMapRaised(m_display, win);
        XSync(m_display, False);
        return win;
    }

private:
    Display* m_display = nullptr;
};

// What every ending must leave: the server's saver works, the grabs are free, and no
// window of ours is there.
void ExpectDesktopRestored(Client& client, const std::string& what)
{
    EXPECT_TRUE(WaitFor([&] { return client.OurWindows().empty(); })) << what;
    EXPECT_TRUE(WaitFor([&] { return client.GrabBoth(); })) << what;
    client.UngrabBoth();
    client.SaverAfterOneSecond();
    EXPECT_TRUE(WaitFor([&] { return client.SaverOn(); })) << what << ": saver still suspended";
    client.SaverOff();
}

class FaultsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_client.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(WaitFor([&] { return m_client.OurWindows().empty(); }));
        m_client.MovePointer(m_client.Width() / 2, m_client.Height() / 2);
    }
    Client m_client;
    ConfigHome m_config;
};

// ---- Every ending ---------------------------------------------------------------------

TEST_F(FaultsX11, EveryEndingRestoresTheDesktop)
{
    struct Ending {
        const char* what;
        std::function<void(Vortel&, Client&)> end;
        std::optional<int> exitCode;
        std::optional<int> signal;
    };
    const Ending endings[] = {
        { "a click", [](Vortel&, Client& c) { c.Click(1); }, 0, std::nullopt },
        { "a key", [](Vortel&, Client& c) { c.PressKey(XK_Escape); }, 0, std::nullopt },
        { "SIGTERM", [](Vortel& v, Client&) { kill(v.Pid(), SIGTERM); }, 0, std::nullopt },
        { "SIGKILL", [](Vortel& v, Client&) { kill(v.Pid(), SIGKILL); }, std::nullopt, SIGKILL },
        { "SIGSEGV", [](Vortel& v, Client&) { kill(v.Pid(), SIGSEGV); }, std::nullopt, SIGSEGV },
    };
    for (const Ending& ending : endings) {
        m_client.SaverAfterOneSecond();
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(m_client.WaitForSaver(), 0u) << ending.what;
        // Running: the grabs are its, the server's saver stays off.
        EXPECT_TRUE(WaitFor([&] { return m_client.BothHeldElsewhere(); })) << ending.what;
        Pause(1300);
        EXPECT_FALSE(m_client.SaverOn()) << ending.what;
        ending.end(saver, m_client);
        ASSERT_TRUE(saver.WaitEnded()) << ending.what;
        EXPECT_EQ(saver.ExitCode(), ending.exitCode) << ending.what;
        EXPECT_EQ(saver.KilledBy(), ending.signal) << ending.what;
        ExpectDesktopRestored(m_client, ending.what);
    }
}

TEST_F(FaultsX11, TheXServerDyingEndsItWithOneLine)
{
    OwnServer server;
    ASSERT_FALSE(server.Name().empty());
    Vortel saver(m_config.Path(), "/s", { .display = server.Name() });
    {
        Client there(server.Name().c_str());
        ASSERT_NE(there.D(), nullptr);
        ASSERT_NE(there.WaitForSaver(), 0u);
        XSync(there.D(), False);
    }
    server.Kill();
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 1);
    const std::vector<std::string> lines = Lines(saver.Stderr());
    ASSERT_EQ(lines.size(), 1u) << saver.Stderr();
    EXPECT_NE(lines[0].find("lost the connection"), std::string::npos) << lines[0];
}

// ---- Grabs, starts, signals -------------------------------------------------------------

TEST_F(FaultsX11, GrabsHeldByAnotherClientAreTakenOnceFree)
{
    const Window menu = m_client.MakeWindow("A menu", 10, 10, 100, 100);
    ASSERT_TRUE(WaitFor([&] { return m_client.GrabBoth(menu); }));
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    Pause(1000);
    EXPECT_FALSE(saver.Ended());
    m_client.UngrabBoth();
    // The saver takes both grabs while it runs.
    EXPECT_TRUE(WaitFor([&] { return m_client.BothHeldElsewhere(); }));
    m_client.PressKey(XK_space);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 0);
    XDestroyWindow(m_client.D(), menu);
    XSync(m_client.D(), False);
}

TEST_F(FaultsX11, OfTwoStartsAtOnceExactlyOneRuns)
{
    for (int round = 0; round < 20; ++round) {
        Vortel first(m_config.Path(), "/s");
        Vortel second(m_config.Path(), "/s");
        ASSERT_TRUE(WaitFor([&] { return first.Ended() || second.Ended(); })) << round;
        Vortel& running = first.Ended() ? second : first;
        Vortel& ended = first.Ended() ? first : second;
        EXPECT_EQ(ended.ExitCode(), 0) << round;
        ASSERT_NE(m_client.WaitForSaver(), 0u) << round;
        EXPECT_EQ(m_client.Savers().size(), 1u) << round;
        EXPECT_FALSE(running.Ended()) << round;
        kill(running.Pid(), SIGTERM);
        ASSERT_TRUE(running.WaitEnded()) << round;
        ASSERT_TRUE(WaitFor([&] { return m_client.OurWindows().empty(); })) << round;
    }
}

TEST_F(FaultsX11, SignalsInheritedAsIgnoredStayIgnored)
{
    Vortel saver(m_config.Path(), "/s", { .ignoredSignals = { SIGHUP, SIGINT } });
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    kill(saver.Pid(), SIGHUP);
    kill(saver.Pid(), SIGINT);
    Pause(700);
    EXPECT_FALSE(saver.Ended());
    EXPECT_NE(m_client.WaitForSaver(), 0u);
    kill(saver.Pid(), SIGTERM);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 0);
}

// ---- The settings file -------------------------------------------------------------------

TEST_F(FaultsX11, ALockedSettingsFileWithABadSpeedFreezesNothing)
{
    ConfigHome config("x"); // repaired on the run's start: a write
    const int lock = open((config.File() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0); // another writer, stuck
    for (bool bySignal : { false, true }) {
        Vortel saver(config.Path(), "/s");
        ASSERT_NE(m_client.WaitForSaver(), 0u);
        if (bySignal)
            kill(saver.Pid(), SIGTERM);
        else
            m_client.Click(1);
        EXPECT_TRUE(saver.WaitEnded(std::chrono::seconds(10))) << "by signal " << bySignal;
        EXPECT_EQ(saver.ExitCode(), 0);
        ExpectDesktopRestored(m_client, bySignal ? "SIGTERM" : "click");
    }
    EXPECT_NE(config.Contents().find("\"Speed\"=\"x\""), std::string::npos) << "gave up, unchanged";
    close(lock);
}

TEST_F(FaultsX11, AFifoInPlaceOfTheSettingsFileIsNoValues)
{
    ConfigHome config;
    std::filesystem::remove(config.File());
    ASSERT_EQ(mkfifo(config.File().c_str(), 0600), 0);
    Vortel saver(config.Path(), "/s");
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    m_client.Click(1);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 0);
    struct stat info { };
    ASSERT_EQ(stat(config.File().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // And the next start is not ended by a window left behind.
    Vortel next(config.Path(), "/s");
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    kill(next.Pid(), SIGTERM);
    ASSERT_TRUE(next.WaitEnded());
    EXPECT_EQ(next.ExitCode(), 0);
}

// ---- Servers it cannot use ----------------------------------------------------------------

TEST_F(FaultsX11, ARefusedConnectionIsReportedOnce)
{
    char pattern[] = "/tmp/vortel-auth-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string auth = pattern;
    // A server that wants a cookie, asked without one.
    ASSERT_EQ(std::system(("xauth -q -f " + auth
                  + " add :0 . 0123456789abcdef0123456789abcdef"
                    " >/dev/null 2>&1")
                              .c_str()),
        0);
    OwnServer server({ "-auth", auth });
    ASSERT_FALSE(server.Name().empty());
    Vortel saver(m_config.Path(), "/s",
        { .display = server.Name(), .env = { { "XAUTHORITY", "/nonexistent" } } });
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 1);
    const std::vector<std::string> lines = Lines(saver.Stderr());
    std::vector<std::string> said;
    for (const std::string& line : lines)
        if (!line.empty())
            said.push_back(line);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("cannot open the X display"), std::string::npos) << saver.Stderr();
    EXPECT_LE(said.size(), 2u) << saver.Stderr();
    for (size_t i = 0; i + 1 < said.size(); ++i)
        EXPECT_EQ(std::count(said.begin(), said.end(), said[i]), 1) << saver.Stderr();
    unlink(auth.c_str());
}

TEST_F(FaultsX11, An8BitPseudoColorServerIsRefusedWithOneLine)
{
    OwnServer server({ "-screen", "0", "1024x768x8" });
    ASSERT_FALSE(server.Name().empty());
    Client there(server.Name().c_str());
    ASSERT_NE(there.D(), nullptr);
    ASSERT_EQ(DefaultDepth(there.D(), 0), 8);
    Vortel saver(m_config.Path(), "/s", { .display = server.Name() });
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 1);
    const std::vector<std::string> lines = Lines(saver.Stderr());
    ASSERT_EQ(lines.size(), 1u) << saver.Stderr();
    EXPECT_NE(lines[0].find("PseudoColor"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("TrueColor"), std::string::npos) << lines[0];
    EXPECT_TRUE(there.OurWindows().empty());
    EXPECT_TRUE(there.GrabBoth());
}

// ---- Under a reparenting window manager ------------------------------------------------------

TEST_F(FaultsX11, UnderAWindowManagerItBehavesAsWithoutOne)
{
    OwnServer server({ "-screen", "0", "800x600x24" });
    ASSERT_FALSE(server.Name().empty());
    Client there(server.Name().c_str());
    ASSERT_NE(there.D(), nullptr);
    ASSERT_TRUE(server.StartWindowManager(there.D()));
    Vortel::Options on { .display = server.Name() };

    // A managed window captioned as a saver (inside the manager's frame) ends a start.
    {
        const Window other = there.MakeWindow("Vortel Screen Saver", 50, 50, 200, 100);
        ASSERT_TRUE(WaitFor([&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            XQueryTree(there.D(), other, &root, &parent, &children, &count);
            if (children)
                XFree(children);
            return parent != there.Root();
        })) << "reparented into a frame";
        Vortel saver(m_config.Path(), "/s", on);
        ASSERT_TRUE(saver.WaitEnded());
        EXPECT_EQ(saver.ExitCode(), 0);
        EXPECT_TRUE(there.OurWindows().empty());
        XDestroyWindow(there.D(), other);
        XSync(there.D(), False);
    }
    // A managed configuration dialog is brought forward instead of a saver.
    {
        const Window dialog = there.MakeWindow("Cyclonia Configure", 60, 60, 200, 150);
        const Window cover = there.MakeWindow("Cover", 40, 40, 400, 300);
        Pause(300);
        Vortel saver(m_config.Path(), "/s", on);
        ASSERT_TRUE(saver.WaitEnded());
        EXPECT_EQ(saver.ExitCode(), 0);
        EXPECT_TRUE(there.OurWindows().empty());
        const Atom active = XInternAtom(there.D(), "_NET_ACTIVE_WINDOW", False);
        EXPECT_TRUE(WaitFor([&] {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            Window activeWindow = 0;
            if (XGetWindowProperty(there.D(), there.Root(), active, 0, 1, False, XA_WINDOW, &type,
                    &format, &count, &after, &data)
                    == Success
                && data && count == 1)
                activeWindow = Window(*reinterpret_cast<long*>(data));
            if (data)
                XFree(data);
            return activeWindow == dialog;
        })) << "the dialog is the active window";
        XDestroyWindow(there.D(), cover);
        XDestroyWindow(there.D(), dialog);
        XSync(there.D(), False);
    }
    // The saver itself: unmanaged, over everything, the whole screen, with both grabs.
    {
        const Window other = there.MakeWindow("Some program", 0, 0, 800, 600);
        Pause(300);
        Vortel saver(m_config.Path(), "/s", on);
        const Window window = there.WaitForSaver();
        ASSERT_NE(window, 0u);
        XWindowAttributes a {};
        ASSERT_TRUE(XGetWindowAttributes(there.D(), window, &a));
        EXPECT_TRUE(a.override_redirect);
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, 0);
        EXPECT_EQ(a.width, 800);
        EXPECT_EQ(a.height, 600);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(there.D(), window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        EXPECT_EQ(parent, there.Root()) << "not reparented";
        EXPECT_EQ(there.TopWindow(), window);
        EXPECT_TRUE(WaitFor([&] { return there.BothHeldElsewhere(); }));
        for (int i = 1; i <= 3; ++i) {
            there.MovePointer(100 + 30 * i, 100 + 20 * i);
            Pause(100);
        }
        Pause(300);
        EXPECT_FALSE(saver.Ended());
        there.MovePointer(400, 400);
        ASSERT_TRUE(saver.WaitEnded());
        EXPECT_EQ(saver.ExitCode(), 0);
        ExpectDesktopRestored(there, "under a window manager");
        XDestroyWindow(there.D(), other);
        XSync(there.D(), False);
    }
}

} // namespace

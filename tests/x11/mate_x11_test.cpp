// Vortel as a theme of MATE's real screen-saver daemon, and of Xfce's (xfce4-screensaver,
// where it is installed), from one theme file: the build installed as a package
// installs it (cmake --install for /usr into a scratch folder, or VORTEL_INSTALLED_TREE, a
// tree such as an unpacked package), shown at /usr to the daemon alone through a private
// mount namespace (tests/x11/mate_session.sh, xfce_session.sh), with the user's wallpaper
// set by feh.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"
// clang-format on

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace x11_session;

const std::vector<std::string> AsNobody { "setpriv", "--reuid=65534", "--regid=65534",
    "--clear-groups", "--" };

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string TempDir(const char* name)
{
    std::string pattern = std::string("/tmp/vortel-") + name + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (!made)
        return "";
    std::filesystem::permissions(made, std::filesystem::perms(0755));
    return made;
}

// The wallpaper: a pattern bright everywhere, unlike the desktop window over it.
std::uint32_t Wallpaper(int x, int y)
{
    return 0x303030u | std::uint32_t((y * 3) & 0xCF) << 16
        | std::uint32_t(((x + y) * 2) & 0xCF) << 8 | std::uint32_t((x * 5) & 0xCF);
}

std::uint32_t DesktopWindow(int x, int y) { return (x / 32 + y / 32) % 2 ? 0x806040u : 0x204060u; }

// A picture file of the wallpaper at the screen's size, which feh shows unscaled.
bool WritePicture(const std::string& path, int w, int h)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << w << ' ' << h << " 255\n";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = Wallpaper(x, y);
            out.put(char(p >> 16)).put(char(p >> 8 & 0xFF)).put(char(p & 0xFF));
        }
    }
    return bool(out);
}

// The tree the daemon runs from: VORTEL_INSTALLED_TREE, else this build installed for /usr
// under DESTDIR, as a package is built.
class InstalledTree {
public:
    InstalledTree()
    {
        if (const char* given = std::getenv("VORTEL_INSTALLED_TREE"); given && *given) {
            m_path = given;
            return;
        }
        m_path = m_scratch = TempDir("stage");
        m_installed = !m_path.empty()
            && Command({ "env", "DESTDIR=" + m_path, VORTEL_CMAKE, "--install", VORTEL_BINARY_DIR,
                "--prefix", "/usr" });
    }
    ~InstalledTree()
    {
        std::error_code ignored;
        if (!m_scratch.empty())
            std::filesystem::remove_all(m_scratch, ignored);
    }
    const std::string& Path() const { return m_path; }
    bool Installed() const { return m_installed; }

private:
    std::string m_path, m_scratch;
    bool m_installed = true;
};

// A daemon of the kind: its session script and its command tool.
struct DaemonKind {
    const char* name; // "mate", "xfce"
    const char* session; // the script that starts it in a session of its own
    const char* command; // its command tool (--query, --activate, --exit ...)
};
const DaemonKind Mate { "mate", VORTEL_SOURCE_DIR "/tests/x11/mate_session.sh",
    "mate-screensaver-command" };
const DaemonKind Xfce { "xfce", VORTEL_SOURCE_DIR "/tests/x11/xfce_session.sh",
    "xfce4-screensaver-command" };

// The daemon in a D-Bus session of its own, as user 65534 with a private HOME whose
// settings store has the slowest draw speed (the lower screen stays untouched long).
class MateDaemon {
public:
    explicit MateDaemon(const std::string& tree, const DaemonKind& kind = Mate)
        : m_kind(kind)
    {
        m_home = TempDir(kind.name);
        std::filesystem::create_directories(m_home + "/.config/vortel");
        std::ofstream(m_home + "/.config/vortel/registry.reg") << StoreText("1");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home))
            (void)!chown(entry.path().c_str(), 65534, 65534);
        (void)!chown(m_home.c_str(), 65534, 65534);
        m_log = m_home + ".log";
        m_daemon = std::make_unique<Child>([&] {
            setpgid(0, 0); // its own group: the session's bus and daemon end with it
            const int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            unsetenv("XSCREENSAVER_WINDOW");
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            Exec({ "unshare", "--mount", "--propagation", "private", "--", "sh", m_kind.session,
                tree, m_home });
        });
    }
    ~MateDaemon()
    {
        if (!Bus().empty())
            Run({ "--exit" });
        m_daemon->WaitEnded(std::chrono::seconds(5));
        if (m_daemon->Started())
            kill(-m_daemon->Pid(), SIGKILL);
        m_daemon.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
        std::filesystem::remove(m_log, ignored);
    }
    bool Running() { return m_daemon->Started() && !m_daemon->Ended(); }
    // The session bus's address, once the session has started.
    std::string Bus() const
    {
        std::string text = FileText(m_home + "/bus");
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    }
    // The daemon's command tool with these options, as the daemon's user on its bus.
    bool Run(const std::vector<std::string>& options) const
    {
        return Command(
            Join(Join(AsNobody, { "env", "DBUS_SESSION_BUS_ADDRESS=" + Bus(), m_kind.command }),
                options));
    }
    std::string Log() const { return FileText(m_log); }

private:
    const DaemonKind& m_kind;
    std::string m_home, m_log;
    std::unique_ptr<Child> m_daemon;
};

// The root's wallpaper is feh's for the test, and is taken off again at its end.
class FehWallpaper {
public:
    explicit FehWallpaper(Server& server)
        : m_server(server)
    {
        m_dir = TempDir("feh");
        const std::string picture = m_dir + "/wallpaper.ppm";
        m_set = WritePicture(picture, server.Width(), server.Height())
            && Command({ "env", "HOME=" + m_dir, "feh", "--no-fehbg", "--bg-center", picture })
            && server.Longs(server.Root(), "_XROOTPMAP_ID").size() == 1;
    }
    ~FehWallpaper()
    {
        m_server.ClearWallpaper(true);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    bool Set() const { return m_set; }

private:
    Server& m_server;
    std::string m_dir;
    bool m_set = false;
};

// The first line of /proc/PID/cmdline's words: the program as it was started.
std::string StartedAs(pid_t pid)
{
    const std::string text = FileText("/proc/" + std::to_string(pid) + "/cmdline");
    return text.substr(0, text.find('\0'));
}

// The theme runs in the daemon's window, over the wallpaper, and ends at --deactivate.
void RunsAsTheDaemonsTheme(const DaemonKind& kind)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the installed tree is shown at /usr in a private mount "
                        "namespace, and the daemon runs as user 65534";
    Server server;
    ASSERT_NE(server.D(), nullptr) << "no X server on DISPLAY";
    const int w = server.Width(), h = server.Height();

    InstalledTree tree;
    ASSERT_TRUE(tree.Installed()) << "cmake --install failed";
    const std::string link = VORTEL_THEME_PROGRAM;
    ASSERT_TRUE(std::filesystem::is_symlink(tree.Path() + link))
        << "no link " << link << " in " << tree.Path();
    if (!Command({ "unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            "mount -t overlay vortel-check -o \"lowerdir=$1/usr:/usr\" /usr", "sh", tree.Path() }))
        GTEST_SKIP() << "the installed tree cannot be shown at /usr here (unshare --mount and an "
                        "overlay mount)";

    // The wallpaper on the root, and a window over it as a desktop has: the screen does not
    // show the wallpaper, so what the theme shows comes from the root's picture.
    FehWallpaper wallpaper(server);
    ASSERT_TRUE(wallpaper.Set()) << "feh set no wallpaper";
    const Window desktop = server.MakePatternWindow(0, 0, w, h, "Desktop", DesktopWindow);
    XLowerWindow(server.D(), desktop);
    XSync(server.D(), False);

    MateDaemon daemon(tree.Path(), kind);
    ASSERT_TRUE(WaitFor([&] { return !daemon.Running() || daemon.Run({ "--query" }); }))
        << daemon.Log();
    ASSERT_TRUE(daemon.Running()) << daemon.Log();
    ASSERT_TRUE(daemon.Run({ "--activate" })) << daemon.Log();

    // The daemon's window (not one of ours; it puts the theme in a child of its top-level
    // window), with the preview inside at its full size.
    Window host = 0, preview = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<Window> found = server.Find([&](Window win) {
            return server.ClassName(win) == "SCRNSAVE:Vortel"
                && server.ClassName(server.Parent(win)) != "SCRNSAVE:Vortel"
                && server.Parent(win) != server.Root();
        });
        if (found.empty())
            return false;
        preview = found.front();
        host = server.Parent(preview);
        return server.Viewable(host);
    })) << daemon.Log();
    XWindowAttributes a {};
    ASSERT_TRUE(server.Attributes(preview, &a));
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);

    // Clouds in the sky, and the lower half the wallpaper, pixel for pixel.
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::uint32_t> sky = server.Pixels(host, 0, 0, w, 60);
        return !sky.empty() && size_t(std::count(sky.begin(), sky.end(), 0u)) < sky.size() * 3 / 4;
    })) << "no clouds";
    size_t same = 0;
    const bool ground = WaitFor([&] {
        const std::vector<std::uint32_t> lower = server.Pixels(host, 0, h / 2, w, h - h / 2);
        same = 0;
        for (size_t k = 0; k < lower.size(); ++k)
            same += (lower[k] & 0xFFFFFF)
                == Wallpaper(int(k % size_t(w)), h / 2 + int(k / size_t(w)));
        return !lower.empty() && same == lower.size();
    });
    EXPECT_TRUE(ground) << same << " of " << size_t(w) * size_t(h - h / 2)
                        << " pixels of the lower half are the wallpaper";

    // The program the daemon started is the theme's: the link in XScreenSaver's folder.
    pid_t pid = 0;
    for (Window win : server.Children(server.Root())) {
        const std::vector<long> found = server.Longs(win, "_NET_WM_PID");
        if (server.Caption(win) == "Vortel Preview" && found.size() == 1)
            pid = pid_t(found[0]);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(StartedAs(pid), link);

    ASSERT_TRUE(daemon.Run({ "--deactivate" })) << daemon.Log();
    EXPECT_TRUE(WaitFor([&] {
        const char state = ProcessState(pid);
        return state == 0 || state == 'Z';
    })) << "the theme still runs after --deactivate\n"
        << daemon.Log();
    XDestroyWindow(server.D(), desktop);
    XSync(server.D(), False);
}

TEST(MateX11, AsMatesThemeItRunsInTheDaemonsWindowOverTheWallpaperAndEndsAtDeactivate)
{
    RunsAsTheDaemonsTheme(Mate);
}

TEST(MateX11, AsXfcesThemeItRunsInTheDaemonsWindowOverTheWallpaperAndEndsAtDeactivate)
{
    // Xfce's own daemon came with Debian 13; Xfce on Debian 12 uses XScreenSaver.
    if (!std::filesystem::exists("/usr/bin/xfce4-screensaver"))
        GTEST_SKIP() << "xfce4-screensaver is not installed here (Debian 12 has none)";
    RunsAsTheDaemonsTheme(Xfce);
}

// Two monitors on a screen of 2048 x 768 (the output's own monitor made the left one,
// another at its right): each window MATE makes shows its own monitor's part of the
// wallpaper, pixel for pixel, not the whole wallpaper squeezed in. (MATE counts only the
// monitors that have an output, and Xvfb has one: it makes the left monitor's window.)
TEST(MateX11, OnTwoMonitorsItsWindowShowsItsMonitorsPartOfTheWallpaper)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the installed tree is shown at /usr in a private mount "
                        "namespace, and the daemon runs as user 65534";
    OwnServer own({ "-screen", "0", "2048x768x24" });
    ASSERT_FALSE(own.Name().empty());
    // Connected first: a server whose last client leaves resets, monitors and all.
    Server server(own.Name().c_str());
    const std::string xrandr = "DISPLAY=" + own.Name() + " xrandr --setmonitor ";
    ASSERT_TRUE(Command({ "sh", "-c", xrandr + "left 1024/270x768/203+0+0 screen" }));
    ASSERT_TRUE(Command({ "sh", "-c", xrandr + "right 1024/270x768/203+1024+0 none" }));
    // The daemon and its tools find the server by DISPLAY, for this test's length.
    struct DisplayFor {
        explicit DisplayFor(const std::string& name)
        {
            const char* old = std::getenv("DISPLAY");
            m_old = old ? old : "";
            setenv("DISPLAY", name.c_str(), 1);
        }
        ~DisplayFor()
        {
            if (m_old.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", m_old.c_str(), 1);
        }
        std::string m_old;
    } display(own.Name());
    InstalledTree tree;
    ASSERT_TRUE(tree.Installed()) << "cmake --install failed";
    if (!Command({ "unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            "mount -t overlay vortel-check -o \"lowerdir=$1/usr:/usr\" /usr", "sh", tree.Path() }))
        GTEST_SKIP() << "the installed tree cannot be shown at /usr here";
    {
        FehWallpaper wallpaper(server);
        ASSERT_TRUE(wallpaper.Set()) << "feh set no wallpaper";
        const Window desktop = server.MakePatternWindow(0, 0, 2048, 768, "Desktop", DesktopWindow);
        XLowerWindow(server.D(), desktop);
        XSync(server.D(), False);
        MateDaemon daemon(tree.Path());
        ASSERT_TRUE(WaitFor([&] { return !daemon.Running() || daemon.Run({ "--query" }); }))
            << daemon.Log();
        ASSERT_TRUE(daemon.Run({ "--activate" })) << daemon.Log();
        // Its windows with our previews in them, one a monitor.
        std::vector<Window> hosts;
        ASSERT_TRUE(WaitFor([&] {
            hosts.clear();
            for (Window win : server.Find([&](Window w) {
                     return server.ClassName(w) == "SCRNSAVE:Vortel"
                         && server.ClassName(server.Parent(w)) != "SCRNSAVE:Vortel"
                         && server.Parent(w) != server.Root();
                 }))
                if (server.Viewable(server.Parent(win)))
                    hosts.push_back(server.Parent(win));
            return !hosts.empty();
        })) << daemon.Log();
        for (Window host : hosts) {
            const Geometry g = server.RootGeometry(host);
            EXPECT_EQ(g.width, 1024);
            size_t same = 0;
            const bool ground = WaitFor([&] {
                const std::vector<std::uint32_t> lower
                    = server.Pixels(host, 0, g.height / 2, g.width, g.height - g.height / 2);
                same = 0;
                for (size_t k = 0; k < lower.size(); ++k)
                    same += (lower[k] & 0xFFFFFF)
                        == Wallpaper(g.x + int(k % size_t(g.width)),
                            g.y + g.height / 2 + int(k / size_t(g.width)));
                return !lower.empty() && same == lower.size();
            });
            EXPECT_TRUE(ground) << "at " << g.x << ": " << same << " pixels of the lower half "
                                << "are the wallpaper";
        }
        ASSERT_TRUE(daemon.Run({ "--deactivate" })) << daemon.Log();
        XDestroyWindow(server.D(), desktop);
        XSync(server.D(), False);
    }
}

} // namespace

// `vortel /s` under faults, as a user meets them: every way the process can end, another
// client holding the grabs, two starts at once, inherited signals, a locked or hostile
// settings file, refusing and 8-bit servers, the X server dying, and a real reparenting
// window manager. Checked through the server afterwards: the server's saver works again,
// another client can grab pointer and keyboard, no window of ours is left.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"

#include <X11/keysym.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace x11_session;

constexpr const char* SaverCaption = "Vortel Screen Saver";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The test's connection, with the saver's windows at hand.
class Client : public Server {
public:
    using Server::Server;
    Window WaitForSaver() const { return WaitViewable(SaverCaption); }
    std::vector<Window> Savers() const { return FindByCaption(SaverCaption); }
};

// True once the window manager has framed each of `windows` and shows it.
bool WaitManaged(const Server& server, const std::vector<Window>& windows)
{
    return WaitFor([&] {
        return std::all_of(windows.begin(), windows.end(),
            [&](Window w) { return OwnServer::Framed(server, w) && server.Viewable(w); });
    });
}

// What every ending must leave: the server's saver works, the grabs are free, and no
// window of ours is there.
void ExpectDesktopRestored(Client& client, const std::string& what)
{
    EXPECT_TRUE(WaitFor([&] { return client.OurWindows().empty(); })) << what;
    EXPECT_TRUE(WaitFor([&] { return client.GrabBoth(); })) << what;
    client.UngrabBoth();
    client.ServerSaverAfterOneSecond();
    EXPECT_TRUE(WaitFor([&] { return client.ServerSaverOn(); }))
        << what << ": saver still suspended";
    client.ServerSaverOff();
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
        { "a click", [](Vortel&, Client& c) { c.ClickHere(1); }, 0, std::nullopt },
        { "a key", [](Vortel&, Client& c) { c.PressKey(XK_Escape); }, 0, std::nullopt },
        { "SIGTERM", [](Vortel& v, Client&) { kill(v.Pid(), SIGTERM); }, 0, std::nullopt },
        { "SIGKILL", [](Vortel& v, Client&) { kill(v.Pid(), SIGKILL); }, std::nullopt, SIGKILL },
        { "SIGSEGV", [](Vortel& v, Client&) { kill(v.Pid(), SIGSEGV); }, std::nullopt, SIGSEGV },
    };
    for (const Ending& ending : endings) {
        m_client.ServerSaverAfterOneSecond();
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(m_client.WaitForSaver(), 0u) << ending.what;
        // Running: the grabs are its, the server's saver stays off.
        EXPECT_TRUE(WaitFor([&] { return m_client.BothHeldElsewhere(); })) << ending.what;
        Pause(1300); // longer than the server's idle second
        EXPECT_FALSE(m_client.ServerSaverOn()) << ending.what;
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
    Vortel saver(m_config.Path(), "/s", { .display = server.Name(), .keepStderr = true });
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
    const Window menu = m_client.MakeWindow(10, 10, 100, 100, "A menu", 0x336699);
    ASSERT_TRUE(WaitFor([&] { return m_client.GrabBoth(menu); }));
    Vortel saver(m_config.Path(), "/s");
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    Pause(1000); // it waits for the grabs: it does not give up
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

// Another client's unmapped 1x1 windows named as ours ("decoys") fake no running start:
// /s, /c, /a and --watch each start as usual, with the runtime folder set and without one
// (a folder of our own under /tmp then). A second real start still ends at once.
TEST_F(FaultsX11, DecoysWithOurCaptionsEndNoStart)
{
    std::vector<Window> decoys;
    for (const char* caption : { SaverCaption, "Cyclonia Configure", "Change Screen Saver Password",
             "Vortel Idle Watcher" }) {
        const Window w = XCreateSimpleWindow(m_client.D(), m_client.Root(), 0, 0, 1, 1, 0, 0, 0);
        XStoreName(m_client.D(), w, caption);
        decoys.push_back(w);
    }
    XSync(m_client.D(), False);
    char runtime[] = "/tmp/vortel-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    struct Case {
        const char* argument;
        const char* caption;
    };
    for (const bool withRuntime : { true, false }) {
        VortelOptions options;
        if (withRuntime)
            options.env["XDG_RUNTIME_DIR"] = runtime;
        for (const Case& c : { Case { "/s", SaverCaption }, Case { "/c", "Cyclonia Configure" },
                 Case { "/a 0", "Change Screen Saver Password" } }) {
            Vortel run(m_config.Path(), c.argument, options);
            const std::string what = std::string(c.argument) + (withRuntime ? "" : " (no runtime)");
            EXPECT_NE(m_client.WaitViewable(c.caption), 0u) << what << ": a decoy ended it";
            EXPECT_FALSE(run.Ended()) << what;
            // A real second start still finds the first.
            Vortel second(m_config.Path(), c.argument, options);
            EXPECT_TRUE(second.WaitEnded()) << what;
            EXPECT_FALSE(run.Ended()) << what;
            kill(run.Pid(), SIGTERM);
            ASSERT_TRUE(run.WaitEnded()) << what;
            ASSERT_TRUE(WaitFor([&] { return m_client.OurWindows().empty(); })) << what;
        }
        Vortel watcher(m_config.Path(), "--watch", options);
        EXPECT_TRUE(WaitFor([&] {
            return m_client.FindByCaption("Vortel Idle Watcher").size() == 2;
        })) << "the watcher ended at a decoy";
        EXPECT_FALSE(watcher.Ended());
        kill(watcher.Pid(), SIGTERM);
        ASSERT_TRUE(watcher.WaitEnded());
    }
    for (Window w : decoys)
        XDestroyWindow(m_client.D(), w);
    XSync(m_client.D(), False);
    std::filesystem::remove_all(runtime);
}

// A mapped decoy named as the configuration dialog, made before the real one: a second
// `/c` brings the real dialog forward, not the decoy.
TEST_F(FaultsX11, ASecondDialogBringsTheRealOneForwardNotADecoy)
{
    const Window decoy = m_client.MakePatternWindow(
        600, 500, 20, 20, "Cyclonia Configure", [](int, int) { return 0x00FF00u; });
    Vortel first(m_config.Path(), "/c");
    ASSERT_TRUE(WaitFor([&] { return !m_client.OurWindows().empty(); }));
    const Window dialog = m_client.OurWindows().front();
    ASSERT_TRUE(WaitFor([&] { return m_client.Viewable(dialog); }));
    const Window cover = m_client.MakePatternWindow(
        0, 0, m_client.Width(), m_client.Height(), "Cover", [](int, int) { return 0x808080u; });
    ASSERT_EQ(m_client.TopWindow(), cover);
    Vortel second(m_config.Path(), "/c");
    ASSERT_TRUE(second.WaitEnded());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(m_client.TopWindow(), dialog) << "the decoy came forward instead";
    EXPECT_FALSE(first.Ended());
    kill(first.Pid(), SIGTERM);
    ASSERT_TRUE(first.WaitEnded());
    XDestroyWindow(m_client.D(), cover);
    XDestroyWindow(m_client.D(), decoy);
    XSync(m_client.D(), False);
}

// With a decoy saver window there and the server's saver switched on and off again and
// again (xset s activate, xset s reset), the watcher starts one saver, which runs: no
// string of savers that end at once.
TEST_F(FaultsX11, WithADecoyTheWatcherStartsOneSaverThatRuns)
{
    const Window decoy = XCreateSimpleWindow(m_client.D(), m_client.Root(), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(m_client.D(), decoy, SaverCaption);
    XSync(m_client.D(), False);
    Vortel watcher(m_config.Path(), "--watch");
    ASSERT_TRUE(WaitFor([&] { return m_client.FindByCaption("Vortel Idle Watcher").size() == 1; }));
    std::vector<Window> savers; // ours, as they came
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
        XForceScreenSaver(m_client.D(), ScreenSaverActive);
        XSync(m_client.D(), False);
        Pause(20);
        XForceScreenSaver(m_client.D(), ScreenSaverReset);
        XSync(m_client.D(), False);
        for (Window w : m_client.Savers())
            if (w != decoy && std::find(savers.begin(), savers.end(), w) == savers.end())
                savers.push_back(w);
    }
    EXPECT_EQ(savers.size(), 1u) << "savers started";
    EXPECT_FALSE(watcher.Ended());
    kill(watcher.Pid(), SIGTERM);
    ASSERT_TRUE(watcher.WaitEnded());
    XDestroyWindow(m_client.D(), decoy);
    XSync(m_client.D(), False);
    ASSERT_TRUE(WaitFor([&] { return m_client.OurWindows().empty(); }));
}

TEST_F(FaultsX11, OfTwoDialogsStartedAtOnceExactlyOneOpens)
{
    struct Case {
        const char* argument;
        const char* caption;
    };
    for (const Case& c :
        { Case { "/c", "Cyclonia Configure" }, Case { "/a 0", "Change Screen Saver Password" } }) {
        for (int round = 0; round < 15; ++round) {
            Vortel first(m_config.Path(), c.argument);
            Vortel second(m_config.Path(), c.argument);
            // The later one finds the other's window and ends.
            ASSERT_TRUE(WaitFor([&] { return first.Ended() || second.Ended(); }))
                << c.argument << " round " << round;
            Vortel& running = first.Ended() ? second : first;
            Vortel& ended = first.Ended() ? first : second;
            EXPECT_EQ(ended.ExitCode(), 0) << c.argument << " round " << round;
            ASSERT_NE(m_client.WaitViewable(c.caption), 0u) << c.argument << " round " << round;
            EXPECT_EQ(m_client.FindByCaption(c.caption).size(), 1u)
                << c.argument << " round " << round;
            EXPECT_FALSE(running.Ended()) << c.argument << " round " << round;
            kill(running.Pid(), SIGTERM);
            ASSERT_TRUE(running.WaitEnded()) << c.argument << " round " << round;
            ASSERT_TRUE(WaitFor([&] { return m_client.OurWindows().empty(); }))
                << c.argument << " round " << round;
        }
    }
}

TEST_F(FaultsX11, SignalsInheritedAsIgnoredStayIgnored)
{
    Vortel saver(m_config.Path(), "/s", { .ignoredSignals = { SIGHUP, SIGINT } });
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    kill(saver.Pid(), SIGHUP);
    kill(saver.Pid(), SIGINT);
    // Once it has drawn again (and so seen to what had come), give it time to (wrongly) end.
    ASSERT_TRUE(m_client.WaitChanges(0, 0, m_client.Width(), m_client.Height()))
        << "the picture stands still";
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
    ConfigHome config;
    config.SetStoredText("x"); // repaired on the run's start: a write
    const int lock
        = open((config.RegistryPath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0); // another writer, stuck
    for (bool bySignal : { false, true }) {
        Vortel saver(config.Path(), "/s");
        ASSERT_NE(m_client.WaitForSaver(), 0u);
        if (bySignal)
            kill(saver.Pid(), SIGTERM);
        else
            m_client.ClickHere(1);
        EXPECT_TRUE(saver.WaitEnded(std::chrono::seconds(10))) << "by signal " << bySignal;
        EXPECT_EQ(saver.ExitCode(), 0);
        ExpectDesktopRestored(m_client, bySignal ? "SIGTERM" : "click");
    }
    EXPECT_NE(config.Contents().find("\"Speed\"=\"x\""), std::string::npos) << "gave up, unchanged";
    close(lock);
}

// Another writer holds the settings file's lock for longer than a write waits: the
// dialog's OK says in the window that the speed could not be saved and stays open, and
// stores it once the lock is free.
TEST_F(FaultsX11, ASpeedThatCouldNotBeSavedIsSaidAndTheDialogStays)
{
    ConfigHome config(5);
    const int lock
        = open((config.RegistryPath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0); // another writer, stuck
    Vortel dialog(config.Path(), "/c");
    const Window w = m_client.WaitViewable("Cyclonia Configure");
    ASSERT_NE(w, 0u);
    // No window manager: the keys go where the pointer is.
    const Geometry at = m_client.RootGeometry(w);
    m_client.MovePointer(at.x + at.width / 2, at.y + at.height / 2);
    const auto red = [&] {
        const Geometry g = m_client.RootGeometry(w);
        size_t count = 0;
        for (std::uint32_t p : m_client.Grab(g.x, g.y, g.width, g.height)) {
            const int r = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            count += r > green + 0x40 && r > b + 0x40 ? 1 : 0;
        }
        return count;
    };
    const size_t redBefore = red();
    m_client.PressKey(XK_Up); // the spin control has the focus: 6
    m_client.PressKey(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return red() > redBefore + 50; })) << "nothing is said";
    EXPECT_FALSE(dialog.Ended()) << "OK closed the dialog as if it had saved";
    EXPECT_NE(config.Contents().find("\"Speed\"=\"5\""), std::string::npos);
    close(lock);
    m_client.PressKey(XK_Return);
    ASSERT_TRUE(dialog.WaitEnded());
    EXPECT_TRUE(dialog.EndedCleanly());
    EXPECT_EQ(config.StoredSpeed(), "6");
}

TEST_F(FaultsX11, AFifoInPlaceOfTheSettingsFileFreezesNothing)
{
    ConfigHome config;
    std::filesystem::remove(config.RegistryPath());
    ASSERT_EQ(mkfifo(config.RegistryPath().c_str(), 0600), 0);
    Vortel saver(config.Path(), "/s");
    ASSERT_NE(m_client.WaitForSaver(), 0u);
    // Unreadable, the file counts as "password on" (see the password tests): a signal ends it.
    ASSERT_TRUE(m_client.WaitChanges(0, 0, m_client.Width(), m_client.Height()));
    kill(saver.Pid(), SIGTERM);
    ASSERT_TRUE(saver.WaitEnded());
    EXPECT_EQ(saver.ExitCode(), 0);
    struct stat info { };
    ASSERT_EQ(stat(config.RegistryPath().c_str(), &info), 0);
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
        { .display = server.Name(),
            .env = { { "XAUTHORITY", "/nonexistent" } },
            .keepStderr = true });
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
    Vortel saver(m_config.Path(), "/s", { .display = server.Name(), .keepStderr = true });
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
    ASSERT_TRUE(server.StartWindowManager(there));
    Vortel::Options on { .display = server.Name() };

    // Another program's managed window captioned as a saver (inside the manager's frame)
    // is not ours: the start runs.
    {
        const Window other = there.MakeWindow(50, 50, 200, 100, "Vortel Screen Saver", 0x336699);
        ASSERT_TRUE(WaitManaged(there, { other })) << "reparented into a frame";
        Vortel saver(m_config.Path(), "/s", on);
        EXPECT_TRUE(WaitFor([&] { return !there.OurWindows().empty(); })) << "a decoy ended it";
        EXPECT_FALSE(saver.Ended());
        kill(saver.Pid(), SIGTERM);
        ASSERT_TRUE(saver.WaitEnded());
        XDestroyWindow(there.D(), other);
        XSync(there.D(), False);
    }
    // Our configuration dialog, managed (inside a frame), is brought forward instead of a
    // saver.
    {
        Vortel configure(m_config.Path(), "/c", on);
        const Window dialog = there.WaitViewable("Cyclonia Configure");
        ASSERT_NE(dialog, 0u);
        const Window cover = there.MakeWindow(40, 40, 400, 300, "Cover", 0x336699);
        ASSERT_TRUE(WaitManaged(there, { dialog, cover }));
        ASSERT_TRUE(WaitFor([&] {
            return there.Longs(there.Root(), "_NET_ACTIVE_WINDOW")
                == std::vector<long> { long(cover) };
        }));
        Vortel saver(m_config.Path(), "/s", on);
        ASSERT_TRUE(saver.WaitEnded());
        EXPECT_EQ(saver.ExitCode(), 0);
        EXPECT_TRUE(there.FindByCaption(SaverCaption).empty());
        EXPECT_TRUE(WaitFor([&] {
            return there.Longs(there.Root(), "_NET_ACTIVE_WINDOW")
                == std::vector<long> { long(dialog) };
        })) << "the dialog is the active window";
        XDestroyWindow(there.D(), cover);
        XSync(there.D(), False);
        kill(configure.Pid(), SIGTERM);
        ASSERT_TRUE(configure.WaitEnded());
        ASSERT_TRUE(WaitFor([&] { return there.OurWindows().empty(); }));
    }
    // The saver itself: unmanaged, over everything, the whole screen, with both grabs.
    {
        const Window other = there.MakeWindow(0, 0, 800, 600, "Some program", 0x336699);
        ASSERT_TRUE(WaitManaged(there, { other }));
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
        EXPECT_EQ(there.Parent(window), there.Root()) << "not reparented";
        EXPECT_EQ(there.TopWindow(), window);
        EXPECT_TRUE(WaitFor([&] { return there.BothHeldElsewhere(); }));
        for (int i = 1; i <= 3; ++i) {
            there.MovePointer(100 + 30 * i, 100 + 20 * i);
            Pause(100); // moves a little apart, as a hand makes them
        }
        // Once it has drawn again (and so read the moves), give it time to (wrongly) end.
        ASSERT_TRUE(there.WaitChanges(0, 0, 800, 600)) << "the picture stands still";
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

// `vortel --watch` on the session bus, as a video player meets it: a private bus (the
// reference dbus-daemon, as dbus-run-session starts it), a real watcher, a client that
// inhibits over org.freedesktop.ScreenSaver and stays connected (bus_client) or calls once
// and leaves (gdbus), and the server's saver after one idle second.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"

#include "x11_session.h"
// clang-format on

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace x11_session;

// What a command printed on its standard output.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class WatchBusX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kSaverCaption).empty(); }));
        ASSERT_TRUE(
            WaitFor([&] { return m_server.FindByCaption(names::kWatcherCaption).empty(); }));
        m_bus = std::make_unique<PipedChild>([] {
            Exec({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1" });
        });
        const std::optional<std::string> address = m_bus->NextLine();
        ASSERT_TRUE(address && !address->empty()) << "dbus-daemon gave no address";
        m_address = *address;
    }
    void TearDown() override
    {
        m_server.ServerSaverOff();
        for (Window w : m_server.FindByCaption(names::kSaverCaption))
            if (const pid_t pid = PidOf(w))
                kill(pid, SIGTERM);
        m_server.WaitGone(names::kSaverCaption);
    }
    pid_t PidOf(Window w) const
    {
        const std::vector<long> pid = m_server.Longs(w, "_NET_WM_PID");
        return pid.empty() ? 0 : pid_t(pid[0]);
    }
    std::unique_ptr<Vortel> StartWatcher(const std::string& address)
    {
        auto watcher = std::make_unique<Vortel>(m_config.Path(), "--watch",
            Vortel::Options {
                .env = { { "DBUS_SESSION_BUS_ADDRESS", address } }, .keepStderr = true });
        EXPECT_TRUE(
            WaitFor([&] { return m_server.FindByCaption(names::kWatcherCaption).size() == 1; }));
        return watcher;
    }
    // Waits until the watcher's name is on the bus.
    bool NameServed() const
    {
        return WaitFor([&] {
            return Gdbus("/org/freedesktop/ScreenSaver", "GetActive").find("(false,)") == 0;
        });
    }
    std::string Gdbus(const std::string& path, const std::string& call) const
    {
        return Output("DBUS_SESSION_BUS_ADDRESS='" + m_address
            + "' gdbus call --session --dest org.freedesktop.ScreenSaver --object-path " + path
            + " --method org.freedesktop.ScreenSaver." + call + " 2>&1");
    }
    // A client that inhibits and stays; its cookie once it has it.
    std::unique_ptr<PipedChild> Inhibitor(std::string* cookie) const
    {
        const std::string address = m_address;
        auto client = std::make_unique<PipedChild>([address] {
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            Exec({ BUS_CLIENT_EXE, "inhibit" });
        });
        *cookie = client->NextLine().value_or("");
        return client;
    }
    // No saver for `ms` (two timeouts of one second and more).
    bool NoSaverFor(int ms) const
    {
        for (int i = 0; i < ms / 100; ++i) {
            if (!m_server.FindByCaption(names::kSaverCaption).empty())
                return false;
            Pause(100);
        }
        return true;
    }
    static bool Terminate(Vortel& watcher)
    {
        kill(watcher.Pid(), SIGTERM);
        return watcher.WaitEnded() && watcher.EndedCleanly();
    }

    Server m_server;
    ConfigHome m_config;
    std::unique_ptr<PipedChild> m_bus;
    std::string m_address;
};

TEST_F(WatchBusX11, AnInhibitorHoldsTheSaverOffUntilItGivesItsCookieBack)
{
    std::unique_ptr<Vortel> watcher = StartWatcher(m_address);
    ASSERT_TRUE(NameServed()) << watcher->Stderr();
    std::string cookie;
    std::unique_ptr<PipedChild> client = Inhibitor(&cookie);
    ASSERT_FALSE(cookie.empty());
    EXPECT_NE(cookie, "0");
    m_server.ServerSaverAfter(1);
    EXPECT_TRUE(NoSaverFor(3000));
    EXPECT_FALSE(m_server.ServerSaverOn()) << "the server's own saver is held off too";
    // Given back: the next idle second starts the saver, which GetActive then reports.
    ASSERT_TRUE(client->Send("uninhibit"));
    EXPECT_EQ(client->NextLine().value_or(""), "uninhibited");
    EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    EXPECT_TRUE(WaitFor(
        [&] { return Gdbus("/org/freedesktop/ScreenSaver", "GetActive").find("(true,)") == 0; }));
    // The same object answers at /ScreenSaver, where some players call.
    EXPECT_EQ(Gdbus("/ScreenSaver", "GetActive").find("(true,)"), 0u);
    client->CloseInput();
    m_server.ServerSaverOff();
    EXPECT_TRUE(Terminate(*watcher));
    EXPECT_EQ(watcher->Stderr(), "");
}

TEST_F(WatchBusX11, TheRestOfTheInterfaceStartsEndsAndReports)
{
    std::unique_ptr<Vortel> watcher = StartWatcher(m_address);
    ASSERT_TRUE(NameServed()) << watcher->Stderr();
    const std::string path = "/org/freedesktop/ScreenSaver";
    // SetActive true starts the saver at once, false ends it; Lock starts it too.
    EXPECT_EQ(Gdbus(path, "SetActive true").find("(true,)"), 0u);
    ASSERT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    EXPECT_EQ(Gdbus(path, "GetActive").find("(true,)"), 0u);
    EXPECT_EQ(Gdbus(path, "GetActiveTime").find("(uint32 "), 0u) << Gdbus(path, "GetActiveTime");
    EXPECT_EQ(Gdbus(path, "SetActive false").find("(true,)"), 0u);
    EXPECT_TRUE(m_server.WaitGone(names::kSaverCaption));
    EXPECT_TRUE(WaitFor([&] { return Gdbus(path, "GetActive").find("(false,)") == 0; }));
    EXPECT_EQ(Gdbus(path, "GetActiveTime").find("(uint32 0,)"), 0u);
    EXPECT_EQ(Gdbus(path, "Lock").find("()"), 0u);
    ASSERT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    EXPECT_EQ(Gdbus(path, "SetActive false").find("(true,)"), 0u);
    EXPECT_TRUE(m_server.WaitGone(names::kSaverCaption));
    // The idle time in seconds, which SimulateUserActivity starts again.
    Pause(2100);
    unsigned idle = 0;
    EXPECT_EQ(std::sscanf(Gdbus(path, "GetSessionIdleTime").c_str(), "(uint32 %u,)", &idle), 1);
    EXPECT_GE(idle, 2u);
    EXPECT_EQ(Gdbus(path, "SimulateUserActivity").find("()"), 0u);
    EXPECT_EQ(Gdbus(path, "GetSessionIdleTime").find("(uint32 0,)"), 0u);
    // A call it does not know is refused, and the watcher goes on.
    EXPECT_NE(Gdbus(path, "NoSuchMethod").find("Error"), std::string::npos);
    EXPECT_FALSE(watcher->Ended());
    EXPECT_TRUE(Terminate(*watcher));
    EXPECT_EQ(watcher->Stderr(), "");
}

TEST_F(WatchBusX11, AnInhibitorThatLeavesTheBusIsDropped)
{
    std::unique_ptr<Vortel> watcher = StartWatcher(m_address);
    ASSERT_TRUE(NameServed()) << watcher->Stderr();
    // Killed while it inhibits.
    std::string cookie;
    std::unique_ptr<PipedChild> client = Inhibitor(&cookie);
    ASSERT_FALSE(cookie.empty());
    m_server.ServerSaverAfter(1);
    EXPECT_TRUE(NoSaverFor(2500));
    client->Kill();
    EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    m_server.ServerSaverOff();
    for (Window w : m_server.FindByCaption(names::kSaverCaption))
        kill(PidOf(w), SIGTERM);
    ASSERT_TRUE(m_server.WaitGone(names::kSaverCaption));
    // A call that leaves at once (gdbus) holds nothing either.
    EXPECT_EQ(Gdbus("/org/freedesktop/ScreenSaver", "Inhibit gdbus test").find("(uint32 "), 0u);
    m_server.ServerSaverAfter(1);
    EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    m_server.ServerSaverOff();
    EXPECT_TRUE(Terminate(*watcher));
}

TEST_F(WatchBusX11, ANameAnotherProgramOwnsIsLeftToIt)
{
    const std::string address = m_address;
    PipedChild owner([address] {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        Exec({ BUS_CLIENT_EXE, "own" });
    });
    ASSERT_EQ(owner.NextLine().value_or(""), "owned");
    std::unique_ptr<Vortel> watcher = StartWatcher(m_address);
    EXPECT_TRUE(WaitFor([&] { return Lines(watcher->Stderr()) == 1; }));
    EXPECT_NE(watcher->Stderr().find("belongs to another program"), std::string::npos)
        << watcher->Stderr();
    // The watcher still does its own job.
    m_server.ServerSaverAfter(1);
    EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    m_server.ServerSaverOff();
    EXPECT_TRUE(Terminate(*watcher));
    EXPECT_EQ(Lines(watcher->Stderr()), 1u) << watcher->Stderr();
}

TEST_F(WatchBusX11, WithoutABusAndWhenTheBusGoesTheWatcherGoesOnAndSaysSoOnce)
{
    {
        std::unique_ptr<Vortel> watcher = StartWatcher("unix:path=/nonexistent/bus");
        m_server.ServerSaverAfter(1);
        EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
        m_server.ServerSaverOff();
        EXPECT_TRUE(Terminate(*watcher));
        EXPECT_EQ(Lines(watcher->Stderr()), 1u) << watcher->Stderr();
        EXPECT_NE(watcher->Stderr().find("no session bus"), std::string::npos);
        ASSERT_TRUE(m_server.WaitGone(names::kSaverCaption));
    }
    // The bus goes while an inhibitor holds the saver off: the hold goes with it.
    std::unique_ptr<Vortel> watcher = StartWatcher(m_address);
    ASSERT_TRUE(NameServed()) << watcher->Stderr();
    std::string cookie;
    std::unique_ptr<PipedChild> client = Inhibitor(&cookie);
    ASSERT_FALSE(cookie.empty());
    m_bus->Kill();
    EXPECT_TRUE(WaitFor([&] { return Lines(watcher->Stderr()) == 1; }));
    EXPECT_NE(watcher->Stderr().find("went away"), std::string::npos) << watcher->Stderr();
    m_server.ServerSaverAfter(1);
    EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
    EXPECT_FALSE(watcher->Ended());
    m_server.ServerSaverOff();
    EXPECT_TRUE(Terminate(*watcher));
    EXPECT_EQ(Lines(watcher->Stderr()), 1u) << watcher->Stderr();
}

} // namespace

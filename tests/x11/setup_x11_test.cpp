// `vortel --setup xscreensaver` with XScreenSaver's real daemon, as an unprivileged user
// (nobody when the tests run as root), in a home with no .xscreensaver: the command makes the
// file from the daemon's defaults on this system, a second call changes nothing, and the
// daemon started afterwards runs Vortel by the line the command added when it is selected
// (xscreensaver-command -select), in the daemon's window.
#include "x11_session.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace x11_session;
namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

bool DaemonDefaultsInstalled()
{
    return fs::exists("/etc/X11/app-defaults/XScreenSaver")
        || fs::exists("/usr/share/X11/app-defaults/XScreenSaver");
}

// A home of its own with the program on its PATH, for the user the daemon runs as.
class XScreenSaverHome {
public:
    XScreenSaverHome()
    {
        char pattern[] = "/tmp/vortel-setup-xss-XXXXXX";
        m_home = mkdtemp(pattern);
        fs::create_directories(m_home + "/bin");
        fs::copy_file(VORTEL_EXE, m_home + "/bin/vortel");
        fs::permissions(m_home + "/bin/vortel", fs::perms(0755));
        fs::permissions(m_home, fs::perms(0755));
        fs::permissions(m_home + "/bin", fs::perms(0755));
        m_asNobody = geteuid() == 0;
        if (m_asNobody) {
            for (const auto& entry : fs::recursive_directory_iterator(m_home))
                (void)!chown(entry.path().c_str(), Nobody, Nobody);
            (void)!chown(m_home.c_str(), Nobody, Nobody);
        }
    }
    ~XScreenSaverHome()
    {
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }
    XScreenSaverHome(const XScreenSaverHome&) = delete;
    XScreenSaverHome& operator=(const XScreenSaverHome&) = delete;

    const std::string& Path() const { return m_home; }
    std::string Program() const { return m_home + "/bin/vortel"; }
    std::string Settings() const { return m_home + "/.xscreensaver"; }
    // Runs `words` as the home's user with its HOME and PATH, output into `log`.
    std::unique_ptr<Child> Start(std::vector<std::string> words, const std::string& log) const
    {
        return std::make_unique<Child>([this, words, log]() mutable {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            (void)!chdir(m_home.c_str());
            setenv("HOME", m_home.c_str(), 1);
            setenv("PATH", (m_home + "/bin:/usr/bin:/bin").c_str(), 1);
            unsetenv("XSCREENSAVER_WINDOW");
            unsetenv("XDG_CONFIG_HOME");
            if (m_asNobody)
                words.insert(words.begin(),
                    { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" });
            Exec(words);
        });
    }

private:
    std::string m_home;
    bool m_asNobody = false;
};

// The copy of the program that runs from `program`, 0 when none does.
pid_t RunningCopy(const std::string& program)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        const pid_t pid = pid_t(std::stol(name));
        if (!error && exe == program && ProcessState(pid) != 'Z')
            return pid;
    }
    return 0;
}

// How many entries the programs setting of a settings text has (each ends in \n).
int ProgramEntries(const std::string& text)
{
    const size_t start = text.find("\nprograms:");
    int entries = 0;
    for (size_t at = start; at != std::string::npos && at < text.size();) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        for (size_t n = line.find("\\n"); n != std::string::npos; n = line.find("\\n", n + 2))
            ++entries;
        if (line.empty() || line.back() != '\\')
            break;
        at = end;
    }
    return entries;
}

TEST(SetupX11, TheRealDaemonRunsVortelByTheLineTheSetupAddedAndASecondSetupChangesNothing)
{
    if (!DaemonDefaultsInstalled())
        GTEST_SKIP() << "XScreenSaver is not installed here (Debian package xscreensaver)";
    XScreenSaverHome home;
    const std::string log = home.Path() + "/log";
    std::unique_ptr<Child> setup = home.Start({ home.Program(), "--setup", "xscreensaver" }, log);
    ASSERT_TRUE(setup->WaitEnded());
    ASSERT_TRUE(setup->EndedCleanly()) << FileText(log);
    EXPECT_NE(FileText(log).find("vortel: made " + home.Settings() + " from "), std::string::npos)
        << FileText(log);
    const std::string made = FileText(home.Settings());
    const int entries = ProgramEntries(made);
    // The daemon's own list is there, Vortel's entry its last.
    ASSERT_GT(entries, 10) << made;
    EXPECT_NE(made.find("\t\t\t\tvortel -root\t\t\t\t    \\n\n"), std::string::npos) << made;
    struct stat own { };
    ASSERT_EQ(stat(home.Settings().c_str(), &own), 0);
    EXPECT_EQ(own.st_uid, geteuid() == 0 ? Nobody : geteuid()) << "the file is not the user's";

    setup = home.Start({ home.Program(), "--setup", "xscreensaver" }, log);
    ASSERT_TRUE(setup->WaitEnded());
    ASSERT_TRUE(setup->EndedCleanly()) << FileText(log);
    EXPECT_NE(FileText(log).find("already; nothing changed"), std::string::npos) << FileText(log);
    EXPECT_EQ(FileText(home.Settings()), made);

    // The daemon reads the file and runs the entry, found by the program's name on PATH.
    const std::string daemonLog = home.Path() + "/daemon.log";
    std::unique_ptr<Child> daemon
        = home.Start({ "xscreensaver", "-no-splash", "-verbose" }, daemonLog);
    ASSERT_TRUE(WaitFor([&] {
        return daemon->Ended() || Command({ "xscreensaver-command", "-time" });
    }));
    ASSERT_FALSE(daemon->Ended()) << FileText(daemonLog);
    ASSERT_TRUE(Command({ "xscreensaver-command", "-select", std::to_string(entries) }))
        << FileText(daemonLog);
    pid_t hack = 0;
    EXPECT_TRUE(WaitFor([&] { return (hack = RunningCopy(home.Program())) != 0; }))
        << "the daemon runs no vortel\n"
        << FileText(daemonLog);
    if (hack) {
        // In the daemon's window, as its hacks run.
        const std::string environment = FileText("/proc/" + std::to_string(hack) + "/environ");
        EXPECT_NE(environment.find("XSCREENSAVER_WINDOW="), std::string::npos);
        const std::string command = FileText("/proc/" + std::to_string(hack) + "/cmdline");
        EXPECT_NE(command.find("-root"), std::string::npos) << command;
    }
    Command({ "xscreensaver-command", "-exit" });
    daemon->WaitEnded(std::chrono::seconds(5));
    daemon.reset();
    if (hack) {
        EXPECT_TRUE(WaitFor([&] {
            const char state = ProcessState(hack);
            return state == 0 || state == 'Z';
        })) << "vortel outlived the daemon";
    }
}

} // namespace

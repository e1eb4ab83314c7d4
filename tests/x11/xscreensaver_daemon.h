// xscreensaver_daemon.h: XScreenSaver's real daemon as a peer of the x11 tests, on the
// display that DISPLAY names. Include after <gtest/gtest.h> and x11_session.h.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace x11_session {

// XScreenSaver's daemon, run as an unprivileged user (it runs no hack as root) with a
// private HOME whose .xscreensaver lists only vortel, with `switches` after it.
class Daemon {
public:
    static constexpr uid_t Nobody = 65534;

    explicit Daemon(const std::string& switches)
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
            << m_hack << " " << switches << "\t\\n\n";
        std::filesystem::create_directories(m_home + "/.config/vortel");
        std::ofstream(m_home + "/.config/vortel/registry.reg") << StoreText("1");
        m_asNobody = geteuid() == 0;
        if (m_asNobody) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home))
                (void)!chown(entry.path().c_str(), Nobody, Nobody);
            (void)!chown(m_home.c_str(), Nobody, Nobody);
        }
        m_log = m_home + ".log";
        m_daemon = std::make_unique<Child>([&] {
            const int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            (void)!chdir(m_home.c_str());
            setenv("HOME", m_home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
            unsetenv("XSCREENSAVER_WINDOW");
            std::vector<std::string> words { "xscreensaver", "-no-splash", "-verbose" };
            if (m_asNobody)
                words.insert(words.begin(),
                    { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" });
            Exec(words);
        });
    }
    ~Daemon()
    {
        Command({ "xscreensaver-command", "-exit" });
        m_daemon->WaitEnded(std::chrono::seconds(5));
        m_daemon.reset(); // killed if it still runs
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
        std::filesystem::remove(m_log, ignored);
    }
    bool Running() { return m_daemon->Started() && !m_daemon->Ended(); }
    // Whether the unprivileged user can run the program's copy.
    bool HackRunnable() const
    {
        return !m_asNobody
            || Command({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                "test", "-x", m_hack });
    }
    std::string Log() const { return FileText(m_log); }
    // The running copy of the program, by its command line; 0 when none runs.
    pid_t HackPid() const
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string command = FileText(entry.path().string() + "/cmdline");
            const pid_t pid = pid_t(std::stol(name));
            if (command.rfind(m_hack + '\0', 0) == 0 && ProcessState(pid) != 'Z')
                return pid;
        }
        return 0;
    }
    // The lines the program said in the daemon's log (its standard error goes there).
    std::vector<std::string> HackLines() const
    {
        std::vector<std::string> lines;
        const std::string log = Log();
        for (size_t at = 0; at < log.size();) {
            const size_t end = std::min(log.find('\n', at), log.size());
            const std::string line = log.substr(at, end - at);
            if (line.find("vortel:") != std::string::npos)
                lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }

private:
    std::string m_home, m_log, m_hack;
    bool m_asNobody = false;
    std::unique_ptr<Child> m_daemon;
};

} // namespace x11_session

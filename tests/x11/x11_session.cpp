// x11_session.cpp: the x11 tests' shared waits and child processes (see x11_session.h; the
// connection is in x11_session_server.cpp).
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"
// clang-format on

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace x11_session {

// ---- Waits ------------------------------------------------------------------------------

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The deadline is checked only between polls, so a call can outlast `patience` by a `step` and by
// the time `done` takes. `done` is asked repeatedly and must bear that.
bool WaitFor(
    const std::function<bool()>& done, Clock::duration patience, std::chrono::milliseconds step)
{
    const auto end = Clock::now() + patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    // One more look after the deadline catches a condition that came true during the last sleep;
    // with zero patience it is the only look.
    return done();
}

// ---- Processes ----------------------------------------------------------------------------

void Exec(const std::vector<std::string>& words)
{
    // execvp wants writable char pointers. They point into `copy`, which must not change once they
    // are taken.
    std::vector<std::string> copy = words;
    std::vector<char*> args;
    for (std::string& word : copy)
        args.push_back(word.data());
    args.push_back(nullptr);
    // With no words, `args` holds just the closing null, and the process ends with 127 as for a
    // failed exec.
    if (!args.empty() && args[0])
        execvp(args[0], args.data());
    // exit() would run the parent's atexit work in the fork, including the static ProgramCopy's
    // destructor, which deletes a folder the parent still uses.
    _exit(127);
}

void DropOutput()
{
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `inChild` runs on the fork's copy of memory, so nothing it assigns reaches the parent. When fork
// fails, m_pid is -1 and Started() is false.
void Child::Start(const std::function<void()>& inChild)
{
    m_pid = fork();
    if (m_pid == 0) {
        inChild();
        _exit(127);
    }
}

bool Child::Ended()
{
    // waitpid hands out a status once, so the first one is kept and later calls answer from it.
    if (m_status)
        return true;
    // To waitpid, -1 or 0 would mean other children of the test, whose statuses would be lost to
    // their owners.
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    return m_status.has_value();
}

// A child that never started counts as not ended, so this waits out the whole patience and returns
// false.
bool Child::WaitEnded(Clock::duration patience)
{
    return WaitFor([this] { return Ended(); }, patience);
}

void Child::Kill()
{
    // Ended() first reaps a child that has already finished. That keeps its real status and avoids
    // signalling a process id that may have been reused.
    if (m_pid > 0 && !Ended()) {
        kill(m_pid, SIGKILL);
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid)
            m_status = status;
    }
}

// Reads only the kept status: it stays empty until Ended, WaitEnded or Kill has reaped the child,
// and also when a signal ended it.
std::optional<int> Child::ExitCode() const
{
    if (!m_status || !WIFEXITED(*m_status))
        return std::nullopt;
    return WEXITSTATUS(*m_status);
}

std::optional<int> Child::KilledBy() const
{
    if (!m_status || !WIFSIGNALED(*m_status))
        return std::nullopt;
    return WTERMSIG(*m_status);
}

bool Command(const std::vector<std::string>& words)
{
    Child command([&] {
        DropOutput();
        Exec(words);
    });
    // A command that outlasts the patience gives false, and Child's destructor then kills it.
    return command.WaitEnded() && command.EndedCleanly();
}

char ProcessState(pid_t pid)
{
    const std::string text = FileText("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces and parentheses, so the last one counts: in
    // "42 (a) b) S 1" it is at index 8 and the state at 10.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

PipedChild::PipedChild(const std::function<void()>& inChild)
{
    int in[2], out[2];
    if (pipe(in) != 0)
        return;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    Start([&] {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // If the child kept in[1], it would hold its own input open and never see the end after
        // CloseInput.
        for (int fd : { in[0], in[1], out[0], out[1] })
            close(fd);
        inChild();
    });
    // The parent drops the child's ends; while it held out[1], NextLine could not see the end of
    // the output.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

PipedChild::~PipedChild()
{
    CloseInput();
    if (m_out >= 0)
        close(m_out);
}

void PipedChild::CloseInput()
{
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
}

bool PipedChild::Send(const std::string& line)
{
    const std::string text = line + "\n";
    return m_in >= 0 && write(m_in, text.data(), text.size()) == ssize_t(text.size());
}

// One read may bring several lines or part of one. After "a\nb\nc", two calls return "a" and "b",
// while "c" stays in m_pending until its newline comes; a last line without a newline is not
// returned.
std::optional<std::string> PipedChild::NextLine(Clock::duration patience)
{
    const auto end = Clock::now() + patience;
    for (;;) {
        // Lines already read are served before the clock is checked, even with zero patience.
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd fd { m_out, POLLIN, 0 };
        const int ready = poll(&fd, 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue; // the patience is checked above
        char buffer[512];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        m_pending.append(buffer, size_t(n));
    }
}

ConfigHome::ConfigHome(int speed)
{
    m_path = NewSettingsFolder("vortel-x11");
    SetStoredText(std::to_string(speed));
}

ConfigHome::~ConfigHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ConfigHome::SetStoredText(const std::string& speed, const std::string& desktopLines) const
{
    WriteStore(m_path, StoreText(speed, desktopLines));
}

std::string ConfigHome::StoredSpeed() const
{
    std::istringstream text(Contents());
    const std::string key = "\"Speed\"=\"";
    for (std::string line; std::getline(text, line);) {
        // Matches only at the start of a line. For "Speed"="7" the key is 9 characters, the rest
        // is 7" and the result is 7.
        if (line.rfind(key, 0) == 0) {
            const std::string rest = line.substr(key.size());
            return rest.substr(0, rest.find('"'));
        }
    }
    return "";
}

namespace {

// A copy of the program that another user can run wherever the build is (a checkout in
// root's home, mode 0700, is out of their reach), made once and removed at exit.
class ProgramCopy {
public:
    ProgramCopy()
    {
        char pattern[] = "/tmp/vortel-program-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_folder = pattern;
        std::error_code error;
        // mkdtemp makes the folder with mode 0700, which would keep the other user out.
        std::filesystem::permissions(m_folder, std::filesystem::perms(0755), error);
        m_path = m_folder + "/vortel";
        std::filesystem::copy_file(VORTEL_EXE, m_path, error);
        std::filesystem::permissions(m_path, std::filesystem::perms(0755), error);
        if (error)
            m_path.clear();
    }
    ~ProgramCopy()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    // The copy's path; the build's program when no copy could be made.
    std::string Path() const { return m_path.empty() ? std::string(VORTEL_EXE) : m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

std::string ProgramFor(uid_t user)
{
    if (user == 0)
        return VORTEL_EXE;
    // Built on the first call for a user other than 0, then shared by later calls until exit.
    static const ProgramCopy copy;
    return copy.Path();
}

} // namespace

Vortel::Vortel(
    const std::string& config, const std::vector<std::string>& arguments, const Options& options)
{
    // Must come before the fork: a copy made in the child would be repeated for each start, and
    // the exec would skip its removal.
    const std::string program = ProgramFor(options.user);
    int err = -1;
    if (options.keepStderr) {
        char pattern[] = "/tmp/vortel-stderr-XXXXXX";
        // Opened before the user changes, so the child can write through the inherited descriptor
        // although the file belongs to the test's user.
        err = mkstemp(pattern);
        m_stderrPath = pattern;
    }
    Start([&] {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (!options.display.empty())
            setenv("DISPLAY", options.display.c_str(), 1);
        unsetenv("XSCREENSAVER_WINDOW");
        // The x11 tests look at the X server: no compositor of the tester's own is chosen.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("VORTEL_BACKEND");
        // Comes after the unsets, so a test can put any of those variables back.
        for (const auto& [name, value] : options.env)
            setenv(name.c_str(), value.c_str(), 1);
        // Only what the test asks for is ignored (a background job ignores SIGINT).
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            std::signal(signal, SIG_DFL);
        // Ignored signals stay ignored across an exec, which is how the program receives them.
        for (int signal : options.ignoredSignals)
            std::signal(signal, SIG_IGN);
        // Groups go first, because after setuid the process may no longer change them. Status 126
        // tells this failure from the 127 of a failed exec.
        if (options.user != 0
            && (setgroups(0, nullptr) != 0 || setgid(options.user) != 0
                || setuid(options.user) != 0))
            _exit(126);
        const rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
        if (err >= 0)
            dup2(err, 2);
        std::vector<std::string> words { program };
        words.insert(words.end(), arguments.begin(), arguments.end());
        Exec(words);
    });
    if (err >= 0)
        close(err);
}

// Runs before Child's destructor, so the program may still be writing; an unlinked file lasts
// until its descriptors close.
Vortel::~Vortel()
{
    if (!m_stderrPath.empty())
        unlink(m_stderrPath.c_str());
}

} // namespace x11_session

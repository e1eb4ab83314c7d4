// processes.cpp: starting, reaping and ending the panel's vortel processes.
#include "panel/processes.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace panel {
namespace {

// The argument vector for exec: the path, then the arguments.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& arguments)
{
    // The pointers borrow the characters of `path` and `arguments`, so both must stay alive and
    // unchanged until the exec. The const_cast only satisfies exec's signature; exec does not
    // write to the strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // exec finds the end of the vector by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// In a forked child: the signal handling of a fresh process, then the exec.
[[noreturn]] void ExecVortel(const std::string& path, std::vector<char*>& argv)
{
    // The signal mask survives an exec, so a signal blocked in the panel would stay blocked in
    // vortel. An ignored SIGCHLD would carry over as well.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGCHLD, SIG_DFL);
    execvp(path.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the panel, which exit() would
    // run and flush a second time.
    _exit(127);
}

} // namespace

std::string VortelPath()
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, size_t(length));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            // The slash is kept: /opt/bin/vortel-panel gives /opt/bin/vortel.
            std::string beside = path.substr(0, slash + 1) + "vortel";
            if (access(beside.c_str(), X_OK) == 0)
                return beside;
        }
    }
    return "vortel";
}

bool VortelChild::Start(const std::vector<std::string>& arguments, bool onX11)
{
    if (Running())
        return false;
    const std::string path = VortelPath();
    // Built before the fork, so the child has only its environment and signals to set up.
    std::vector<char*> argv = Argv(path, arguments);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Set in the child, so the panel's own environment stays as it was.
        if (onX11)
            setenv("VORTEL_BACKEND", "x11", 1);
        ExecVortel(path, argv);
    }
    m_pid = pid;
    // True means that the fork worked. A failed exec shows later, as a child that ended with 127
    // and is reaped by Running().
    return true;
}

bool VortelChild::Running()
{
    if (m_pid <= 0)
        return false;
    // WNOHANG makes this a poll: 0 means still running. An error other than EINTR, such as no such
    // child, counts as ended.
    const pid_t ended = waitpid(m_pid, nullptr, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR))
        return true;
    m_pid = -1;
    return false;
}

void VortelChild::Stop()
{
    if (!Running())
        return;
    // The child has not been reaped yet, so its process id cannot have passed to another process.
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (!Running())
            return;
        timespec pause { 0, 10 * 1000000L };
        nanosleep(&pause, nullptr);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool StartDetached(const std::vector<std::string>& arguments)
{
    const std::string path = VortelPath();
    std::vector<char*> argv = Argv(path, arguments);
    // The middle process starts the session and ends at once, so the watcher is nobody's
    // child here; a pipe tells whether the exec itself went through.
    int status[2];
    // Close-on-exec is what makes the pipe report: a successful exec closes the last write end and
    // the panel reads end of file, while a failed one sends a byte first.
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = fork();
    if (middle < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (middle == 0) {
        close(status[0]);
        setsid();
        const pid_t watcher = fork();
        // The watcher is not the leader of the new session, so it does not gain a controlling
        // terminal by opening one.
        if (watcher != 0)
            _exit(watcher < 0 ? 1 : 0);
        // Its standard input is nothing of the panel's.
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGCHLD, SIG_DFL);
        execvp(path.c_str(), argv.data());
        const char failed = 1;
        (void)!write(status[1], &failed, 1);
        _exit(127);
    }
    // With the panel's own write end open, the read below would never see end of file.
    close(status[1]);
    int middleStatus = 0;
    while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) { }
    char failed = 0;
    ssize_t got;
    while ((got = read(status[0], &failed, 1)) < 0 && errno == EINTR) { }
    close(status[0]);
    // Both checks are needed: if the second fork failed, the pipe also ends without a byte, and
    // only the middle process's exit status 1 tells.
    return WIFEXITED(middleStatus) && WEXITSTATUS(middleStatus) == 0 && got == 0;
}

} // namespace panel

// watch.cpp: the idle watcher (see watch.h).
#include "app/watch.h"

#include "platform/backend.h"
#include "platform/names.h"
#include "platform/wake.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace app {
namespace {

volatile std::sig_atomic_t g_endRequested = 0;

extern "C" void OnEndSignal(int)
{
    g_endRequested = 1;
    platform::WakeFromSignal();
}

// A saver child's end wakes the wait, so it is reaped at once.
extern "C" void OnChildSignal(int) { platform::WakeFromSignal(); }

void InstallHandlers()
{
    platform::InstallSignalWake();
    struct sigaction action { };
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        // A signal the starter ignored (nohup) stays ignored.
        struct sigaction previous { };
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = OnChildSignal;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
}

// Starts `vortel /s` from this same executable; its process id, or -1.
pid_t StartSaver()
{
    const pid_t watcher = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The saver goes when the watcher goes, also when it is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != watcher)
        _exit(0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/proc/self/exe", "vortel", "/s", static_cast<char*>(nullptr));
    std::perror("vortel: cannot start the saver");
    _exit(127);
}

// Reaps the saver when it has ended; -1 then.
pid_t Reap(pid_t saver)
{
    if (saver > 0 && waitpid(saver, nullptr, WNOHANG) == saver)
        return -1;
    return saver;
}

// Ends the saver (as any ending signal does: it restores the cursor and the server's saver)
// and waits for it, a few seconds at most before it is killed.
void EndSaver(pid_t saver)
{
    if (saver <= 0)
        return;
    kill(saver, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        const pid_t ended = waitpid(saver, nullptr, WNOHANG);
        if (ended == saver || (ended < 0 && errno != EINTR))
            return;
        timespec pause { 0, 10 * 1000000L };
        nanosleep(&pause, nullptr);
    }
    kill(saver, SIGKILL);
    waitpid(saver, nullptr, 0);
}

} // namespace

int RunWatcher()
{
    platform::DisplayBackend& backend = platform::Backend();
    if (!backend.WatchServerSaver()) {
        std::fputs("vortel: the X server has no MIT-SCREEN-SAVER extension, so --watch cannot "
                   "tell when the desktop is idle\n",
            stderr);
        return 1;
    }
    // The search and the window made on its result are one step for every other client, as
    // for the saver: of two watchers started at once exactly one runs.
    backend.HoldServer(true);
    if (backend.FindWindowByCaption(names::kWatcherCaption)) {
        backend.HoldServer(false);
        return 0;
    }
    const platform::HWND window = backend.CreateWindow(
        platform::WindowDesc { .caption = names::kWatcherCaption, .showInTaskbar = false });
    backend.HoldServer(false);
    backend.Flush();
    if (!window)
        return 1;

    g_endRequested = 0;
    InstallHandlers();
    pid_t saver = -1;
    // Each wait ends on an event, a signal or a saver's end; the bound only keeps the
    // timeout's arithmetic small.
    constexpr int LongWaitMs = 3600 * 1000;
    while (!g_endRequested) {
        platform::Event event;
        if (backend.NextEvent(&event, LongWaitMs)) {
            if (event.type == platform::EventType::Destroyed && event.hwnd == window)
                break;
            if (event.type == platform::EventType::ServerSaverOn) {
                saver = Reap(saver);
                if (saver <= 0)
                    saver = StartSaver();
            }
        }
        saver = Reap(saver);
    }
    EndSaver(saver);
    if (backend.IsWindow(window))
        backend.DestroyWindow(window);
    backend.Flush();
    return 0;
}

} // namespace app

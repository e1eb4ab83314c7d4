// watch.cpp: the idle watcher (see watch.h).
#include "app/watch.h"

#include "app/watch_bus.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/wake.h"
#include "toolkit/settings.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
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
pid_t ReapEnded(pid_t saver)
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

// The Wait the panel stored, in minutes (0: never), when there is a valid one.
std::optional<int> StoredWaitMinutes()
{
    const std::string text = toolkit::GetSetting(
        names::kSettingsApplication, names::kSettingsSection, names::kWaitKey, "");
    if (text.empty() || text.size() > 2
        || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int minutes = std::stoi(text);
    return minutes <= 60 ? std::optional<int>(minutes) : std::nullopt;
}

// The watcher's state: its window, its saver child and its bus service.
class Watcher {
public:
    explicit Watcher(platform::HWND window)
        : m_window(window)
        , m_bus(ScreenSaverBus::Watcher {
              .saverRunning = [this] { return Running(); },
              .startSaver = [this] { Start(false); },
              .endSaver = [this] { End(); },
              .userActivity = [] { platform::Backend().ResetIdleTime(); },
              .idleSeconds =
                  [] {
                      std::uint64_t ms = 0;
                      return platform::Backend().IdleMilliseconds(&ms) ? std::uint32_t(ms / 1000)
                                                                       : 0u;
                  },
              .held = [](bool held) { platform::Backend().HoldServerSaverOff(held); },
          })
    {
    }

    int Run();

private:
    bool Running()
    {
        Reap();
        return m_saver > 0;
    }
    // Starts the saver unless one runs; for an idle period, not while an inhibitor holds
    // it off (a client's own SetActive or Lock is no idle period).
    void Start(bool idle)
    {
        if (Running() || (idle && m_bus.Inhibited()))
            return;
        m_saver = StartSaver();
        if (m_saver > 0)
            m_bus.SaverChanged(true);
    }
    void End()
    {
        if (!Running())
            return;
        EndSaver(m_saver);
        m_saver = -1;
        m_bus.SaverChanged(false);
    }
    void Reap()
    {
        const pid_t before = m_saver;
        m_saver = ReapEnded(m_saver);
        if (before > 0 && m_saver <= 0)
            m_bus.SaverChanged(false);
    }

    platform::HWND m_window;
    pid_t m_saver = -1;
    ScreenSaverBus m_bus;
};

int Watcher::Run()
{
    platform::DisplayBackend& backend = platform::Backend();
    m_bus.Open();
    // Started while the server's saver is on already (a login after an idle time): the
    // saver now, not at the next idle period.
    if (backend.ServerSaverIsOn())
        Start(true);
    // Each wait ends on an event, a signal, a saver's end or the bus; the bound only keeps
    // the timeout's arithmetic small.
    constexpr int LongWaitMs = 3600 * 1000;
    while (!g_endRequested) {
        platform::SetExtraWake(m_bus.Fd(), m_bus.Events());
        const int busDue = m_bus.TimeoutMs();
        platform::Event event;
        if (backend.NextEvent(&event, busDue >= 0 && busDue < LongWaitMs ? busDue : LongWaitMs)) {
            if (event.type == platform::EventType::Destroyed && event.hwnd == m_window)
                break;
            if (event.type == platform::EventType::ServerSaverOn)
                Start(true);
        }
        m_bus.Process();
        Reap();
    }
    platform::SetExtraWake(-1, 0);
    End();
    return 0;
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
        std::fputs("vortel: an idle watcher already runs on this display\n", stderr);
        return 0;
    }
    const platform::HWND window = backend.CreateWindow(
        platform::WindowDesc { .caption = names::kWatcherCaption, .showInTaskbar = false });
    backend.HoldServer(false);
    backend.Flush();
    if (!window)
        return 1;
    // The Wait stored with the panel, so that it lasts across logins.
    if (const std::optional<int> minutes = StoredWaitMinutes())
        backend.SetServerSaverTimeout(*minutes * 60);

    g_endRequested = 0;
    InstallHandlers();
    const int status = Watcher(window).Run();
    if (backend.IsWindow(window))
        backend.DestroyWindow(window);
    backend.Flush();
    return status;
}

} // namespace app

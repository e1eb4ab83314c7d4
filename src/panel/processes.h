// processes.h: the vortel processes the panel starts: the executable beside the panel's
// own, a child it keeps track of (the preview, the dialogs, the trial run), and the idle
// watcher, which is started apart so that it outlives the panel.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace panel {

// The `vortel` beside this executable when there is one (an installed or built pair);
// else "vortel", looked up on PATH.
std::string VortelPath();

// One started `vortel` process. Running() reaps it once it has ended; Stop() ends it.
class VortelChild {
public:
    VortelChild() = default;
    ~VortelChild() = default;
    VortelChild(const VortelChild&) = delete;
    VortelChild& operator=(const VortelChild&) = delete;

    // Starts `vortel arguments...` unless one started here still runs. False when it
    // runs already or cannot be started. `onX11`: it runs on the panel's X display whatever
    // the environment would choose (VORTEL_BACKEND=x11): it works with the panel's windows
    // (the preview in its picture box, the dialogs over it), which only X11 has.
    bool Start(const std::vector<std::string>& arguments, bool onX11 = false);
    // True while it runs; an ended process is reaped here.
    bool Running();
    // SIGTERM, then waits for its end (SIGKILL after two seconds). Nothing when it is not
    // running.
    void Stop();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Starts `vortel arguments...` in a session of its own, not as the panel's child (it is
// reaped by the system, and neither the panel's end nor its terminal's ends it). False when
// it could not be started.
bool StartDetached(const std::vector<std::string>& arguments);

} // namespace panel

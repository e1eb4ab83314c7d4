// signals.cpp: ending signals become close requests handled by the pump.
#include "app/signals.h"

#include "platform/wake.h"
#include "saver/password.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <csignal>

namespace app {
namespace {

volatile std::sig_atomic_t g_pendingSignal = 0;

extern "C" void OnEndingSignal(int signal)
{
    g_pendingSignal = signal;
    // Ends a pump's sleep that began just before the flag was set.
    platform::WakeFromSignal();
}

} // namespace

void HandlePendingSignal()
{
    if (g_pendingSignal == 0)
        return;
    // A form still in its Load is closed once Load has finished (it may hide the cursor
    // after a close from a pump inside it): the signal waits for a later pump.
    const auto forms = toolkit::LoadedForms();
    for (const auto& form : forms) {
        if (form->IsInLoad())
            return;
    }
    // The saver ends without asking for its password (also when it is asking right now).
    saver::SetEndWithoutAsking(true);
    // A form in the middle of a close (the saver while its password is being checked)
    // cannot be asked again: the signal stays pending until that close is over, so a close
    // that was refused just before the signal came is requested once more.
    bool closing = false;
    for (const auto& form : forms) {
        if (form->IsClosing())
            closing = true;
        else
            toolkit::Unload(*form, toolkit::UnloadFromTaskManager);
    }
    if (!closing)
        g_pendingSignal = 0;
}

void CloseFormsOnSignals()
{
    g_pendingSignal = 0;
    platform::InstallSignalWake();
    struct sigaction action { };
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        // A signal the starter ignored (nohup, a shell's background job) stays ignored.
        struct sigaction previous { };
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    toolkit::SetPumpHook(HandlePendingSignal);
}

} // namespace app

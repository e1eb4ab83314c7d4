// signals.cpp: ending signals become close requests handled by the pump.
#include "app/signals.h"

#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <csignal>

namespace app {
namespace {

volatile std::sig_atomic_t g_pendingSignal = 0;

extern "C" void OnEndingSignal(int signal) { g_pendingSignal = signal; }

}  // namespace

void HandlePendingSignal()
{
    if (g_pendingSignal == 0)
        return;
    g_pendingSignal = 0;
    for (const auto& form : toolkit::LoadedForms())
        toolkit::Unload(*form, toolkit::UnloadFromTaskManager);
}

void CloseFormsOnSignals()
{
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    toolkit::SetPumpHook(HandlePendingSignal);
}

}  // namespace app

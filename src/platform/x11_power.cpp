// x11_power.cpp: the server side of the monitor's power saving (see power_saving.h): DPMS
// state and timeouts from the DPMS extension, the idle time from MIT-SCREEN-SAVER.
//
// Without the DPMS extension (Xvfb has none) nothing is read or asked, and no Xlib
// complaint is printed: the extension is looked up once, quietly, before any DPMS call.
// Holding the server's saver off resets its idle counter (see SuspendScreenSaver), so the
// idle time from before that is added while no input has come since.
#include "platform/x11.h"

#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <ctime>

namespace platform {
namespace {

std::uint64_t MonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec / 1000000);
}

} // namespace

class X11Backend::PowerServer final : public PowerSavingKeeper::Server {
public:
    explicit PowerServer(X11Backend& backend)
        : m_backend(backend)
    {
        int event = 0, error = 0;
        m_dpms = DPMSQueryExtension(backend.m_display, &event, &error)
            && DPMSCapable(backend.m_display);
    }

    bool Read(
        bool* enabled, PowerTimeouts* timeouts, PowerLevel* current, std::uint64_t* idleMs) override
    {
        Display* display = m_backend.m_display;
        if (!m_dpms || !m_backend.m_screenSaverExtension)
            return false;
        CARD16 level = DPMSModeOn;
        BOOL on = False;
        CARD16 standby = 0, suspend = 0, off = 0;
        if (!DPMSInfo(display, &level, &on) || !DPMSGetTimeouts(display, &standby, &suspend, &off))
            return false;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info)
            return false;
        const bool read = XScreenSaverQueryInfo(display, m_backend.m_root, info) != 0;
        const std::uint64_t idle = info->idle;
        XFree(info);
        if (!read)
            return false;
        *enabled = on != False;
        *timeouts = PowerTimeouts { standby, suspend, off };
        *current = level == DPMSModeStandby ? PowerLevel::Standby
            : level == DPMSModeSuspend      ? PowerLevel::Suspend
            : level == DPMSModeOff          ? PowerLevel::Off
                                            : PowerLevel::On;
        *idleMs = m_backend.TrueIdleMs(idle);
        return true;
    }

    void Force(PowerLevel level) override
    {
        const CARD16 mode = level == PowerLevel::Standby ? DPMSModeStandby
            : level == PowerLevel::Suspend               ? DPMSModeSuspend
            : level == PowerLevel::Off                   ? DPMSModeOff
                                                         : DPMSModeOn;
        DPMSForceLevel(m_backend.m_display, mode);
        XFlush(m_backend.m_display);
    }

private:
    X11Backend& m_backend;
    bool m_dpms = false;
};

void X11Backend::HonourPowerSaving(bool on)
{
    m_honourPowerSaving = on;
    if (m_power)
        m_power->Restart();
}

void X11Backend::TickPowerSaving()
{
    if (!m_honourPowerSaving && !m_screenSaverSuspended)
        return;
    if (!m_powerServer) {
        m_powerServer = std::make_unique<PowerServer>(*this);
        m_power = std::make_unique<PowerSavingKeeper>(*m_powerServer);
    }
    m_power->Tick(std::uint32_t(MonotonicMs()));
}

void X11Backend::NoteIdleBeforeReset()
{
    m_idleBeforeReset = 0;
    m_resetAtMs = MonotonicMs();
    if (!m_screenSaverExtension)
        return;
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(m_display, m_root, info))
            m_idleBeforeReset = info->idle;
        XFree(info);
    }
}

std::uint64_t X11Backend::TrueIdleMs(std::uint64_t serverIdleMs) const
{
    if (m_resetAtMs == 0)
        return serverIdleMs;
    // The counter has run since the reset without input (within a second of slack): the
    // user was idle before it as well.
    const std::uint64_t sinceReset = MonotonicMs() - m_resetAtMs;
    return serverIdleMs + 1000 >= sinceReset ? serverIdleMs + m_idleBeforeReset : serverIdleMs;
}

} // namespace platform

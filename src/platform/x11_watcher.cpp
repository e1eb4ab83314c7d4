// x11_watcher.cpp: what the idle watcher and the desktop pictures ask of the server beside
// windows: the state of its own saver, a hold on it for other programs, its idle time, and
// the monitors (RandR 1.5 monitors, so also those made by `xrandr --setmonitor`; the
// primary one first).
#include "platform/x11.h"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

bool X11Backend::ServerSaverIsOn()
{
    if (!m_screenSaverExtension)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    const bool on = XScreenSaverQueryInfo(m_display, m_root, info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

void X11Backend::HoldServerSaverOff(bool hold)
{
    if (hold == m_saverHeldForOthers || !m_screenSaverExtension)
        return;
    m_saverHeldForOthers = hold;
    // The server's suspension holds its saver and its power saving off alike, and ends
    // with our connection.
    XScreenSaverSuspend(m_display, hold);
    XFlush(m_display);
}

void X11Backend::ResetIdleTime()
{
    XResetScreenSaver(m_display);
    XFlush(m_display);
}

bool X11Backend::IdleMilliseconds(std::uint64_t* ms)
{
    if (!m_screenSaverExtension)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    const bool read = XScreenSaverQueryInfo(m_display, m_root, info) != 0;
    if (read)
        *ms = info->idle;
    XFree(info);
    return read;
}

std::vector<RECT> X11Backend::Monitors()
{
    std::vector<RECT> monitors;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(m_display, &event, &error) || !XRRQueryVersion(m_display, &major, &minor)
        || (major == 1 && minor < 5) || major < 1)
        return monitors;
    int count = 0;
    Trap trap(m_display);
    XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &count);
    trap.Sync();
    for (int i = 0; info && i < count; ++i) {
        if (info[i].width <= 0 || info[i].height <= 0)
            continue;
        const RECT rect { info[i].x, info[i].y, info[i].x + info[i].width,
            info[i].y + info[i].height };
        // The primary monitor first.
        monitors.insert(info[i].primary ? monitors.begin() : monitors.end(), rect);
    }
    if (info)
        XRRFreeMonitors(info);
    return monitors;
}

} // namespace platform

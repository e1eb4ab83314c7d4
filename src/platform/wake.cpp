// wake.cpp: the self-pipe behind WakeFromSignal.
#include "platform/wake.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Written once, before any handler that uses them is installed.
int g_readFd = -1;
int g_writeFd = -1;
int g_extraFd = -1;
short g_extraEvents = 0;

} // namespace

bool InstallSignalWake()
{
    if (g_readFd >= 0)
        return true;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    return true;
}

void WakeFromSignal() noexcept
{
    if (g_writeFd < 0)
        return;
    const int saved = errno;
    const char byte = 1;
    // A full pipe already wakes the wait: a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(g_writeFd, &byte, 1);
    errno = saved;
}

int SignalWakeFd() { return g_readFd; }

void DrainSignalWake()
{
    if (g_readFd < 0)
        return;
    char buffer[64];
    while (read(g_readFd, buffer, sizeof buffer) > 0) { }
}

void SetExtraWake(int fd, short events)
{
    g_extraFd = fd;
    g_extraEvents = events;
}

int ExtraWakeFd() { return g_extraFd; }

short ExtraWakeEvents() { return g_extraEvents; }

} // namespace platform

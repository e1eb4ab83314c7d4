// wake.h: a wake-up that a signal handler can send to a waiting pump.
//
// A signal that arrives just before the pump goes to sleep would otherwise only be seen
// when that sleep ends. The handler calls WakeFromSignal, which writes one byte into a
// pipe; the display backend's wait watches the pipe's read end and returns when it is
// readable, so the pump sees the signal's flag at once.
#pragma once

namespace platform {

// Makes the pipe (once; later calls do nothing). False when it cannot be made: then the
// waits are bounded by their deadlines only, as before.
bool InstallSignalWake();

// Async-signal-safe: one non-blocking write into the pipe. Does nothing without a pipe.
void WakeFromSignal() noexcept;

// The pipe's read end, or -1 without a pipe.
int SignalWakeFd();

// Empties the pipe (after the wait saw it readable).
void DrainSignalWake();

// One more descriptor that the display backend's wait watches beside the pipe (the idle
// watcher's session-bus connection): a wait ends, as for a signal, once it is ready for
// `events` (POLLIN, POLLOUT). -1: none.
void SetExtraWake(int fd, short events);
int ExtraWakeFd();
short ExtraWakeEvents();

} // namespace platform

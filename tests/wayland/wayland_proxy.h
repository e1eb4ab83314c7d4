// wayland_proxy.h: a Wayland wire-protocol proxy for the tests: a compositor without some of
// its globals. It listens on a socket of its own and gives every client that connects a
// connection of its own to the real compositor, passing the messages both ways as they are
// (file descriptors too), except that the registries' global events of the hidden
// interfaces, and their global_remove events, never reach the client. So a client sees the
// real compositor without those globals, and binds the others by their own names.
#pragma once

#include <string>
#include <vector>

namespace wayland_session {

// Listens at `listenPath` (a socket it makes, removing what was there), says "ready" on
// standard output, and proxies to the compositor socket at `upstreamPath` until its standard
// input ends or it is killed; ends the process then. Status 1 when it cannot listen.
[[noreturn]] void RunHidingProxy(const std::string& listenPath, const std::string& upstreamPath,
    const std::vector<std::string>& hiddenInterfaces);

} // namespace wayland_session

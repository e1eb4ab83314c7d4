// watch_bus.cpp: org.freedesktop.ScreenSaver in the idle watcher (see watch_bus.h).
#include "app/watch_bus.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <utility>

namespace app {
namespace {

constexpr const char* ServiceName = "org.freedesktop.ScreenSaver";
constexpr const char* Interface = "org.freedesktop.ScreenSaver";
// Both paths get the same table and the same object, so a cookie given through one path can be
// returned through the other.
constexpr const char* Paths[] = { "/org/freedesktop/ScreenSaver", "/ScreenSaver" };
// Inhibitors held at once, from all clients together.
constexpr std::size_t MaxInhibitors = 4096;

// The monotonic clock keeps running times right when the wall clock is set. Fractions are cut: 12
// s and 345678901 ns give 12345.
std::uint64_t MonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec / 1000000);
}

void Say(const char* line) { std::fprintf(stderr, "vortel: %s\n", line); }

// The methods, each answered by ScreenSaverBus::OnMethod from the message's member name.
int Method(sd_bus_message* message, void* self, sd_bus_error* error);

// The two strings of a method are its argument and reply signatures (s string, u 32-bit unsigned,
// b boolean). The reads and replies in Answer must match them, so change both together. sd-bus
// keeps using the table after registration, hence its static lifetime.
const sd_bus_vtable Vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActive", "", "b", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetActive", "b", "b", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Lock", "", "", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SimulateUserActivity", "", "", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActiveTime", "", "u", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionIdleTime", "", "u", Method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0),
    SD_BUS_VTABLE_END,
};

int Method(sd_bus_message* message, void* self, sd_bus_error* error)
{
    return ScreenSaverBus::OnMethodThunk(message, self, error);
}

} // namespace

ScreenSaverBus::ScreenSaverBus(Watcher watcher)
    : m_watcher(std::move(watcher))
{
}

ScreenSaverBus::~ScreenSaverBus()
{
    if (m_bus)
        sd_bus_flush_close_unref(m_bus);
}

// Every failure leaves m_bus null, which the other methods take as "no connection", so the watcher
// can go on calling them. The NameOwnerChanged match comes before the name is requested, so that
// no client can take a cookie and leave unnoticed.
void ScreenSaverBus::Open()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        Say("no session bus: programs that hold the saver off over D-Bus cannot reach the "
            "watcher");
        return;
    }
    m_bus = bus;
    // The objects first, so that a caller who sees the name finds them.
    for (const char* path : Paths) {
        // Without a slot to hold, the registration lasts as long as the connection. It keeps this
        // pointer, so the object must stay at its address while the bus is open.
        if (sd_bus_add_object_vtable(m_bus, nullptr, path, Interface, Vtable, this) < 0) {
            Close("cannot serve org.freedesktop.ScreenSaver on the session bus");
            return;
        }
    }
    if (sd_bus_match_signal(m_bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged, this)
        < 0) {
        Close("cannot follow the clients on the session bus");
        return;
    }
    // Without queueing: a name that another program owns stays its own.
    const int taken = sd_bus_request_name(m_bus, ServiceName, 0);
    if (taken < 0) {
        if (taken == -EEXIST)
            Say("org.freedesktop.ScreenSaver belongs to another program on the session bus; "
                "the watcher leaves it to it");
        else
            Say("cannot take the name org.freedesktop.ScreenSaver on the session bus");
        // Process has not run on this connection yet, so no cookie is out and there is no hold to
        // end, unlike in Close.
        sd_bus_flush_close_unref(m_bus);
        m_bus = nullptr;
    }
}

int ScreenSaverBus::Fd() const { return m_bus ? sd_bus_get_fd(m_bus) : -1; }

short ScreenSaverBus::Events() const
{
    if (!m_bus)
        return 0;
    const int events = sd_bus_get_events(m_bus);
    // An error or an empty mask still waits for input, so that arriving data wakes the watcher.
    return events > 0 ? short(events) : short(POLLIN);
}

// sd-bus gives an absolute deadline in microseconds on the monotonic clock, with UINT64_MAX for
// none; the wait needs milliseconds from now. A deadline already passed gives 0, so Process runs
// without waiting.
int ScreenSaverBus::TimeoutMs() const
{
    std::uint64_t due = 0;
    if (!m_bus || sd_bus_get_timeout(m_bus, &due) < 0 || due == UINT64_MAX)
        return -1;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs
        = std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec / 1000);
    if (due <= nowUs)
        return 0;
    // Rounded up, so the wait does not end just before the deadline and spin: 1 us left gives 1
    // ms, 1001 us give 2 ms.
    const std::uint64_t ms = (due - nowUs + 999) / 1000;
    return ms > std::uint64_t(INT_MAX) ? INT_MAX : int(ms);
}

void ScreenSaverBus::Process()
{
    // Each call handles one message at most; a few hundred at a time keep a flood from
    // holding the watcher's other work up.
    for (int i = 0; m_bus && i < 256; ++i) {
        // The callbacks run inside this call: Answer and OnOwnerChanged can start or end the saver
        // and change the inhibitors before it returns. A positive result means there may be more
        // to do, 0 that nothing is pending.
        const int handled = sd_bus_process(m_bus, nullptr);
        if (handled < 0) {
            Close("the session bus went away: programs can no longer hold the saver off over "
                  "D-Bus");
            return;
        }
        if (handled == 0)
            return;
    }
}

int ScreenSaverBus::OnMethodThunk(sd_bus_message* message, void* self, sd_bus_error*)
{
    return static_cast<ScreenSaverBus*>(self)->Answer(message);
}

// The result follows sd-bus's rule for handlers: a negative errno becomes an error reply to the
// caller, a positive value means answered, and 0 means not handled.
int ScreenSaverBus::Answer(sd_bus_message* message)
{
    const char* member = sd_bus_message_get_member(message);
    const char* sender = sd_bus_message_get_sender(message);
    // The bus itself fills in the sender's unique name, so a client cannot pass for another when
    // cookies are returned.
    const std::string client = sender ? sender : "";
    const std::string name = member ? member : "";
    if (name == "Inhibit") {
        const char* application = nullptr;
        const char* reason = nullptr;
        const int read = sd_bus_message_read(message, "ss", &application, &reason);
        if (read < 0)
            return read;
        // Other programs' calls: a bound on what they can make the watcher keep.
        if (m_inhibitors.size() >= MaxInhibitors)
            return sd_bus_reply_method_errorf(
                message, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many inhibitors");
        return sd_bus_reply_method_return(message, "u", Inhibit(client, application, reason));
    }
    if (name == "UnInhibit") {
        std::uint32_t cookie = 0;
        const int read = sd_bus_message_read(message, "u", &cookie);
        if (read < 0)
            return read;
        // An unknown cookie, or one of another client, changes nothing and gets the same empty
        // reply.
        UnInhibit(client, cookie);
        return sd_bus_reply_method_return(message, "");
    }
    if (name == "GetActive")
        return sd_bus_reply_method_return(message, "b", int(m_watcher.saverRunning()));
    if (name == "SetActive" || name == "Lock") {
        // sd-bus reads and writes a "b" as an int, so a bool would not do here. The initial 1
        // serves Lock, which has no argument and so takes the starting branch.
        int on = 1;
        if (name == "SetActive") {
            const int read = sd_bus_message_read(message, "b", &on);
            if (read < 0)
                return read;
        }
        if (on)
            m_watcher.startSaver();
        else
            m_watcher.endSaver();
        if (name == "Lock")
            return sd_bus_reply_method_return(message, "");
        return sd_bus_reply_method_return(message, "b", 1);
    }
    if (name == "SimulateUserActivity") {
        m_watcher.userActivity();
        return sd_bus_reply_method_return(message, "");
    }
    if (name == "GetActiveTime") {
        // Taken first because saverRunning may reap an ended saver, which resets the member
        // through SaverChanged; the answer is then 0. A saver started at 5000 ms and asked about
        // at 12900 gives 7 seconds.
        const std::uint64_t since = m_activeSinceMs;
        const std::uint32_t seconds
            = since && m_watcher.saverRunning() ? std::uint32_t((MonotonicMs() - since) / 1000) : 0;
        return sd_bus_reply_method_return(message, "u", seconds);
    }
    if (name == "GetSessionIdleTime")
        return sd_bus_reply_method_return(message, "u", m_watcher.idleSeconds());
    return 0;
}

// Each call makes its own entry, also for a client that already holds one, so every cookie must be
// returned separately before the hold ends.
std::uint32_t ScreenSaverBus::Inhibit(
    const std::string& client, const char* application, const char* reason)
{
    const bool wasHeld = Inhibited();
    std::uint32_t cookie = m_nextCookie++;
    if (cookie == 0 || m_inhibitors.count(cookie))
        cookie = m_nextCookie++; // after a wrap: 0 is no cookie
    // Kept for what they say, not more of it than a line's worth.
    const auto line = [](const char* text) { return std::string(text ? text : "").substr(0, 256); };
    m_inhibitors[cookie] = Inhibitor { client, line(application), line(reason) };
    HoldChanged(wasHeld);
    return cookie;
}

void ScreenSaverBus::UnInhibit(const std::string& client, std::uint32_t cookie)
{
    const bool wasHeld = Inhibited();
    const auto found = m_inhibitors.find(cookie);
    // Only the client that holds a cookie gives it back.
    if (found != m_inhibitors.end() && found->second.client == client)
        m_inhibitors.erase(found);
    HoldChanged(wasHeld);
}

void ScreenSaverBus::DropClient(const std::string& client)
{
    const bool wasHeld = Inhibited();
    for (auto at = m_inhibitors.begin(); at != m_inhibitors.end();) {
        if (at->second.client == client)
            at = m_inhibitors.erase(at);
        else
            ++at;
    }
    HoldChanged(wasHeld);
}

// Reports only the change between none and some: the first inhibitor calls held(true), a second
// calls nothing, and removing the last calls held(false). Callers must therefore take wasHeld
// before they touch the map.
void ScreenSaverBus::HoldChanged(bool wasHeld)
{
    if (wasHeld != Inhibited() && m_watcher.held)
        m_watcher.held(Inhibited());
}

int ScreenSaverBus::OnOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // An unreadable signal is ignored; returning 0 lets sd-bus pass the message on to other
    // handlers.
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !name)
        return 0;
    // A unique name that lost its owner: that client left the bus.
    if (name[0] == ':' && (!after || !after[0]))
        static_cast<ScreenSaverBus*>(self)->DropClient(name);
    return 0;
}

void ScreenSaverBus::SaverChanged(bool active)
{
    // Recorded before the connection is checked, so the start time is kept without a bus too.
    m_activeSinceMs = active ? MonotonicMs() : 0;
    if (!m_bus)
        return;
    for (const char* path : Paths)
        sd_bus_emit_signal(m_bus, path, Interface, "ActiveChanged", "b", int(active));
}

// Closes without flushing, since the connection may already be broken. Ending the hold here keeps
// the server's saver from staying off on behalf of clients that can no longer be heard.
void ScreenSaverBus::Close(const char* why)
{
    Say(why);
    if (m_bus)
        sd_bus_close_unref(m_bus);
    m_bus = nullptr;
    // Nobody can give a cookie back any more: the hold ends.
    const bool wasHeld = Inhibited();
    m_inhibitors.clear();
    HoldChanged(wasHeld);
}

} // namespace app

// watch_bus.h: the idle watcher's answer to org.freedesktop.ScreenSaver on the session bus,
// the interface through which video players and presentation programs hold the saver off.
//
// It owns the name only where no other program does (a desktop's own daemon keeps it), at
// /org/freedesktop/ScreenSaver and at /ScreenSaver, which some players call. Inhibit gives
// a cookie that UnInhibit takes back; while any inhibitor is held the watcher starts no
// saver and holds the server's own saver off. An inhibitor whose client leaves the bus
// (NameOwnerChanged) is dropped. GetActive, SetActive, Lock, SimulateUserActivity,
// GetActiveTime and GetSessionIdleTime answer from the watcher's saver and the server's idle
// time; ActiveChanged is sent when the saver starts and ends.
//
// The connection is sd-bus (libsystemd). A session bus that is missing, a name that another
// program owns, and a bus that goes away are each said once on stderr; none of them ends
// the watcher, which then goes on as the server's idle time alone tells it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <systemd/sd-bus.h>

namespace app {

class ScreenSaverBus {
public:
    // What the service asks of the watcher.
    struct Watcher {
        std::function<bool()> saverRunning;
        std::function<void()> startSaver;
        std::function<void()> endSaver;
        std::function<void()> userActivity;
        std::function<std::uint32_t()> idleSeconds;
        // The inhibitors' hold began (true) or ended (false).
        std::function<void(bool)> held;
    };

    explicit ScreenSaverBus(Watcher watcher);
    ~ScreenSaverBus();
    ScreenSaverBus(const ScreenSaverBus&) = delete;
    ScreenSaverBus& operator=(const ScreenSaverBus&) = delete;

    // Connects and takes the name; says on stderr why not when it cannot.
    void Open();
    // The descriptor to wait on and what to wait for (-1 without a connection), and the
    // longest the wait may last before Process is due (-1: no bound).
    int Fd() const;
    short Events() const;
    int TimeoutMs() const;
    // Handles what the bus sent; a connection that broke is closed here (said once).
    void Process();
    // Whether any inhibitor is held.
    bool Inhibited() const { return !m_inhibitors.empty(); }
    // The watcher's saver started (true) or ended.
    void SaverChanged(bool active);

    // The bus's entry into a method call (for the object table).
    static int OnMethodThunk(sd_bus_message* message, void* self, sd_bus_error* error);

private:
    struct Inhibitor {
        std::string client; // the caller's unique bus name
        std::string application;
        std::string reason;
    };

    static int OnOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
    int Answer(sd_bus_message* message);
    std::uint32_t Inhibit(const std::string& client, const char* application, const char* reason);
    void UnInhibit(const std::string& client, std::uint32_t cookie);
    void DropClient(const std::string& client);
    void HoldChanged(bool wasHeld);
    void Close(const char* why);

    Watcher m_watcher;
    sd_bus* m_bus = nullptr;
    std::map<std::uint32_t, Inhibitor> m_inhibitors;
    std::uint32_t m_nextCookie = 1;
    std::uint64_t m_activeSinceMs = 0; // when the saver started (0: not running)
};

} // namespace app

// power_saving.h: the monitor's power saving while the saver runs.
//
// Holding the X server's own screen saver off (XScreenSaverSuspend) also holds off its
// display power management (DPMS): a saver left running over night would keep the monitor
// lit. So while it runs, the saver applies the server's DPMS timeouts itself: when the user
// has been idle as long as a timeout says, it asks the server for that power level. The
// server wakes the monitor on input, which ends the saver anyway.
//
// The decision is plain data (headless tests); PowerSavingKeeper polls a server interface
// on the millisecond tick clock, so that tests drive it with a fake clock and a fake server.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The DPMS levels, from awake to deepest sleep.
enum class PowerLevel : std::uint8_t { On = 0, Standby = 1, Suspend = 2, Off = 3 };

// The server's timeouts in seconds; 0 switches that level off.
struct PowerTimeouts {
    unsigned standby = 0, suspend = 0, off = 0;
};

// The level the monitor should be at after idleMs without input: the deepest level whose
// timeout is set and has run out, On when none has.
PowerLevel LevelAfterIdle(const PowerTimeouts& timeouts, std::uint64_t idleMs);

// What to ask the server for: that level, when power saving is enabled and it is deeper
// than the monitor's level now; nothing otherwise (the saver never wakes a monitor).
std::optional<PowerLevel> PowerRequest(
    bool enabled, const PowerTimeouts& timeouts, PowerLevel current, std::uint64_t idleMs);

// Looks at the server at most once a second and asks for a deeper level when one is due.
class PowerSavingKeeper {
public:
    class Server {
    public:
        virtual ~Server() = default;
        // The server's DPMS state and the user's idle time; false when there is no DPMS
        // (the extension is missing, as on Xvfb, or the monitor cannot do it).
        virtual bool Read(
            bool* enabled, PowerTimeouts* timeouts, PowerLevel* current, std::uint64_t* idleMs)
            = 0;
        virtual void Force(PowerLevel level) = 0;
    };

    static constexpr std::uint32_t PollMs = 1000;

    explicit PowerSavingKeeper(Server& server)
        : m_server(server)
    {
    }
    // Called often (every pump) with the tick count; ticks wrap modulo 2^32. The first
    // call looks at the server at once.
    void Tick(std::uint32_t nowMs);
    // The next Tick looks at the server again at once (the saver has just started).
    void Restart() { m_started = false; }

private:
    Server& m_server;
    bool m_started = false;
    std::uint32_t m_last = 0;
};

} // namespace platform

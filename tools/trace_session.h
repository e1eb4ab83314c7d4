// trace_session.h: a headless canvas ready for an engine run (vortel-trace, the engine's tests
// and benchmark).
//
// A session selects the headless backend, gives the run a private settings store holding the
// speed, fixes Rnd's seed, makes the clock virtual (the start tick plus one millisecond per
// pump) and loads a borderless pixel-scale form of the toolkit as the canvas (hidden, so that
// the desktop capture sees the screen's picture rather than the canvas itself). It closes the
// canvas (destroys its window) in the pump it is told to; the canvas's image can be kept just
// before, since it goes with the window. Everything is put back when the session ends.
#pragma once

#include "engine/run.h"
#include "platform/headless.h"
#include "toolkit/form.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tracetool {

struct SessionOptions {
    int width = 800; // the canvas's drawing area, pixels
    int height = 600;
    int screenWidth = 1024;
    int screenHeight = 768;
    std::string speed = "9"; // the stored "Speed" text
    std::uint64_t seed = 1;
    std::uint32_t tickStart = 0;
    bool configureWindowOpen = false; // a foreign window captioned "Cyclonia Configure"
};

// A loaded (hidden) borderless form with pixel scale and a W x H drawing area, on the current
// backend: the session's canvas, or a second canvas for a nested run.
std::shared_ptr<toolkit::Form> MakeCanvas(int width, int height);

class Session {
public:
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ok() const { return m_ok; } // false when the settings folder could not be made
    // The private settings folder (in TMPDIR), removed when the session ends.
    const std::string& StoreFolder() const;
    platform::HeadlessBackend& Backend() { return *m_backend; }
    toolkit::Form& Canvas() { return *m_canvas; }
    std::uint64_t Pumps() const { return m_pumps; }

    // Destroys the canvas window in pump `pump` (counted from 1), or in the next pump.
    void CloseAtPump(std::uint64_t pump) { m_closeAt = pump; }
    void CloseAtNextPump() { m_closeAt = m_pumps + 1; }
    bool Closed() const { return m_closed; }

    // Called at the start of every pump, after the clock moved and before a close.
    std::function<void(std::uint64_t pump)> onPump;
    // Called just before the canvas window is destroyed.
    std::function<void()> beforeClose;

    // One run of the engine on the canvas, from set-up to teardown.
    void Run(const engine::RunHooks& hooks);
    // Releases the canvas form (after the run, once its window is gone).
    void ReleaseCanvas() { m_canvas.reset(); }

private:
    class PrivateStore;
    void Close();

    platform::HeadlessBackend* m_backend = nullptr;
    std::unique_ptr<PrivateStore> m_store;
    std::shared_ptr<toolkit::Form> m_canvas;
    std::uint64_t m_pumps = 0;
    std::uint64_t m_closeAt = 0;
    bool m_closed = false;
    bool m_ok = false;
};

} // namespace tracetool

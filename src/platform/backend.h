// backend.h: the display backend behind the user32-style calls and the toolkit.
//
// Three implementations: X11 and Wayland (the program) and headless (unit tests, vortel-trace,
// benchmarks; "no input and no output" apart from what a test puts in). The toolkit and
// the user32 calls reach the display only through this interface. Selection is a call
// (UseHeadlessBackend / UseX11Backend / UseDisplayBackend); only the program's own choice,
// UseDisplayBackend, reads the environment.
#pragma once

#include "platform/damage.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using win32::HWND;
using win32::RECT;

// What a window is made as. Children are placed relative to their parent's client area.
struct WindowDesc {
    HWND parent = 0; // 0: a top-level window
    int x = 0, y = 0; // pixels, relative to the parent (root for top-level)
    int width = 1, height = 1; // pixels; at least 1
    std::string caption {};
    bool border = true; // decorated by the window manager (top-level only)
    bool overrideRedirect = false; // no window manager at all (the saver window)
    bool showInTaskbar = true;
    // Top-level only, for the window manager:
    HWND owner = 0; // the window this one belongs to (WM_TRANSIENT_FOR); 0: none
    bool dialog = false; // a dialog box (_NET_WM_WINDOW_TYPE_DIALOG), else a normal window
    bool fixedSize = false; // the user cannot resize it (minimum = maximum size)
    bool minimizeBox = true; // offers minimising
    bool maximizeBox = true; // offers maximising
    // Not 0: no window is made. The handle that CreateWindow returns stands for drawing
    // straight into this window of another program (or the root): as large as it is,
    // never mapped, moved, stacked, named or grabbed by us; its exposures, new sizes and
    // its end come as events of the handle, and destroying the handle only ends our use
    // of the window. CreateWindow gives 0 when the window is gone or its visual and depth
    // are not those we draw with (a child window of ours can go in it then). X11 only.
    HWND drawInto = 0;
};

enum class EventType : std::uint8_t {
    MouseMove,
    MouseDown,
    MouseUp,
    KeyDown,
    KeyUp,
    // Text typed, after its KeyDown: `ch` holds one byte of its UTF-8 form; a character of
    // several bytes comes as that many KeyChar events in a row.
    KeyChar,
    CloseRequest, // the window manager or the user asked the window to close
    Expose, // part of the window must be shown again from its image
    Activate, // the window became the active one (focus in)
    Deactivate,
    Destroyed, // the window is gone (ours, also when another client destroyed a parent)
    Resized,
    // The X server's own screen saver turned on or off (after WatchServerSaver; hwnd 0).
    ServerSaverOn,
    ServerSaverOff,
};

struct Event {
    EventType type {};
    HWND hwnd = 0;
    int x = 0, y = 0; // pointer position in the window (mouse), or the exposed rectangle's corner
    int width = 0, height = 0; // exposed rectangle / new size
    int button = 0; // 1 left, 2 middle, 3 right
    unsigned key = 0; // virtual key code (VK_* values) for KeyDown/KeyUp
    unsigned shift = 0; // 1 shift, 2 control, 4 alt
    char ch = 0;
};

// One XRGB pixel row buffer view: 32 bits a pixel, 0x00RRGGBB.
struct PixelView {
    const std::uint32_t* pixels = nullptr;
    int stride = 0; // in pixels
    int width = 0;
    int height = 0;
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;

    // ---- Windows ----
    virtual HWND CreateWindow(const WindowDesc& desc) = 0;
    virtual void DestroyWindow(HWND hwnd) = 0;
    virtual bool IsWindow(HWND hwnd) = 0;
    virtual bool IsOwnWindow(HWND hwnd) = 0;
    virtual void SetCaption(HWND hwnd, std::string_view caption) = 0;
    virtual HWND FindWindowByCaption(std::string_view caption) = 0;
    virtual bool GetClientSize(HWND hwnd, int* width, int* height) = 0;
    virtual bool GetRootRect(HWND hwnd, RECT* rect) = 0; // outer rectangle, root coordinates
    // Makes `child` a child of `parent` (0 or Root(): top-level). Returns the previous
    // parent, Root() when the window was top-level, 0 on failure.
    virtual HWND SetParent(HWND child, HWND parent) = 0;
    // The parent window: Root() for a top-level window, 0 when hwnd is not a window.
    virtual HWND Parent(HWND hwnd) = 0;
    virtual void MoveWindow(HWND hwnd, int x, int y, int width, int height) = 0;
    virtual void ShowWindow(HWND hwnd, bool show) = 0;
    virtual bool IsVisible(HWND hwnd) = 0;
    // Foreign windows: an input-swallowing cover while disabled. Our own windows: only the
    // flag, which the toolkit reads to drop input. Returns: was disabled before.
    virtual bool EnableWindow(HWND hwnd, bool enable) = 0;
    virtual bool IsWindowEnabled(HWND hwnd) = 0; // false also when hwnd is not a window
    virtual bool RaiseWindow(HWND hwnd) = 0;
    virtual bool ActivateWindow(HWND hwnd) = 0;
    // Grabs pointer and keyboard for hwnd (false: lets them go). True when both are held
    // now (a release: always). What another client holds is tried again while events are
    // taken, for a few seconds.
    virtual bool GrabInput(HWND hwnd, bool grab) = 0;
    // Holds every other client's requests off the display (true) or lets them run again. A
    // hold ends at the next NextEvent at the latest: waiting with it would stall everyone.
    virtual void HoldServer(bool) { }
    // While `hwnd` (a top-level override-redirect window covering the screen) is shown, it
    // holds the session as a screen locker does, where the display can: the saver with a
    // password. Called before the window is shown; false lets go.
    virtual void HoldSession(HWND hwnd, bool hold) { (void)hwnd, (void)hold; }
    virtual void SetIcon(HWND hwnd, const std::uint32_t* argb, int width, int height) = 0;
    // The window a top-level window belongs to (WM_TRANSIENT_FOR), after it was made; 0: none.
    virtual void SetOwner(HWND hwnd, HWND owner) = 0;
    virtual int CaptionHeight() = 0;

    // ---- Screen ----
    virtual HWND Root() = 0;
    virtual int ScreenWidth() = 0; // pixels
    virtual int ScreenHeight() = 0; // pixels
    virtual double Dpi() = 0; // 96 unless the desktop says otherwise
    // Reads the screen rectangle (x, y, w, h) into dst (XRGB, dstStride pixels a row).
    // Parts outside the screen read as black. False when nothing could be read.
    virtual bool ReadScreen(int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
        = 0;
    // The same without a copy: `view` shows the rectangle, which must lie inside the
    // screen, in memory the backend holds until its next call. False when the backend
    // cannot (the caller then uses ReadScreen).
    virtual bool ReadScreenView(int x, int y, int width, int height, PixelView* view)
    {
        (void)x, (void)y, (void)width, (void)height, (void)view;
        return false;
    }

    // Screen reads from now on show the desktop picture that goes with `host` (a preview's
    // host window; 0: the screen itself): a picture that a screen-saver daemon keeps of the
    // desktop on the host or the root, else, for a host that covers the screen and is not
    // shown yet, the screen as it is now; else the screen. Where what the host shows at
    // that moment is one plain colour, the desktop's wallpaper instead, if it has one.
    virtual void UseDesktopPictureOf(HWND host) = 0;

    // ---- Presenting a window's persistent image ----
    // Shows the damaged parts (window coordinates, half-open) of `image` in the window.
    // The backend may read the damaged parts later, when it sends them (up to a display
    // refresh later, then showing what the image holds by then): `image` stays readable
    // until the window's next present or destruction, or until ReleaseImage is called
    // for it.
    virtual void PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage) = 0;
    // The memory [pixels, pixels + bytes) is about to be freed or reused: what the backend
    // still has to show from it goes out now, and it is never read again.
    virtual void ReleaseImage(const void* pixels, std::size_t bytes) { (void)pixels, (void)bytes; }
    void Present(HWND hwnd, const PixelView& image, const RECT& damage)
    {
        PresentDamage(hwnd, image, DamageList(damage));
    }

    // ---- Cursor and the server's own screen saver ----
    virtual void SetCursorHidden(bool hidden) = 0;
    virtual void SuspendScreenSaver(bool suspend) = 0;
    // From now on the server's own saver reports turning on and off as ServerSaverOn and
    // ServerSaverOff events. False when the server cannot say (no MIT-SCREEN-SAVER).
    virtual bool WatchServerSaver() { return false; }
    // The server's saver timeout in seconds (0: it never starts by itself), as `xset q`
    // shows it; false when it cannot be read.
    virtual bool ServerSaverTimeout(int* seconds) = 0;
    // Sets that timeout, keeping the server's other saver settings, as `xset s N` does.
    virtual bool SetServerSaverTimeout(int seconds) = 0;
    // Whether the server's own saver is on right now (false when the server cannot say).
    virtual bool ServerSaverIsOn() { return false; }
    // Holds the server's saver, and with it the monitor's power saving, off for as long as
    // `hold` is on, for a program that asked the watcher to (as a video player's own
    // suspension of the server's saver does). Undone by the server if the process dies.
    virtual void HoldServerSaverOff(bool hold) { (void)hold; }
    // Restarts the server's idle time, as input would.
    virtual void ResetIdleTime() { }
    // The time since the last input, as the server counts it; false when it cannot say.
    virtual bool IdleMilliseconds(std::uint64_t* ms)
    {
        (void)ms;
        return false;
    }
    // The monitors, in root coordinates, as the server lists them (RandR's monitors, also
    // those that `xrandr --setmonitor` made), the primary one first; empty when it names none.
    virtual std::vector<RECT> Monitors() { return {}; }
    // While the server's saver is suspended, and while this is on (a preview in a daemon's
    // full-screen window), the server's display power-saving timeouts are applied by us.
    virtual void HonourPowerSaving(bool on) = 0;

    // ---- Events ----
    // Takes the next pending event; with none pending waits up to timeoutMs (0: no wait).
    virtual bool NextEvent(Event* event, int timeoutMs) = 0;
    // The same for a paced wait: with none pending waits until GetTickCount reaches dueTick
    // (no wait once it has; ticks wrap modulo 2^32). A signal ends the wait at once (false),
    // so its handler's work is seen by the next pump. With a replaced clock (tests,
    // vortel-trace) it waits as NextEvent(event, 1) does.
    virtual bool NextEventBy(Event* event, std::uint32_t dueTick) = 0;
    // Flushes requests to the display.
    virtual void Flush() = 0;
    // Why windows of ours cannot live inside another program's window on this display (a
    // preview's host), as one line for stderr; nullptr when they can.
    virtual const char* ForeignParentRefusal() const { return nullptr; }
    // Errors the display reported for requests of ours that are no query about another
    // program's window, since the start: a caller that must fail closed (the password
    // prompt) compares it before and after.
    virtual unsigned ErrorCount() { return 0; }
};

// The backend in use. The program selects X11 once at start; tests select headless.
DisplayBackend& Backend();
bool HasBackend();
void SetBackend(std::unique_ptr<DisplayBackend> backend);

// Creates the headless backend and makes it current; returns it for a test to drive.
class HeadlessBackend;
HeadlessBackend& UseHeadlessBackend(int screenWidth = 1024, int screenHeight = 768);

// Opens the X display and makes the X11 backend current. False (with one line on stderr)
// when the display cannot be opened.
bool UseX11Backend();

// Makes the program's backend current: Wayland when WAYLAND_DISPLAY is set and the
// compositor offers the layer shell, X11 otherwise; VORTEL_BACKEND=x11|wayland chooses
// instead. False (with one line on stderr) when the chosen one cannot run.
bool UseDisplayBackend();

// The display backends this build has, by name, separated by spaces.
const char* BuiltBackends();

// True while a window of ours asked for the pointer and keyboard grab (from GrabInput(h,
// true) to GrabInput(h, false)). Code that may block (the settings file's lock) does not
// wait then: input reaches nobody else, and only the pump lets the window see it.
bool InputGrabbed();
void SetInputGrabbed(bool grabbed);
// True while we hold the X server (HoldServer): no other client runs, so nothing of ours
// waits for another process then either.
bool ServerHeld();
void SetServerHeld(bool held);

// ---- Clock behind GetTickCount ----
// Replaces the millisecond clock (tests start it near 2^32 to test the wrap); an empty
// function restores CLOCK_MONOTONIC.
void SetClock(std::function<std::uint32_t()> clock);

// How far GetTickCount runs ahead of CLOCK_MONOTONIC (ns, 0 or more): the display backend
// lets the frames of a fast speed run back to back and take the sleep they owe at once
// (x11.h); each frame still sees the tick it would have seen had it slept on its own. The
// lead stays within a display refresh and only the backend's wait sets it.
void SetClockLead(std::int64_t leadNs);
std::int64_t ClockLead();
// The CLOCK_MONOTONIC time, in nanoseconds, at which GetTickCount reaches `dueTick` (now,
// when it has already: the difference is taken modulo 2^32 as a signed value). False while
// a replaced clock is in use: its ticks have no place in real time.
bool TickDeadline(std::uint32_t dueTick, std::int64_t* monotonicNs);
// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t MonotonicNs();

} // namespace platform

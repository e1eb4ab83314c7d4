// x11.h: the display backend over Xlib. Only src/platform/ (and tests that inspect the
// server) include this header.
//
// What it does:
// - Windows are X windows of the default visual, each with the class hint
//   "SCRNSAVE:Vortel"; top-level ones carry WM_DELETE_WINDOW, _NET_WM_PID, captions as
//   _NET_WM_NAME (UTF-8) and WM_NAME, WM_CLIENT_MACHINE, _NET_WM_WINDOW_TYPE (normal or
//   dialog), and, when asked, an owner (WM_TRANSIENT_FOR), a fixed size (WM_NORMAL_HINTS
//   minimum = maximum, kept on every resize), no decorations or no minimise/maximise/resize
//   (_MOTIF_WM_HINTS), no task-bar entry (_NET_WM_STATE_SKIP_TASKBAR) or override-redirect.
// - Drawing straight into another program's window (WindowDesc::drawInto) makes no window:
//   the handle is an XID of ours that names no resource (XAllocID), mapped to that window
//   for presents and for its Expose, ConfigureNotify and DestroyNotify, which we select
//   beside its owner's own selection.
// - Our windows are tracked from events: a table filled on creation and emptied by our own
//   DestroyWindow and by DestroyNotify, which also reports windows that died because
//   another client destroyed an ancestor. A foreign window that one of ours is put in (a
//   preview's host) is watched for its own DestroyNotify too. IsWindow on our windows
//   makes no round trip: it reads what the server has sent, so another client's
//   destruction is seen as soon as its event has arrived. Foreign windows are asked of
//   the server.
// - Only top-level windows select key events: a key typed while the pointer is over one of
//   our child windows goes up to its top-level window, and one over a child that another
//   program hosts goes to that program (the toolkit routes a form's keys to its focus).
// - FindWindowByCaption walks the whole tree under the root, mapped or not, so it sees the
//   windows of every client, also inside a reparenting window manager's frames.
// - Screen reads come from the desktop picture of a preview's host where it has one
//   (UseDesktopPictureOf, x11_desktop.cpp): _SCREENSAVER_SCREENSHOT, or the screen as it
//   was before a full-screen host showed, or the root's wallpaper (_XROOTPMAP_ID) where
//   the host shows one plain colour at its start.
// - Present notes the damage and the image; the damage of the frames in between is merged,
//   and at most once per display refresh it is copied, packed rectangle after rectangle,
//   into a per-window staging segment and shown with MIT-SHM, or with XPutImage where SHM
//   is missing. The segment is a ring of a few presents' rectangles, not a copy of the
//   window (1/12 of the screen at most; what does not fit goes by XPutImage), so a
//   full-screen window costs one full-screen image, the caller's. A present is staged
//   after the one before and asks for no completion, unless the ring is filling up: a
//   frame wakes the process once. Screen reads use the segment too, band by band.
// - Short waits (a frame's pump, a fast speed's paced wait) do not sleep one by one: the
//   frames due before the next present run back to back, GetTickCount running ahead for
//   them (SetClockLead), and the sleep they owe is taken at once, until that present is
//   due (see WaitForEvent).
// - While it holds the server's own saver off, and while asked to (a preview in a daemon's
//   window), it applies the server's DPMS timeouts itself (x11_power.cpp).
// - The pointer and keyboard grabs (keys not reported to the focus window, even one of
//   ours) are tried again while another client holds one of them (a menu, a drag, a
//   locker): every 50 ms for 5 s, then every second, for as long as the window wants them.
//   Windows that want them stack: the last has them, and when it lets them go or is
//   destroyed the one below takes them over before anything else. A window that wants them
//   and is unmapped by another client is mapped again at once; one covered by another
//   client's window is raised again; one that another client reparents, moves or resizes
//   goes back (override-redirect: no window manager moves it) and takes the grabs again.
// - A screen that changes size (RandR) is covered again by our override-redirect windows
//   that covered it; the part they have no picture for is black.
// - Events that another client sent (send_event set) count for nothing, except the
//   ClientMessage and ConfigureNotify a window manager sends to the windows it manages.
// - A saver, a configuration dialog, a change dialog and a watcher are found by caption
//   only where a lock file of ours says one runs: each such window holds a lock per
//   display and caption under $XDG_RUNTIME_DIR (x11_instances.cpp), so another client's
//   window with our caption counts for nothing, and no search walks the tree for them
//   while the lock is free. HoldServer takes a start lock, so that a start's search and
//   the window it makes are one step for other starts; the next NextEvent lets it go at
//   the latest. Only without a lock folder does it grab the server instead.
// - X errors are trapped and recorded for the call that asked; none ends the process. A
//   lost connection ends it with one line on stderr and exit status 1.
//
// - A window of another client that we disable gets an InputOnly cover that takes its
//   pointer input; a click on it, or the focus a window manager gives it, raises and
//   activates the window of ours that it owns (else our last active one) instead.
//
// Not done: other screens than the default one, visuals other than TrueColor for the fast
// paths (others go through a slower per-pixel conversion), keys typed at a disabled window
// of another client without a window manager (the focus then follows the pointer).
#pragma once

#include "platform/backend.h"
#include "platform/power_saving.h"

namespace platform {
// Xlib defines Expose as a macro; this is the backend event of that name.
constexpr EventType kExposeEvent = EventType::Expose;
} // namespace platform

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {

class X11Backend final : public DisplayBackend {
public:
    // Takes ownership of an open connection.
    explicit X11Backend(Display* display);
    ~X11Backend() override;
    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    // Opens the display named by DISPLAY; nullptr (with one line on stderr) when it cannot.
    static std::unique_ptr<X11Backend> Open();

    const char* Name() const override { return "x11"; }

    // ---- DisplayBackend ----
    HWND CreateWindow(const WindowDesc& desc) override;
    void DestroyWindow(HWND hwnd) override;
    bool IsWindow(HWND hwnd) override;
    bool IsOwnWindow(HWND hwnd) override;
    void SetCaption(HWND hwnd, std::string_view caption) override;
    HWND FindWindowByCaption(std::string_view caption) override;
    bool GetClientSize(HWND hwnd, int* width, int* height) override;
    bool GetRootRect(HWND hwnd, RECT* rect) override;
    HWND SetParent(HWND child, HWND parent) override;
    HWND Parent(HWND hwnd) override;
    void MoveWindow(HWND hwnd, int x, int y, int width, int height) override;
    void ShowWindow(HWND hwnd, bool show) override;
    bool IsVisible(HWND hwnd) override;
    bool EnableWindow(HWND hwnd, bool enable) override;
    bool IsWindowEnabled(HWND hwnd) override;
    bool RaiseWindow(HWND hwnd) override;
    bool ActivateWindow(HWND hwnd) override;
    bool GrabInput(HWND hwnd, bool grab) override;
    unsigned ErrorCount() override;
    void HoldServer(bool hold) override;
    void SetIcon(HWND hwnd, const std::uint32_t* argb, int width, int height) override;
    void SetOwner(HWND hwnd, HWND owner) override;
    int CaptionHeight() override;

    HWND Root() override { return HWND(m_root); }
    int ScreenWidth() override;
    int ScreenHeight() override;
    double Dpi() override;
    bool ReadScreen(
        int x, int y, int width, int height, std::uint32_t* dst, int dstStride) override;

    bool ReadScreenView(int x, int y, int width, int height, PixelView* view) override;
    void PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage) override;
    void ReleaseImage(const void* pixels, std::size_t bytes) override;

    void UseDesktopPictureOf(HWND host) override;

    void SetCursorHidden(bool hidden) override;
    void SuspendScreenSaver(bool suspend) override;
    void HonourPowerSaving(bool on) override;
    bool WatchServerSaver() override;
    bool ServerSaverTimeout(int* seconds) override;
    bool SetServerSaverTimeout(int seconds) override;
    // x11_watcher.cpp
    bool ServerSaverIsOn() override;
    void HoldServerSaverOff(bool hold) override;
    void ResetIdleTime() override;
    bool IdleMilliseconds(std::uint64_t* ms) override;
    std::vector<RECT> Monitors() override;

    bool NextEvent(Event* event, int timeoutMs) override;
    bool NextEventBy(Event* event, std::uint32_t dueTick) override;
    void Flush() override;

    // ---- For tests ----
    Display* Connection() const { return m_display; }
    bool UsesSharedMemory() const { return m_shmAvailable; }
    void DisableSharedMemory() { m_shmAvailable = false; }
    bool PresentInFlight(HWND hwnd) const; // a put of the window waits for its completion
    struct PresentStats {
        int puts = 0; // shared-memory puts so far
        int asks = 0; // those of them that asked for a completion
        std::int64_t shortestGapNs = 0; // between two of them (0 with fewer than two)
        bool pending = false; // a completion due, or damage waiting to go out
    };
    PresentStats PresentStatsOf(HWND hwnd) const;
    // Shared-memory puts of a window are at least this far apart: one display refresh.
    std::int64_t PresentIntervalNs() const { return m_presentIntervalNs; }
    // Reads every event the server has sent into the queue, without a round trip.
    void ReadPendingEvents();
    // Whether `id` is (or was) a window this connection made: ours, or a cover it put over
    // a disabled window. An error about such a window means only that it is gone: it is
    // counted (ErrorCount) but not said on stderr.
    bool MadeWindow(unsigned long id) const;

private:
    // The staging segment is a ring: each batch of puts is staged after the one before, so
    // a put need not wait for the server to be done with the last one. A batch's bytes are
    // free again once the server has handled its last put (its request number is at most
    // the last one the server is known to have handled: a completion, a reply, any event).
    // Only now and then does a put ask for a completion (about every three quarters of a
    // trip round the ring), so a frame wakes the process once, not also for its completion.
    struct Batch {
        std::size_t begin = 0, end = 0; // bytes of the segment its puts read
        unsigned long request = 0; // its last put's request number
    };
    static constexpr int kMaxBatches = 32;
    struct Shm {
        XShmSegmentInfo info {};
        XImage* image = nullptr; // a header whose size and data each put sets
        std::size_t capacity = 0; // bytes
        Batch batches[kMaxBatches]; // sent and maybe still read by the server, oldest first
        int batchCount = 0;
        std::size_t head = 0; // where the next batch goes
        std::size_t sinceAsked = 0; // bytes staged since the last put that asked
        int batchesSinceAsked = 0;
        bool asked = false; // a completion is due (for the put numbered askedRequest)
        unsigned long askedRequest = 0;
        std::int64_t lastPutNs = 0; // CLOCK_MONOTONIC of the last put
        int puts = 0;
        int asks = 0;
        std::int64_t shortestGapNs = std::numeric_limits<std::int64_t>::max(); // between puts
    };
    struct OwnWindow {
        // Drawn into (WindowDesc::drawInto): the other program's window (or the root) the
        // handle stands for; 0: the handle is a window of ours.
        Window target = 0;
        HWND parent = 0; // logical parent: Root() for a top-level window
        int x = 0, y = 0, width = 1, height = 1;
        int serverWidth = 1, serverHeight = 1; // the size the last ConfigureNotify said
        bool mapped = false;
        bool enabled = true;
        bool topLevel = true;
        bool overrideRedirect = false;
        bool fixedSize = false; // the size hints say minimum = maximum = the size
        XIC inputContext = nullptr; // made at its first key
        std::string caption; // as SetCaption set it
        int lockFd = -1; // the instance lock its caption holds (x11_instances.cpp), or -1
        HWND owner = 0; // WM_TRANSIENT_FOR
        DamageList pending; // damage not yet sent to the server
        PixelView source; // the image the last present showed; pending damage is read here
        // Since the last send: where the image's pixels were written (gdi.h,
        // TakeWrittenStorage), and where the server lost what it showed (Expose); a send
        // from the image it last sent from sends only the pending damage within them.
        DamageList written, exposed;
        const void* sentFrom = nullptr;
        Shm shm;
    };

    // Error trapping (x11_backend.cpp).
    class Trap {
    public:
        explicit Trap(Display* display);
        // Waits for the server to answer everything sent since the trap was set (XSync)
        // and returns the first error code of those requests, 0 when there was none.
        int Sync();

    private:
        Display* m_display;
        unsigned long m_first;
    };

    OwnWindow* Own(HWND hwnd);
    const OwnWindow* Own(HWND hwnd) const;
    // Drawing into another program's window (WindowDesc::drawInto), and the way between
    // such a handle and that window.
    HWND DrawInto(HWND target);
    Window XWindowOf(HWND hwnd) const; // what requests about hwnd go to
    HWND HandleOf(Window window) const; // whose events an X window's are
    bool DrawnInto(HWND hwnd) const; // a handle of drawInto
    void WatchForeignParent(HWND parent);
    void ForgetWindow(HWND hwnd);
    void MarkDestroyed(HWND hwnd);
    std::string CaptionOf(Window window);
    // The walk of the whole tree for a window with this caption (x11_backend.cpp), of the
    // process `pid` (its _NET_WM_PID) when that is above 0.
    HWND SearchCaption(std::string_view caption, long pid = 0);
    long WindowPid(Window window); // its _NET_WM_PID, 0 when it has none

    // Instance locks (x11_instances.cpp).
    // Stands for the window of another start that holds a caption's lock but has not been
    // found (yet): no X window has this id.
    static constexpr HWND kOtherInstance = 0xFFFFFFFEu;
    std::string LockPath(std::string_view caption); // empty: the caption has none
    // The process id that holds the caption's lock, -1 when the holder has not written it
    // (yet), 0 when nobody else holds it.
    long LockHolder(std::string_view caption);
    void TakeCaptionLock(OwnWindow& window, std::string_view caption);
    // Takes (or lets go of) the lock that makes a start's search and window one step for
    // other starts; false when there is no lock folder.
    bool HoldStarts(bool hold);
    void GrabServer(bool hold);
    bool WindowManagerRuns();
    // The one 32-bit item of a window's property, of `type` (AnyPropertyType: any type);
    // 0 when it is absent, of another type or format, or holds more or fewer items.
    unsigned long PropertyItem(Window window, Atom property, Atom type);
    bool FrameExtents(Window window, long extents[4]);
    void SetTopLevelProperties(Window window, const WindowDesc& desc);
    static long EventMaskFor(bool topLevel);
    void SetSizeHints(Window window, const OwnWindow& own, long flags);

    // Reading (x11_events.cpp).
    void NoteRead();
    void FlushAndRead();
    bool SocketTellsAll() const;

    // Present (x11_screen.cpp).
    bool DirectFormat() const;
    // Sends the window's pending damage; false (the damage still pending) when the
    // segment has no room for it until a completion that is due has come.
    bool SendPending(HWND hwnd, OwnWindow& window);
    // Forgets the batches the server is known to have handled.
    void RetireBatches(Shm& shm);
    void PresentCompleted(HWND hwnd);
    // Sends the pending damage whose refresh has come (true when it sent any); lowers
    // *wake to the next one's due time.
    bool SendDuePresents(std::int64_t now, std::int64_t* wake);
    // When the next pending damage falls due, also of a window whose put is in flight
    // (INT64_MAX when none is pending).
    std::int64_t NextPresentDue() const;
    void PutDirect(HWND hwnd, const PixelView& view, const RECT& r);
    // Reads a screen rectangle into a window's segment; nullptr when none can take it.
    XImage* ReadIntoSegment(int x, int y, int width, int height);
    // Screen reads go in bands of at most this many pixels (a segment of a window this
    // large holds one), so no read needs a buffer as large as the screen.
    static constexpr std::size_t kReadBandPixels = 64 * 1024;
    static constexpr std::int64_t kReadAgainNs = 1000000; // see m_lastReadNs
    // The staging segment a window's presents need: all of a small window, 1/12 of the
    // screen (at least a read band) for a large one: 0.7 MB at 1920x1080, 0.33 bytes a
    // screen pixel (what the peak memory's bound of 8 bytes a pixel leaves beside the
    // image's 4, the Backdrop's 3 and the program's own). A fast speed's merged damage of a refresh
    // is a few hundred kilobytes, now and then more; a ring of 1/32 filled up often enough that
    // puts asked for their completion every few presents and a full ring waited for a round trip or
    // sent by XPutImage. This one holds several presents between two completions.
    std::size_t SegmentBytesFor(const OwnWindow& window);
    bool EnsureSegment(OwnWindow& window);
    void ReleaseSegment(Shm& shm);
    void PutConverted(Window window, const std::uint32_t* pixels, int stride, const RECT& r);

    // The desktop picture (x11_desktop.cpp).
    struct Screenshot {
        Pixmap pixmap = 0;
        RECT area {}; // where on the screen it belongs
    };
    Screenshot FindScreenshot(Window window);
    // The pixmap that this 32-bit PIXMAP property of the root names, 0 when none.
    Pixmap RootPixmap(const char* property);
    // The root's background picture (the wallpaper) repeated over a screen-sized picture;
    // false when the root names none that can be read.
    bool ReadWallpaper(std::vector<std::uint32_t>* picture);
    bool ReadDesktopPicture(int x, int y, int width, int height, std::uint32_t* dst, int dstStride);
    bool ReadPictureSource(int x, int y, int width, int height, std::uint32_t* dst, int dstStride);
    RECT PictureAreaOf(HWND host);

    // The monitor's power saving (x11_power.cpp).
    class PowerServer;
    void TickPowerSaving();
    void NoteIdleBeforeReset();
    std::uint64_t TrueIdleMs(std::uint64_t serverIdleMs) const;

    // Grabs (x11_grabs.cpp). The last window of m_grabbers holds them; one below takes
    // them over when it lets them go or is destroyed.
    void RestartGrabs();
    bool GrabsMissing() const;
    void TryGrabs(); // one attempt at what is still missing
    void TryGrabsIfDue();
    std::int64_t NextGrabTryNs() const; // CLOCK_MONOTONIC; far off when nothing is missing
    void GrabberUnmapped(HWND hwnd);
    void GrabberMoved(HWND hwnd);
    void ScreenChanged();
    void GrabberCovered(HWND hwnd);
    void RaiseGrabbers();
    // A disabled window of another program was clicked or given the focus: the window of
    // ours that it owns (else our last active one) is raised and activated instead.
    void DisabledWindowTouched(HWND disabled);

    // Events (x11_events.cpp).
    // Takes the next event, waiting for one until the CLOCK_MONOTONIC deadline at most.
    // `deadlineNs` is on the frames' timeline: CLOCK_MONOTONIC plus ClockLead() (see
    // x11_events.cpp).
    bool WaitForEvent(Event* event, std::int64_t deadlineNs);
    // Translates the events Xlib has already read, without reading the connection.
    void TranslateQueued();
    void Translate(XEvent& xevent);
    void TranslateKey(XKeyEvent& key, bool press);
    XIC InputContextOf(HWND hwnd);

    Display* m_display;
    int m_screen;
    Window m_root;
    Visual* m_visual;
    int m_depth;
    GC m_gc;
    std::map<HWND, OwnWindow> m_windows;
    std::set<HWND> m_destroying; // destroyed by us, DestroyNotify still to come
    std::set<HWND> m_gone; // ours once, destroyed since
    std::set<HWND> m_watched; // foreign parents of our windows, StructureNotify selected
    std::map<Window, HWND> m_drawnInto; // windows drawn into -> the handle standing for each
    std::map<HWND, Window> m_covers; // foreign windows we disabled -> their InputOnly cover
    std::deque<Event> m_events;
    HWND m_desktopHost = 0; // the window whose desktop picture screen reads use
    std::vector<std::uint32_t> m_snapshot; // that host's picture (screen-sized), or empty
    // The part of the desktop that stands for the whole screen in that host's reads: its
    // monitor's (or its own) rectangle; empty: the whole screen (x11_desktop.cpp).
    RECT m_pictureArea {};
    // When the socket was last read, or a sleep on it ended with nothing there
    // (CLOCK_MONOTONIC): within a millisecond of that, IsWindow goes by what Xlib holds.
    std::int64_t m_lastReadNs = std::numeric_limits<std::int64_t>::min() / 2;
    // The request number next due at that read: while it still is, Xlib has neither sent
    // nor (through a reply) read anything since, so a poll of the socket shows all there is.
    unsigned long m_requestAtLastRead = 0;
    bool m_shmAvailable = false;
    int m_shmCompletion = 0; // the event type of ShmCompletion
    std::vector<HWND> m_grabbers; // windows that asked for the grabs, the holder last
    bool m_pointerGrabbed = false, m_keyboardGrabbed = false; // held by the last one
    long m_grabAskedMs = 0, m_nextGrabTryMs = 0; // CLOCK_MONOTONIC ms
    bool m_serverHeld = false;
    std::string m_lockFolder; // where the instance locks are, empty: none
    bool m_lockFolderKnown = false;
    int m_startLockFd = -1;
    bool m_randr = false; // screen changes are reported (RRScreenChangeNotify)
    int m_randrEventBase = 0;
    int m_screenWidth = 0, m_screenHeight = 0; // as the last screen change left it
    XIM m_inputMethod = nullptr; // Xlib's own, opened at the first key
    bool m_inputMethodTried = false;
    HWND m_lastActive = 0; // the top-level window of ours that last took the focus
    std::int64_t m_presentIntervalNs = 1000000000 / 60; // one refresh of the display
    bool m_presentCompleted = false; // a put completed during the current wait
    bool m_cursorHidden = false;
    bool m_screenSaverSuspended = false;
    bool m_saverHeldForOthers = false; // HoldServerSaverOff
    bool m_xfixes = false;
    bool m_screenSaverExtension = false;
    int m_screenSaverEventBase = 0; // the extension's first event number
    bool m_honourPowerSaving = false;
    std::unique_ptr<PowerSavingKeeper::Server> m_powerServer; // a PowerServer
    std::unique_ptr<PowerSavingKeeper> m_power;
    std::uint64_t m_idleBeforeReset = 0; // the user's idle time when we reset the counter
    std::uint64_t m_resetAtMs = 0; // when, on the monotonic clock; 0: never
    Atom m_utf8 = 0, m_netWmName = 0, m_wmProtocols = 0, m_wmDelete = 0, m_frameExtents = 0,
         m_netActive = 0, m_wmCheck = 0, m_netWmIcon = 0, m_netWmState = 0, m_skipTaskbar = 0,
         m_motifHints = 0, m_wmState = 0, m_netWmPid = 0, m_netWmPing = 0, m_screenshotAtom = 0,
         m_netWmType = 0, m_typeNormal = 0, m_typeDialog = 0;
};

} // namespace platform

// wayland.h: the display backend over libwayland-client, for wlroots compositors. Only
// src/platform/ includes this header.
//
// What it does:
// - It runs where the compositor offers the layer shell. The outputs, laid out by their
//   logical positions (xdg-output, else wl_output's), make one screen: its size is their
//   bounding box, its origin their top-left corner, in pixels of the largest output scale
//   (so a scale-2 output has twice as many pixels each way, and the DPI is 192). Every
//   buffer of ours has that scale.
// - The screen's picture is taken per output with wlr screencopy the first time it is read
//   and again whenever an overlay window is about to show while none is shown, so it is the
//   desktop without our overlay surfaces; our dialogs are in it as they were last drawn
//   (their newest pictures are committed first, and a new one makes the next read take
//   the screen anew). Without screencopy it is black, said once on stderr.
// - A top-level override-redirect window (the saver, the password prompt) is an overlay
//   window: one layer surface in the overlay layer per output it meets, anchored to all
//   edges where it covers the output (else to the top-left corner, with margins),
//   exclusive zone -1, exclusive keyboard. Each shows its part of the window's image. A
//   compositor stacks a new layer surface under the older ones of its layer: the overlay
//   window shown last is in the overlay layer, the ones under it move to the top layer.
// - Presents write the damaged rectangles into a wl_shm buffer of each surface (at most two
//   a surface) and commit them when the last frame callback came: never more often than
//   the output shows. Damage that finds both buffers in the compositor's hands is kept
//   and written when one comes back.
// - A top-level window without child windows whose one surface shows all of its image, a
//   mapping of its own (a large bitmap, gdi.h), is drawn straight into its buffers: its
//   bitmap's pixels are the mapping of the buffer drawn next (gdi::MoveStorage), so a
//   present copies nothing and the pixels are not kept a third time beside the two buffers.
//   A commit hands that buffer to the compositor, so before the program draws again the
//   bitmap moves to a released buffer: when one is there at the end of a call that reads
//   the compositor's answers, and at the latest before a raster call writes the bitmap
//   (gdi's guard, which waits for the answer if need be). It stays where it is when the
//   compositor gave the buffer back at once; else the other buffer (made once the
//   compositor has taken the commit and kept the buffer: one is enough for a compositor
//   that copies) first gets what it lacks from the image, the frames since it was last
//   drawn into and what the image holds that was not presented yet. A buffer not back
//   within a quarter second, a child window's present or the image going end this: the
//   image gets memory of its own again and the buffers are copies, as above. No commit (so
//   no move) happens while a screen read runs, since the blit that reads may be writing
//   into the image.
// - Short waits (a fast speed's frames) whose deadline comes before the next frame callback
//   is due run back to back on the frames' timeline (SetClockLead, at most one refresh
//   ahead), as on X11; the wait that would pass the frame callback sleeps what they owe at
//   once. Input, signals and a frame callback still end the sleep at once, except in a
//   short sleep (40 ms at most: a slow speed's frame) while an image waits for a buffer
//   back and nothing waits to be committed: the compositor's answers to the commit (the
//   release, the frame callback) and any input are read when it ends, so such a frame
//   costs one wake-up rather than two.
// - Child windows are rectangles of their top-level window: their presents go into the
//   top-level window's buffers, clipped to their ancestors.
// - A window that holds the session (HoldSession: the saver with a password) holds it as a
//   locker does, chosen once at its map (wayland_lock.cpp): where the compositor offers
//   ext-session-lock, its surfaces are lock surfaces, one per output, and the session is
//   unlocked only when the window goes (after the right password, or an ending signal);
//   where the compositor refuses the lock, one line says so and it falls back to overlay
//   surfaces with the input inhibitor (wlr input-inhibit: no other client gets input and
//   no key binding runs) where offered (held elsewhere: one line, and it goes on without)
//   and the keyboard-shortcuts inhibitor on its surfaces where offered.
// - An overlay window that maps while another covers the screen (the password prompt over
//   the saver) is a guest of it: a subsurface of the covering window's surface on the
//   output the user is at (the pointer's, else the one that last had input, else the
//   first), centred there. So nothing is restacked and nothing can come between; keys go
//   to the guest while it shows. When that output goes, the guest moves to another one.
// - Other top-level windows are xdg_toplevels: title = caption, app id "vortel", a fixed size
//   as minimum = maximum, the owner as parent where it is ours, decorations by the
//   compositor where it offers xdg-decoration and agrees, else a frame we draw round the window
//   (wayland_frame.cpp): the classic raised edge and caption bar with a close button,
//   active while the compositor says the window is; the bar moves the window, the button
//   closes it as the compositor's close does. They cannot be placed: the compositor does.
// - A surface that maps asks its window and the window's shown descendants to be drawn
//   again (Expose), as an X window's map does. Pointer events go to the deepest shown
//   window under the pointer, and while a button is down to the one it was pressed in;
//   keys go to the top-level window.
// - Other programs' top-level windows are found by their titles through wlr
//   foreign-toplevel management where the compositor offers it (wayland_toplevels.cpp):
//   they cannot be placed over or disabled, but a window of ours that one owns brings it
//   forward when it goes with the focus.
// - Captions cannot be searched across clients: FindWindowByCaption sees our own windows,
//   and for the saver's and the dialog's captions a lock file under $XDG_RUNTIME_DIR that
//   the window holding the caption keeps locked (flock; the kernel lets go at the end of
//   the process, however it ends). HoldServer holds a start lock beside them, so that a
//   search and the window made on its result are one step for other starts.
// - RaiseWindow of the other start's dialog asks the compositor for an activation token
//   (xdg-activation) and sends it over a socket beside that dialog's lock; the dialog hands
//   it back to the compositor with its surface, which lets it come forward.
// - A held key repeats at the compositor's rate after its delay (wl_keyboard.repeat_info),
//   as KeyDown (and KeyChar) again, as the X server's autorepeat does.
// - The pointer is hidden (a null cursor) over our surfaces while the cursor is hidden.
// - A lost connection ends the process with one line on stderr and exit status 1.
#pragma once

#include "platform/backend.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_output;
struct wl_surface;
struct wl_buffer;
struct wl_shm_pool;
struct wl_callback;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_screencopy_manager_v1;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;
struct xdg_activation_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct wl_subcompositor;
struct wl_subsurface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct zwlr_input_inhibit_manager_v1;
struct zwlr_input_inhibitor_v1;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace platform {

// Destroys a protocol object if there is one, and forgets it.
template <typename T> inline void DestroyOnce(T*& object, void (*destroy)(T*))
{
    if (object)
        destroy(object);
    object = nullptr;
}

class WaylandBackend final : public DisplayBackend {
public:
    ~WaylandBackend() override;
    WaylandBackend(const WaylandBackend&) = delete;
    WaylandBackend& operator=(const WaylandBackend&) = delete;

    // Connects to the compositor WAYLAND_DISPLAY names. nullptr when it cannot, or when it
    // offers no layer shell; *why then says which, in a few words.
    static std::unique_ptr<WaylandBackend> Open(std::string* why);

    const char* Name() const override { return "wayland"; }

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
    void HoldServer(bool hold) override;
    void SetIcon(HWND, const std::uint32_t*, int, int) override { }
    void SetOwner(HWND hwnd, HWND owner) override;
    int CaptionHeight() override { return 0; }
    void HoldSession(HWND hwnd, bool hold) override; // wayland_lock.cpp

    HWND Root() override { return kRoot; }
    int ScreenWidth() override;
    int ScreenHeight() override;
    // The scale of the outputs (the largest): 96 dots an inch at scale 1, as X11's 96.
    double Dpi() override { return 96.0 * Scale(); }
    bool ReadScreen(
        int x, int y, int width, int height, std::uint32_t* dst, int dstStride) override;
    bool ReadScreenView(int x, int y, int width, int height, PixelView* view) override;
    void UseDesktopPictureOf(HWND) override { }

    void PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage) override;
    void ReleaseImage(const void* pixels, std::size_t bytes) override;

    void SetCursorHidden(bool hidden) override;
    void SuspendScreenSaver(bool) override { }
    // A compositor has no server saver of X's kind.
    bool ServerSaverTimeout(int*) override { return false; }
    bool SetServerSaverTimeout(int) override { return false; }
    void HonourPowerSaving(bool) override { }

    bool NextEvent(Event* event, int timeoutMs) override;
    bool NextEventBy(Event* event, std::uint32_t dueTick) override;
    void Flush() override;

    const char* ForeignParentRefusal() const override
    {
        return "vortel: Wayland has no windows of other programs to show a preview in: "
               "/p needs an X11 session\n";
    }

    static constexpr HWND kRoot = 0x00000100;
    // What FindWindowByCaption answers for a window that another start of the program holds.
    // (One handle a caption: the saver's, the dialog's.)
    static constexpr HWND kOtherSaver = 0x7FFFFF00;
    static constexpr HWND kOtherConfigure = 0x7FFFFF01;
    // Other programs' top-level windows (foreign-toplevel handles) from here on.
    static constexpr HWND kForeignFirst = 0x7F000000;

    // Listener entry points (the C callbacks of the protocols call these).
    struct Output;
    struct Surface;
    struct Buffer;
    struct Capture;
    void GlobalAdded(std::uint32_t name, const char* interface, std::uint32_t version);
    void GlobalRemoved(std::uint32_t name);
    void OutputChanged(Output& output);
    void SurfaceConfigured(Surface& surface, std::uint32_t serial, int width, int height);
    void SurfaceClosed(Surface& surface);
    void SessionLocked();
    void SessionLockFinished();
    void CatcherConfigured();
    void ReleaseCatcher();
    void CatcherLost(); // another surface took the keyboard from the catcher
    void ToplevelConfigured(Surface& surface, std::uint32_t serial);
    void ToplevelClosed(Surface& surface);
    void ToplevelActivated(Surface& surface, bool activated);
    void FrameDone(Surface& surface);
    void MoveSynced(Surface& surface);
    void BufferReleased(Buffer& buffer);
    // The program is about to write a window's image that is on a buffer the compositor
    // holds (gdi's guard hook): every such image moves, or gets memory of its own.
    void ImageToBeWritten();
    void CaptureBuffer(Capture& capture, std::uint32_t format, int width, int height, int stride);
    void CaptureBufferDone(Capture& capture);
    void CaptureReady(Capture& capture);
    void CaptureFailed(Capture& capture);
    void SeatCapabilities(std::uint32_t capabilities);
    void PointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
    void PointerLeave(wl_surface* surface);
    void PointerMotion(double x, double y);
    void PointerButton(std::uint32_t serial, std::uint32_t button, bool pressed);
    void KeyboardKeymap(std::uint32_t format, int fd, std::uint32_t size);
    void KeyboardEnter(wl_surface* surface);
    void KeyboardLeave(wl_surface* surface);
    void KeyboardKey(std::uint32_t key, bool pressed);
    void KeyboardRepeatInfo(int rate, int delayMs);
    struct Foreign;
    void ForeignAdded(zwlr_foreign_toplevel_handle_v1* handle);
    void ForeignClosed(Foreign& foreign);

    // Another program's top-level window.
    struct Foreign {
        WaylandBackend* backend = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        HWND hwnd = 0;
        std::string title, appId; // as of the last done event
        std::string newTitle, newAppId; // since
        bool ready = false; // a done event came
    };
    void KeyboardModifiers(
        std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);

    // One wl_shm buffer of a surface.
    struct Buffer {
        WaylandBackend* backend = nullptr;
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;
        size_t bytes = 0;
        int width = 0, height = 0, stride = 0; // stride in pixels
        bool busy = false; // the compositor holds it
        DamageList missing; // where it lacks what the newest buffer shows
        int fd = -1; // its memfd while a window's image is drawn into the buffers, else -1
    };

    // One output (wl_output with its xdg-output).
    struct Output {
        WaylandBackend* backend = nullptr;
        std::uint32_t name = 0; // the registry's
        wl_output* output = nullptr;
        zxdg_output_v1* xdgOutput = nullptr;
        int x = 0, y = 0; // logical position (compositor space)
        int width = 0, height = 0; // logical size
        int modeWidth = 0, modeHeight = 0; // pixels of the current mode
        int scale = 1;
        int refreshMhz = 0; // of the current mode (0: not said)
        bool logical = false; // xdg-output gave position and size
        bool ready = false; // the first done event came
    };

    // What one surface shows of its window: the rectangle `area` (window coordinates).
    struct Surface {
        WaylandBackend* backend = nullptr;
        HWND hwnd = 0;
        std::uint32_t outputName = 0;
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layer = nullptr; // an overlay window's, or
        ext_session_lock_surface_v1* lockSurface = nullptr; // a session holder's, or
        wl_subsurface* subsurface = nullptr; // a guest's (in its host's surface), or
        zwp_keyboard_shortcuts_inhibitor_v1* shortcuts = nullptr; // with a layer surface
        std::uint32_t layerNow = 3; // the layer it is in (overlay)
        xdg_surface* xdgSurface = nullptr; // another top-level window's
        xdg_toplevel* toplevel = nullptr;
        zxdg_toplevel_decoration_v1* decoration = nullptr;
        // A top-level surface with a frame of ours: its area reaches beyond the window by
        // the frame (left and top of it, at negative window coordinates).
        bool framed = false;
        bool wantFrame = false; // the compositor's decoration mode: client side
        bool ackOwed = false; // a configure was acknowledged and no commit has followed
        bool activated = false; // the compositor says the window is active
        bool closeHeld = false; // the close button was pressed and not released yet
        bool closeUnderPointer = false;
        RECT area {};
        bool configured = false;
        wl_callback* frame = nullptr; // the frame callback we wait for
        std::int64_t committedNs = 0; // when the last commit went (CLOCK_MONOTONIC)
        Buffer buffers[2];
        int front = -1; // the buffer committed last
        int drawn = -1; // the buffer written since the last commit
        DamageList dirty; // written since the last commit (surface coordinates)
        // Damage that found no free buffer, rectangle after rectangle.
        std::vector<RECT> heldRects;
        std::vector<std::uint32_t> heldPixels;
        // Drawn straight into: the window's image, whose pixels are buffer `drawn`'s (or,
        // between a commit and the move, `front`'s), and that mapping's length. nullptr:
        // the buffers hold copies.
        std::uint32_t* image = nullptr;
        std::size_t imageMapped = 0;
        bool moveOwed = false; // committed: the image must move to a released buffer
        wl_callback* moveSync = nullptr; // done once the compositor has taken that commit
        bool moveSynced = false;
        std::int64_t moveSinceNs = 0; // when that commit went
    };

    // One screencopy of an output.
    struct Capture {
        ~Capture(); // lets the frame and its buffer go
        WaylandBackend* backend = nullptr;
        std::uint32_t outputName = 0;
        void* frame = nullptr; // zwlr_screencopy_frame_v1
        Buffer buffer;
        std::uint32_t format = 0;
        int x = 0, y = 0; // where the output's picture goes in the screen's
        bool haveBuffer = false;
        bool inPlace = false; // the buffer is part of the screen's picture itself
        bool yInvert = false;
        bool copying = false;
        bool done = false;
        bool failed = false;
    };

private:
    WaylandBackend() = default;

    struct Window {
        HWND parent = kRoot;
        int x = 0, y = 0, width = 1, height = 1;
        std::string caption;
        bool visible = false;
        bool enabled = true;
        bool overlay = false; // top-level, override-redirect
        bool fixedSize = false; // the user cannot resize it
        HWND owner = 0;
        std::uint64_t mapOrder = 0; // overlay windows: later ones lie above earlier ones
        // Overlay windows, from their map: where the screen's corner was then (compositor
        // coordinates), and whether they covered the whole screen (then an output that
        // comes later gets a surface too, black where the window does not reach).
        int originX = 0, originY = 0;
        bool coversScreen = false;
        int lockFd = -1; // the instance lock its caption holds, or -1
        bool holdsSession = false; // HoldSession: shown, it locks the session
        HWND host = 0; // a guest: shown inside this covering overlay window's surface
        // The dialog's: a socket beside the lock where another start sends an activation
        // token, so that the compositor lets this window come forward. -1: none.
        int wakeSocket = -1;
        std::vector<std::unique_ptr<Surface>> surfaces;
    };

    // wayland_backend.cpp
    bool Connect(std::string* why);
    Window* Find(HWND hwnd);
    HWND TopLevelOf(HWND hwnd, int* x, int* y);
    bool Viewable(HWND hwnd);
    void DestroyTree(HWND hwnd);
    void TakeCaptionLock(Window& window);
    void ReleaseCaptionLock(Window& window);
    bool AskOtherToComeForward(); // the other start's dialog; false when it cannot
    void ComeForward(Window& window); // a token came on the window's socket
    void Dispatch(); // the events already read; ends the process when the connection failed
    // Reads what the compositor sends within timeoutMs, to be dispatched; nothing when
    // events read before still wait to be.
    void ReadEventsWithin(int timeoutMs);
    // `deadlineNs` is on the frames' timeline: CLOCK_MONOTONIC plus ClockLead().
    bool WaitForEvent(Event* event, std::int64_t deadlineNs);
    bool WaitForEventOnce(Event* event, std::int64_t deadlineNs);
    std::int64_t PresentIntervalNs() const; // one refresh of the fastest output
    std::int64_t NextPresentDue() const; // when a surface waiting for its frame shows next
    // An image waits for a buffer back, and nothing waits to be committed.
    bool OnlyMovesOwed() const;
    [[noreturn]] void ConnectionLost();
    void PushEvent(const Event& event) { m_events.push_back(event); }

    // wayland_screen.cpp
    // The screen is in pixels at the largest output scale: an output's rectangle there is
    // its logical one times that scale, and our buffers have that scale.
    int Scale() const;
    RECT OutputRect(const Output& output) const;
    RECT ScreenBounds() const; // pixels (compositor coordinates times the scale)
    void CaptureScreen();
    void CommitToplevelsNow(); // before a capture: our dialogs' newest pictures
    void ReleaseScreenPicture();
    Window* CoveringOverlay(); // a shown overlay window that covers the screen, or nullptr
    void ReadFromSurfaces(const Window& window, int x, int y, int width, int height,
        std::uint32_t* dst, int dstStride);
    void MapOverlay(HWND hwnd, Window& window);
    void MapToplevel(HWND hwnd, Window& window);
    void RestackOverlays();
    void ExposeTree(HWND hwnd); // the window and its shown descendants must be drawn again
    HWND ChildAt(HWND hwnd, int* x, int* y); // the deepest shown window at (x, y) of hwnd
    void UnmapSurfaces(Window& window);
    void DestroySurface(Surface& surface);
    int FreeBuffer(Surface& surface);
    void ResetBuffers(Surface& surface); // lets its buffers and what they owe go
    void CommitAck(Surface& surface); // a commit for an acknowledged configure, if owed
    // Drawing straight into the buffers (see above): starts it for a surface that has no
    // buffer yet (false when it cannot), moves the image to a released buffer after a
    // commit (false while none is), and ends it (the image private again unless it goes).
    bool DrawIntoBuffers(Surface& surface, const PixelView& image);
    bool MoveImage(Surface& surface);
    void StopDrawingIntoBuffers(Surface& surface, bool imageGoes);
    // Presents noted from an image whose pixels moved read them where they are now.
    void MovedImage(const void* from, const void* to, std::size_t length);
    // Commits wait while a screen read runs (a blit may be writing into an image drawn into
    // the buffers); they go at the next present or wait.
    void SendHeldCommits();
    // Moves every image that a commit left on a buffer the compositor holds, where a
    // released buffer is there for it; with `wait`, waiting for the compositor's answers (a
    // quarter second at most) until every one has moved: before the program may draw again.
    void FinishMoves(bool wait);
    // What a surface shows, or shows next: its pixels and their row stride (nullptr: none).
    const std::uint32_t* Newest(const Surface& surface, int* stride) const;
    bool PrepareDrawing(Surface& surface);
    void WriteRect(Surface& surface, const std::uint32_t* pixels, int stride, const RECT& r);
    void Commit(Surface& surface);
    // Writes a window's damage into its top-level window's buffers.
    void WriteDamage(HWND hwnd, const PixelView& image, const DamageList& damage);
    // Writes what the windows of a top-level window owe and commits where a frame may go.
    void SendPending(HWND top);
    void WritePending(HWND top); // the same without the commits
    Surface* SurfaceOf(wl_surface* surface);

    // wayland_frame.cpp (surface pixels: 0, 0 is the frame's top-left corner)
    int FrameEdge() const; // the frame left, right and below the window
    int FrameTop() const; // the frame above it, the caption bar's included
    RECT CaptionBarRect(const Surface& s) const;
    RECT CloseButtonRect(const Surface& s) const;
    // Gives the surface its area (and fixed size) with or without our frame; buffers it had
    // go, since they have the other size.
    void SetFramed(Surface& s, bool framed);
    void DrawFrame(Surface& s); // into the surface's buffers, as damage
    // A pointer event at (x, y) of a framed surface (button 0: a move): true when it was
    // the frame's (outside the window, or the close button is held).
    bool FramePointer(Surface& s, int x, int y, int button, bool pressed, std::uint32_t serial);

    // wayland_lock.cpp
    // The window is about to get its first surfaces: a session holder locks the session,
    // or takes the input inhibitor where it cannot.
    void StartHolding(HWND hwnd, Window& window);
    void StopHolding(); // the holder goes: unlocked, inhibitor let go
    // Sends every request and waits (timeoutMs at most) until the compositor has read them.
    void SendAndSync(int timeoutMs);
    bool Locking(HWND hwnd) const; // its surfaces are lock surfaces
    void MakeLockSurface(Surface& s, const Output& output);
    void LockSurfaceConfigured(Surface& s, std::uint32_t serial, int width, int height);
    void InhibitShortcuts(Surface& s); // a holder's layer surface, where offered
    bool InputInhibitedElsewhere(); // another client holds the input inhibitor
    // Work that waits for the end of a dispatch: the fall-back from a lock the compositor
    // ended, and guests whose host surface went.
    void AfterDispatch();
    // The shown overlay window covering the screen that would host this one, or nullptr.
    Window* HostFor(HWND hwnd, const Window& window);
    bool MapGuest(HWND hwnd, Window& window, Window& host); // false: it cannot
    Surface* HostSurface(Window& host); // on the output the user is at
    void GuestGoes(HWND hwnd, Window& window); // unmapped: the keys go back to its host
    // The surfaces of the guests of `host` on that output (0: all) go; the guests find new
    // ones after the next dispatch.
    void DropGuests(HWND host, std::uint32_t outputName);
    HWND GuestOf(HWND hwnd); // the newest guest shown in hwnd, or hwnd itself
    void NoteInput(const Surface* s); // the output of a surface that had input
    // A surface of ours that takes the keyboard for a locked session's prompt, where the
    // compositor would give it to another program's overlay surface (wayland_lock.cpp).
    void CatchKeyboard(HWND guest, std::uint32_t outputName);

    // wayland_toplevels.cpp
    HWND FindForeign(std::string_view caption); // 0: none
    void ActivateForeign(HWND hwnd);
    void ReleaseForeign();

    // wayland_input.cpp
    void ReleaseSeat();
    void ApplyCursor();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    wl_seat* m_seat = nullptr;
    wl_pointer* m_pointer = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    zxdg_output_manager_v1* m_xdgOutputManager = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
    zwlr_screencopy_manager_v1* m_screencopy = nullptr;
    xdg_wm_base* m_wmBase = nullptr;
    zxdg_decoration_manager_v1* m_decorations = nullptr;
    xdg_activation_v1* m_activation = nullptr;
    wl_subcompositor* m_subcompositor = nullptr;
    // Holding the session (wayland_lock.cpp): the lock manager, the lock while one is
    // asked for or held, the input inhibitor's global, and the inhibitor held.
    ext_session_lock_manager_v1* m_lockManager = nullptr;
    ext_session_lock_v1* m_lock = nullptr;
    HWND m_lockHolder = 0; // the window holding the session (lock or inhibitor)
    bool m_locked = false; // the compositor said locked
    bool m_lockEnded = false; // it said finished: the fall-back is owed
    bool m_lockRefused = false; // from then on this run does not lock
    std::uint32_t m_inhibitName = 0;
    zwlr_input_inhibit_manager_v1* m_inhibitManager = nullptr;
    zwlr_input_inhibitor_v1* m_inhibitor = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* m_shortcutsManager = nullptr;
    bool m_guestsOwed = false; // a host surface went: its guests move
    std::uint32_t m_inputOutput = 0; // the output that last had input (0: none yet)
    wl_surface* m_catcher = nullptr; // the keyboard catcher, for the guest m_catcherFor
    zwlr_layer_surface_v1* m_catcherLayer = nullptr;
    wl_buffer* m_catcherBuffer = nullptr;
    HWND m_catcherFor = 0;
    bool m_recatchOwed = false;
    int m_recatches = 0; // for the guest m_catcherFor
    // The foreign-toplevel manager's global, bound once a search needs it.
    std::uint32_t m_foreignName = 0, m_foreignVersion = 0;
    zwlr_foreign_toplevel_manager_v1* m_foreignManager = nullptr;
    std::map<HWND, std::unique_ptr<Foreign>> m_foreign;
    HWND m_nextForeign = kForeignFirst;
    std::uint32_t m_seatName = 0;
    std::map<std::uint32_t, std::unique_ptr<Output>> m_outputs;

    std::map<HWND, Window> m_windows;
    // Presents not yet written: the image (readable until the window's next present) and
    // the damage since, by window.
    struct Pending {
        PixelView image;
        DamageList damage;
    };
    std::map<HWND, Pending> m_pending;
    HWND m_nextHandle = kRoot + 1;
    std::deque<Event> m_events;
    bool m_cursorHidden = false;
    int m_startLockFd = -1;
    bool m_committedInWait = false; // a commit went since the current wait began
    bool m_moving = false; // FinishMoves runs
    bool m_holdCommits = false; // a screen read runs
    bool m_commitsHeld = false; // a commit waited for its end
    std::uint64_t m_mapCount = 0;

    // The screen's picture: every output's capture at its place, XRGB, in shared memory that
    // a capture of an output as wide as the screen is copied into directly (m_screenPool).
    // While a window of ours covers the screen, reads come from its surfaces instead and
    // the picture is let go.
    Buffer m_screen;
    wl_shm_pool* m_screenPool = nullptr;
    int m_screenWidth = 0, m_screenHeight = 0;
    bool m_screenTaken = false;
    bool m_saidNoCapture = false;
    std::vector<std::unique_ptr<Capture>> m_captures;

    // Input.
    std::uint32_t m_pointerSerial = 0;
    Surface* m_pointerSurface = nullptr;
    HWND m_keyboardWindow = 0;
    double m_pointerX = 0, m_pointerY = 0; // over m_pointerSurface, surface coordinates
    // While a button is down, the pointer's events go to the window it was pressed in.
    HWND m_pressWindow = 0;
    int m_pressX = 0, m_pressY = 0; // that window's place in its top-level window
    unsigned m_buttonsDown = 0;
    xkb_context* m_xkb = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_keyState = nullptr;
    // Dead keys and compose sequences, from the locale's compose table (none: no table).
    xkb_compose_table* m_composeTable = nullptr;
    xkb_compose_state* m_compose = nullptr;
    bool m_composeTried = false;
    // Key repeat, which a Wayland client makes itself: the key held (0: none), when it
    // repeats next (CLOCK_MONOTONIC), and the compositor's rate (a second) and delay.
    std::uint32_t m_repeatKey = 0;
    std::int64_t m_repeatDueNs = 0;
    int m_repeatRate = 25, m_repeatDelayMs = 600;
    void EmitKey(std::uint32_t key, bool pressed);
    void EmitText(const Event& keyEvent, std::uint32_t code, std::uint32_t sym);
    void RepeatKeyIfDue(std::int64_t now);
};

} // namespace platform

// headless.h: the display backend without a display, for unit tests, vortel-trace and
// benchmarks.
//
// It keeps a window table (our windows and "foreign" ones that a test makes to stand for
// other programs' windows), a screen image (a built-in desktop picture or one a test
// gives), and the state the user32 calls change (cursor, screen saver, grab, icons).
// Input comes only from PushEvent; the backend queues Destroyed, Expose and Resized events
// of our own windows as the X11 backend would see them from the server. NextEvent never
// blocks. ReadScreen shows what a real screen would: the desktop picture with the presented
// images of the mapped windows over it, in stacking order.
//
// Not implemented: window managers (no frames, CaptionHeight is a settable number), real
// input focus (ActivateWindow only records it and queues Activate/Deactivate).
#pragma once

#include "platform/backend.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace platform {

class HeadlessBackend final : public DisplayBackend {
public:
    HeadlessBackend(int screenWidth, int screenHeight);
    const char* Name() const override { return "headless"; }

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
    void SetIcon(HWND hwnd, const std::uint32_t* argb, int width, int height) override;
    void SetOwner(HWND hwnd, HWND owner) override;
    int CaptionHeight() override { return m_captionHeight; }

    HWND Root() override { return kRoot; }
    int ScreenWidth() override { return m_screenWidth; }
    int ScreenHeight() override { return m_screenHeight; }
    double Dpi() override { return m_dpi; }
    bool ReadScreen(
        int x, int y, int width, int height, std::uint32_t* dst, int dstStride) override;

    void PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage) override;
    // Records the host only: no daemon keeps pictures here.
    void UseDesktopPictureOf(HWND host) override { m_desktopHost = host; }

    void SetCursorHidden(bool hidden) override { m_cursorHidden = hidden; }
    void SuspendScreenSaver(bool suspend) override { m_screenSaverSuspended = suspend; }
    // Records the switch only: the headless screen has no power saving.
    void HonourPowerSaving(bool on) override { m_honouringPowerSaving = on; }
    // A server saver that never starts by itself: only its timeout is kept.
    bool ServerSaverTimeout(int* seconds) override
    {
        *seconds = m_serverSaverTimeout;
        return true;
    }
    bool SetServerSaverTimeout(int seconds) override
    {
        if (seconds < 0)
            return false;
        m_serverSaverTimeout = seconds;
        return true;
    }

    bool NextEvent(Event* event, int timeoutMs) override;
    // Never waits either; counts the call and keeps the due tick for tests.
    bool NextEventBy(Event* event, std::uint32_t dueTick) override
    {
        ++m_pacedWaits;
        m_lastPacedDueTick = dueTick;
        return NextEvent(event, 0);
    }
    void Flush() override { }
    unsigned ErrorCount() override { return m_errors; }

    // ---- For tests and tools ----
    // A window of "another program": not ours, so no events are queued for it.
    HWND CreateForeignWindow(const WindowDesc& desc);
    // The desktop picture: `pixels` (XRGB, `stride` pixels a row) from the screen's top-left
    // corner, unscaled; screen pixels beyond it are black.
    void SetScreenImage(const std::uint32_t* pixels, int width, int height, int stride);
    // The same from a BMP file; returns why the file was refused, empty when it was used.
    std::string SetScreenImageFromFile(const std::string& path);
    // Back to the built-in desktop picture.
    void UseBuiltInScreenImage();
    void PushEvent(const Event& event) { m_events.push_back(event); }
    size_t PendingEvents() const { return m_events.size(); }
    void SetCaptionHeight(int height) { m_captionHeight = height; }
    // GetRootRect (and so GetWindowPlacement) of this window fails from now on (0: none).
    void FailRootRect(HWND hwnd) { m_failRootRect = hwnd; }
    // How often the pump has called NextEventBy (a test may reset it), and the last due tick.
    int& PacedWaits() { return m_pacedWaits; }
    std::uint32_t LastPacedDueTick() const { return m_lastPacedDueTick; }
    void SetDpi(double dpi) { m_dpi = dpi; }
    // A screen of another size, showing the built-in desktop picture.
    void SetScreenSize(int width, int height)
    {
        m_screenWidth = std::max(1, width);
        m_screenHeight = std::max(1, height);
        UseBuiltInScreenImage();
    }

    bool CursorHidden() const { return m_cursorHidden; }
    bool ScreenSaverSuspended() const { return m_screenSaverSuspended; }
    HWND GrabbedWindow() const { return m_grabbed; }
    // Makes every grab fail from now on (another client holding the keyboard), or not.
    void SetGrabsRefused(bool refused) { m_grabsRefused = refused; }
    // An error as the display would report one for a request of ours.
    void AddError() { ++m_errors; }
    HWND ActiveWindow() const { return m_active; }
    HWND DesktopPictureHost() const { return m_desktopHost; }
    bool HonouringPowerSaving() const { return m_honouringPowerSaving; }
    std::string Caption(HWND hwnd) const;
    // What the window was made as (owner, dialog, fixed size ... as the window manager would
    // be told); a default description when hwnd is not a window.
    WindowDesc MadeAs(HWND hwnd) const;
    // Presents into the window so far, the damage of the last one, and the pixel the window
    // shows at (x, y) of its client area (black where nothing was presented; 0 outside).
    int PresentCount(HWND hwnd) const;
    RECT LastDamage(HWND hwnd) const;
    std::uint32_t PresentedPixel(HWND hwnd, int x, int y) const;
    // Presents as a display that shows one picture for several frames: with n > 1 a present
    // only notes its damage (the image's blits may wait, gdi.h KeepStorageLazy) and every
    // n-th one shows all that was noted, from what the image holds then; 1 (the default)
    // shows each at once. ShownDigests gives a digest (FNV-1a 64) of all a window showed
    // after each present that showed, in order, since the call (of every window, also of
    // those destroyed since).
    void SetPresentsShownEvery(int n)
    {
        m_showEvery = n;
        m_shownDigests.clear();
    }
    const std::vector<std::uint64_t>& ShownDigests() const { return m_shownDigests; }
    // The icon set on the window (ARGB), empty when none.
    std::vector<std::uint32_t> Icon(HWND hwnd, int* width, int* height) const;

    static constexpr HWND kRoot = 0x00000100;

private:
    struct Window {
        HWND parent = kRoot;
        bool own = true;
        bool visible = false;
        bool enabled = true;
        bool overrideRedirect = false;
        std::string caption;
        WindowDesc made; // as created
        int x = 0, y = 0, width = 1, height = 1;
        std::vector<std::uint32_t> shown; // presented pixels, width * height
        int presentCount = 0;
        RECT lastDamage {};
        DamageList held; // noted, not shown yet (SetPresentsShownEvery)
        PixelView heldImage;
        int presentsNoted = 0;
        std::vector<std::uint32_t> icon;
        int iconWidth = 0, iconHeight = 0;
    };

    Window* Find(HWND hwnd);
    const Window* Find(HWND hwnd) const;
    HWND Create(const WindowDesc& desc, bool own);
    void Destroy(HWND hwnd);
    bool IsAncestor(HWND ancestor, HWND hwnd) const;
    bool Viewable(HWND hwnd) const;
    void Resize(Window& window, int width, int height);
    void ComposeChildren(HWND parent, int originX, int originY, const RECT& clip, const RECT& area,
        std::uint32_t* dst, int dstStride) const;

    int m_screenWidth;
    int m_screenHeight;
    std::vector<std::uint32_t> m_screen; // desktop picture, screen-sized
    std::map<HWND, Window> m_windows;
    std::vector<HWND> m_stacking; // bottom to top, all windows; siblings keep their order
    std::deque<Event> m_events;
    HWND m_nextHandle = kRoot + 1;
    HWND m_grabbed = 0;
    HWND m_active = 0;
    HWND m_desktopHost = 0;
    int m_captionHeight = 18;
    int m_showEvery = 1;
    std::vector<std::uint64_t> m_shownDigests;
    HWND m_failRootRect = 0;
    int m_pacedWaits = 0;
    std::uint32_t m_lastPacedDueTick = 0;
    double m_dpi = 96.0;
    bool m_cursorHidden = false;
    bool m_grabsRefused = false;
    unsigned m_errors = 0;
    bool m_screenSaverSuspended = false;
    bool m_honouringPowerSaving = false;
    int m_serverSaverTimeout = 600; // the X server's default
};

// The built-in desktop picture: a sky, a horizon, hills, a sun and a few window-like
// rectangles, so traces and tests look at something like a desktop. Deterministic.
std::vector<std::uint32_t> BuiltInDesktop(int width, int height);

} // namespace platform

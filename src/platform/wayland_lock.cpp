// wayland_lock.cpp: the Wayland backend holding the session for a window that asks it to
// (the saver with a password): ext-session-lock where the compositor offers it, else the
// wlr input inhibitor and the keyboard-shortcuts inhibitor; and the guests, overlay windows
// shown as subsurfaces of a covering one on the output the user is at (see wayland.h).
//
// Sections: holding the session; the lock's surfaces; the inhibitors; guests.
#include "ext-session-lock-v1-client-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "platform/rect.h"
#include "platform/wayland.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace platform {
namespace {

WaylandBackend* Of(void* data) { return static_cast<WaylandBackend*>(data); }

void OnLocked(void* data, ext_session_lock_v1*) { Of(data)->SessionLocked(); }
void OnLockFinished(void* data, ext_session_lock_v1*) { Of(data)->SessionLockFinished(); }
const ext_session_lock_v1_listener kLockListener = { OnLocked, OnLockFinished };

void OnLockSurfaceConfigure(void* data, ext_session_lock_surface_v1*, std::uint32_t serial,
    std::uint32_t width, std::uint32_t height)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->SurfaceConfigured(*surface, serial, int(width), int(height));
}
const ext_session_lock_surface_v1_listener kLockSurfaceListener = { OnLockSurfaceConfigure };

// What the compositor says of its shortcuts changes nothing of ours.
void OnShortcutsActive(void*, zwp_keyboard_shortcuts_inhibitor_v1*) { }
void OnShortcutsInactive(void*, zwp_keyboard_shortcuts_inhibitor_v1*) { }
const zwp_keyboard_shortcuts_inhibitor_v1_listener kShortcutsListener
    = { OnShortcutsActive, OnShortcutsInactive };

// The probe's connection: the input inhibitor's manager, bound by its name.
struct Probe {
    std::uint32_t name = 0;
    zwlr_input_inhibit_manager_v1* manager = nullptr;
};

void OnProbeGlobal(
    void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* probe = static_cast<Probe*>(data);
    if (name == probe->name && !probe->manager
        && !std::strcmp(interface, zwlr_input_inhibit_manager_v1_interface.name))
        probe->manager = static_cast<zwlr_input_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_input_inhibit_manager_v1_interface, 1));
}
void OnProbeGlobalRemove(void*, wl_registry*, std::uint32_t) { }
const wl_registry_listener kProbeRegistry = { OnProbeGlobal, OnProbeGlobalRemove };

// The probe's refusal is an error libwayland would print: it is ours to say, once.
bool g_probing = false;
void LogUnlessProbing(const char* format, va_list args)
{
    if (!g_probing)
        std::vfprintf(stderr, format, args);
}

// The keyboard catcher's one transparent pixel.
wl_buffer* TransparentPixel(wl_shm* shm)
{
    const int fd = memfd_create("vortel-catcher", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const std::uint32_t pixel = 0;
    wl_buffer* buffer = nullptr;
    if (write(fd, &pixel, sizeof pixel) == ssize_t(sizeof pixel)) {
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(sizeof pixel));
        buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

void OnCatcherConfigure(
    void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    Of(data)->CatcherConfigured();
}
void OnCatcherClosed(void* data, zwlr_layer_surface_v1*) { Of(data)->ReleaseCatcher(); }
const zwlr_layer_surface_v1_listener kCatcherListener = { OnCatcherConfigure, OnCatcherClosed };

// Buffers of more pixels than surface units came with wl_surface version 3.
void SetScale(wl_surface* surface, int scale)
{
    if (wl_surface_get_version(surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(surface, scale);
}

} // namespace

// ---- Holding the session ----------------------------------------------------------------------

void WaylandBackend::HoldSession(HWND hwnd, bool hold)
{
    Window* window = Find(hwnd);
    if (!window || !window->overlay)
        return;
    window->holdsSession = hold;
    if (!hold && m_lockHolder == hwnd)
        StopHolding();
}

void WaylandBackend::StartHolding(HWND hwnd, Window&)
{
    if (m_lockHolder) // held already: the window maps again after a move
        return;
    m_lockHolder = hwnd;
    if (m_lockManager && !m_lockRefused) {
        m_lock = ext_session_lock_manager_v1_lock(m_lockManager);
        ext_session_lock_v1_add_listener(m_lock, &kLockListener, this);
        m_locked = m_lockEnded = false;
        return;
    }
    if (!m_inhibitManager || m_inhibitor)
        return;
    // Asked for while another client holds it, the compositor would end our connection:
    // a second connection asks first.
    if (InputInhibitedElsewhere()) {
        std::fprintf(stderr,
            "vortel: another program holds the compositor's input inhibitor: the saver runs "
            "without it, so other programs may see what is typed\n");
        return;
    }
    m_inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(m_inhibitManager);
    Flush();
}

bool WaylandBackend::InputInhibitedElsewhere()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return true; // cannot tell: not worth our connection
    wl_log_set_handler_client(LogUnlessProbing);
    g_probing = true;
    Probe probe;
    probe.name = m_inhibitName;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kProbeRegistry, &probe);
    bool elsewhere = true;
    if (wl_display_roundtrip(display) >= 0 && probe.manager) {
        zwlr_input_inhibitor_v1* inhibitor
            = zwlr_input_inhibit_manager_v1_get_inhibitor(probe.manager);
        // Refused, the connection ends with the manager's error.
        elsewhere = wl_display_roundtrip(display) < 0;
        if (!elsewhere)
            zwlr_input_inhibitor_v1_destroy(inhibitor);
    }
    // The probe's inhibitor goes with its connection.
    wl_display_disconnect(display);
    g_probing = false;
    return elsewhere;
}

void WaylandBackend::StopHolding()
{
    if (m_lock) {
        // Unlocking is only for a lock the compositor granted: one asked for a moment ago
        // is waited for (a few seconds at most), as giving it up unlocked would leave the
        // session locked with nobody to unlock it.
        const std::int64_t until = MonotonicNs() + 3000000000LL;
        while (!m_locked && !m_lockEnded && MonotonicNs() < until) {
            Flush();
            ReadEventsWithin(50);
            if (wl_display_dispatch_pending(m_display) < 0)
                ConnectionLost();
        }
        const bool unlock = m_locked && !m_lockEnded;
        if (unlock)
            ext_session_lock_v1_unlock_and_destroy(m_lock);
        else
            ext_session_lock_v1_destroy(m_lock);
        m_lock = nullptr;
        m_locked = m_lockEnded = false;
        // The process may end right after: the unlock must have reached the compositor by
        // then, or the session stays locked.
        if (unlock)
            SendAndSync(2000);
    }
    DestroyOnce(m_inhibitor, zwlr_input_inhibitor_v1_destroy);
    if (Window* holder = Find(m_lockHolder))
        for (auto& s : holder->surfaces)
            DestroyOnce(s->shortcuts, zwp_keyboard_shortcuts_inhibitor_v1_destroy);
    m_lockHolder = 0;
    Flush();
}

void WaylandBackend::SendAndSync(int timeoutMs)
{
    const std::int64_t until = MonotonicNs() + std::int64_t(timeoutMs) * 1000000;
    while (wl_display_flush(m_display) < 0 && errno == EAGAIN && MonotonicNs() < until) {
        pollfd out { wl_display_get_fd(m_display), POLLOUT, 0 };
        poll(&out, 1, 50);
    }
    bool done = false;
    wl_callback* sync = wl_display_sync(m_display);
    static const wl_callback_listener kSynced
        = { [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; } };
    wl_callback_add_listener(sync, &kSynced, &done);
    while (!done && MonotonicNs() < until) {
        Flush();
        ReadEventsWithin(50);
        if (wl_display_dispatch_pending(m_display) < 0)
            ConnectionLost();
    }
    wl_callback_destroy(sync);
}

bool WaylandBackend::Locking(HWND hwnd) const { return m_lock && m_lockHolder == hwnd; }

void WaylandBackend::SessionLocked() { m_locked = true; }

void WaylandBackend::SessionLockFinished() { m_lockEnded = true; }

void WaylandBackend::AfterDispatch()
{
    if (m_recatchOwed) {
        m_recatchOwed = false;
        if (const Window* guest = Find(m_catcherFor);
            guest && !guest->surfaces.empty() && m_recatches < 50) {
            ++m_recatches;
            CatchKeyboard(m_catcherFor, guest->surfaces[0]->outputName);
        }
    }
    if (m_lock && m_lockEnded) {
        // The compositor refused the lock (another client holds one) or ended it: said
        // once, and the window shows as it would without, inhibiting input where it can.
        std::fprintf(stderr,
            m_locked ? "vortel: the compositor ended the session lock: the saver goes on "
                       "without it\n"
                     : "vortel: the compositor refused to lock the session: the saver goes on "
                       "without the lock\n");
        ext_session_lock_v1_destroy(m_lock);
        m_lock = nullptr;
        m_locked = m_lockEnded = false;
        m_lockRefused = true;
        const HWND holder = m_lockHolder;
        m_lockHolder = 0;
        if (Window* window = Find(holder); window && window->visible) {
            UnmapSurfaces(*window);
            MapOverlay(holder, *window);
        }
    }
    if (!m_guestsOwed)
        return;
    m_guestsOwed = false;
    // Guests whose host surface went: to another output of their host (or on their own).
    std::vector<HWND> homeless;
    for (auto& [hwnd, window] : m_windows) {
        if (!window.host || !window.visible)
            continue;
        const Window* host = Find(window.host);
        const std::uint32_t on = window.surfaces.empty() ? 0 : window.surfaces[0]->outputName;
        const bool housed = on && host
            && std::any_of(host->surfaces.begin(), host->surfaces.end(),
                [&](const auto& s) { return s->outputName == on; });
        if (!housed)
            homeless.push_back(hwnd);
    }
    for (HWND hwnd : homeless) {
        Window* window = Find(hwnd);
        UnmapSurfaces(*window);
        MapOverlay(hwnd, *window);
    }
}

// ---- The lock's surfaces ------------------------------------------------------------------------

void WaylandBackend::MakeLockSurface(Surface& s, const Output& output)
{
    // The compositor sizes it at once; nothing is committed before that is acknowledged.
    s.lockSurface = ext_session_lock_v1_get_lock_surface(m_lock, s.surface, output.output);
    ext_session_lock_surface_v1_add_listener(s.lockSurface, &kLockSurfaceListener, &s);
}

void WaylandBackend::LockSurfaceConfigured(Surface& s, std::uint32_t serial, int width, int height)
{
    ext_session_lock_surface_v1_ack_configure(s.lockSurface, serial);
    // Its buffers must have the size the compositor gives, which is the output's: should
    // that differ from what we took the output to be, the surface shows that much.
    const int scale = Scale();
    const int w = width * scale, h = height * scale;
    if (w <= 0 || h <= 0 || (w == s.area.right - s.area.left && h == s.area.bottom - s.area.top))
        return;
    ResetBuffers(s);
    s.area.right = s.area.left + w;
    s.area.bottom = s.area.top + h;
    if (s.configured)
        ExposeTree(s.hwnd);
}

// ---- The inhibitors ---------------------------------------------------------------------------

void WaylandBackend::InhibitShortcuts(Surface& s)
{
    if (!m_shortcutsManager || !m_seat || s.shortcuts)
        return;
    s.shortcuts = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
        m_shortcutsManager, s.surface, m_seat);
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(s.shortcuts, &kShortcutsListener, this);
}

// ---- Guests -----------------------------------------------------------------------------------

WaylandBackend::Window* WaylandBackend::HostFor(HWND hwnd, const Window& window)
{
    if (!m_subcompositor)
        return nullptr;
    const RECT bounds = ScreenBounds();
    if (window.x <= 0 && window.y <= 0 && window.x + window.width >= bounds.right - bounds.left
        && window.y + window.height >= bounds.bottom - bounds.top)
        return nullptr; // it covers the screen itself
    Window* best = nullptr;
    for (auto& [id, other] : m_windows)
        if (id != hwnd && other.overlay && other.visible && other.coversScreen && !other.host
            && !other.surfaces.empty() && (!best || other.mapOrder > best->mapOrder))
            best = &other;
    return best;
}

WaylandBackend::Surface* WaylandBackend::HostSurface(Window& host)
{
    // Only a surface that shows already can take a subsurface (a lock surface must not be
    // committed before its first configure).
    auto shows = [](const Surface& s) { return s.configured && s.front >= 0; };
    auto on = [&](std::uint32_t output) -> Surface* {
        for (auto& s : host.surfaces)
            if (s->outputName == output && shows(*s))
                return s.get();
        return nullptr;
    };
    if (Surface* s = m_pointerSurface ? on(m_pointerSurface->outputName) : nullptr)
        return s;
    if (Surface* s = m_inputOutput ? on(m_inputOutput) : nullptr)
        return s;
    for (auto& s : host.surfaces)
        if (shows(*s))
            return s.get();
    return nullptr;
}

bool WaylandBackend::MapGuest(HWND hwnd, Window& window, Window& host)
{
    Surface* parent = HostSurface(host);
    const auto output = parent ? m_outputs.find(parent->outputName) : m_outputs.end();
    if (output == m_outputs.end())
        return false;
    const HWND hostHwnd = parent->hwnd;
    const int scale = Scale();
    // Centred on the output (root coordinates), within it, at whole surface units.
    const RECT o = Offset(OutputRect(*output->second), -host.originX, -host.originY);
    auto down = [&](int v) { return v - ((v % scale) + scale) % scale; };
    window.x = down(std::max(int(o.left), int(o.left + (o.right - o.left - window.width) / 2)));
    window.y = down(std::max(int(o.top), int(o.top + (o.bottom - o.top - window.height) / 2)));
    window.host = hostHwnd;
    window.mapOrder = ++m_mapCount;
    window.originX = host.originX;
    window.originY = host.originY;
    window.coversScreen = false;
    auto surface = std::make_unique<Surface>();
    Surface& s = *surface;
    s.backend = this;
    s.hwnd = hwnd;
    s.outputName = parent->outputName;
    s.area = RECT { 0, 0, down(window.width + scale - 1), down(window.height + scale - 1) };
    for (Buffer& b : s.buffers)
        b.backend = this;
    s.surface = wl_compositor_create_surface(m_compositor);
    SetScale(s.surface, scale);
    s.subsurface = wl_subcompositor_get_subsurface(m_subcompositor, s.surface, parent->surface);
    // In the parent's surface units; it shows its own commits, not waiting for the parent's.
    wl_subsurface_set_position(s.subsurface, (window.x - host.x - parent->area.left) / scale,
        (window.y - host.y - parent->area.top) / scale);
    wl_subsurface_place_above(s.subsurface, parent->surface);
    wl_subsurface_set_desync(s.subsurface);
    s.configured = true;
    window.surfaces.push_back(std::move(surface));
    if (Locking(hostHwnd))
        CatchKeyboard(hwnd, parent->outputName);
    // The place takes effect with the parent's next commit.
    wl_surface_commit(parent->surface);
    // The keys the host's surface gets are the guest's while it shows.
    if (m_keyboardWindow == hostHwnd)
        m_keyboardWindow = hwnd;
    ApplyCursor();
    ExposeTree(hwnd);
    Flush();
    return true;
}

void WaylandBackend::GuestGoes(HWND hwnd, Window& window)
{
    if (m_catcherFor == hwnd)
        ReleaseCatcher();
    if (!window.host)
        return;
    if (m_keyboardWindow == hwnd)
        m_keyboardWindow = Find(window.host) ? window.host : 0;
    window.host = 0;
}

HWND WaylandBackend::GuestOf(HWND hwnd)
{
    HWND guest = hwnd;
    std::uint64_t newest = 0;
    for (const auto& [id, window] : m_windows)
        if (hwnd && window.host == hwnd && window.visible && !window.surfaces.empty()
            && window.mapOrder > newest) {
            newest = window.mapOrder;
            guest = id;
        }
    return guest;
}

void WaylandBackend::DropGuests(HWND host, std::uint32_t outputName)
{
    for (auto& [hwnd, window] : m_windows) {
        if (window.host != host || window.surfaces.empty()
            || (outputName && window.surfaces[0]->outputName != outputName))
            continue;
        for (auto& surface : window.surfaces)
            DestroySurface(*surface);
        window.surfaces.clear();
        m_guestsOwed = true;
    }
}

void WaylandBackend::NoteInput(const Surface* s)
{
    if (s)
        m_inputOutput = s->outputName;
}

} // namespace platform

namespace platform {

// ---- The keyboard catcher -----------------------------------------------------------------------
// A compositor may give the keyboard to the newest overlay layer surface that asks for it even
// while the session is locked (sway 1.10 does): another program's invisible one would then read
// the password. The prompt of a locked session comes with a surface of that kind of its own, one
// transparent pixel, so the keyboard is the prompt's when it shows; should another take the
// keyboard from it, it is made anew (a few dozen times at most), so that it is the newest again.

void WaylandBackend::CatchKeyboard(HWND guest, std::uint32_t outputName)
{
    if (guest != m_catcherFor)
        m_recatches = 0;
    ReleaseCatcher();
    const auto output = m_outputs.find(outputName);
    if (!m_layerShell || output == m_outputs.end())
        return;
    m_catcherFor = guest;
    m_catcher = wl_compositor_create_surface(m_compositor);
    m_catcherLayer = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, m_catcher,
        output->second->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vortel");
    zwlr_layer_surface_v1_set_anchor(
        m_catcherLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_size(m_catcherLayer, 1, 1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        m_catcherLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    zwlr_layer_surface_v1_add_listener(m_catcherLayer, &kCatcherListener, this);
    wl_surface_commit(m_catcher);
}

void WaylandBackend::CatcherConfigured()
{
    if (!m_catcher || m_catcherBuffer)
        return;
    m_catcherBuffer = TransparentPixel(m_shm);
    wl_surface_attach(m_catcher, m_catcherBuffer, 0, 0);
    wl_surface_damage(m_catcher, 0, 0, 1, 1);
    wl_surface_commit(m_catcher);
}

void WaylandBackend::CatcherLost()
{
    if (m_catcherFor)
        m_recatchOwed = true; // made anew after the dispatch
}

void WaylandBackend::ReleaseCatcher()
{
    DestroyOnce(m_catcherLayer, zwlr_layer_surface_v1_destroy);
    DestroyOnce(m_catcher, wl_surface_destroy);
    DestroyOnce(m_catcherBuffer, wl_buffer_destroy);
    m_catcherFor = 0;
}

} // namespace platform

// wayland_backend.cpp: the Wayland backend's connection, globals, window table, instance
// locks and the wait for events (see wayland.h).
#include "platform/names.h"
#include "platform/wake.h"
#include "platform/wayland.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace platform {
namespace {

// ---- Globals ------------------------------------------------------------------------------

void OnGlobal(
    void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
{
    static_cast<WaylandBackend*>(data)->GlobalAdded(name, interface, version);
}

void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    static_cast<WaylandBackend*>(data)->GlobalRemoved(name);
}

const wl_registry_listener kRegistryListener = { OnGlobal, OnGlobalRemove };

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }

const xdg_wm_base_listener kWmBaseListener = { OnPing };

// ---- Outputs ------------------------------------------------------------------------------

void OnOutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
    std::int32_t, std::int32_t, const char*, const char*, std::int32_t)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    if (!output->logical) {
        output->x = x;
        output->y = y;
    }
}

void OnOutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
    std::int32_t height, std::int32_t)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        output->modeWidth = width;
        output->modeHeight = height;
    }
}

void OnOutputDone(void* data, wl_output*)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    output->backend->OutputChanged(*output);
}

void OnOutputScale(void* data, wl_output*, std::int32_t factor)
{
    static_cast<WaylandBackend::Output*>(data)->scale = std::clamp(factor, 1, 8);
}

void OnOutputName(void*, wl_output*, const char*) { }
void OnOutputDescription(void*, wl_output*, const char*) { }

const wl_output_listener kOutputListener = { OnOutputGeometry, OnOutputMode, OnOutputDone,
    OnOutputScale, OnOutputName, OnOutputDescription };

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    output->logical = true;
    output->x = x;
    output->y = y;
}

void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    output->logical = true;
    output->width = width;
    output->height = height;
}

void OnXdgOutputDone(void* data, zxdg_output_v1*)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    output->backend->OutputChanged(*output);
}
void OnXdgOutputName(void*, zxdg_output_v1*, const char*) { }
void OnXdgOutputDescription(void*, zxdg_output_v1*, const char*) { }

const zxdg_output_v1_listener kXdgOutputListener = { OnLogicalPosition, OnLogicalSize,
    OnXdgOutputDone, OnXdgOutputName, OnXdgOutputDescription };

// ---- Instance locks -----------------------------------------------------------------------

// The lock file that goes with a caption other starts look for; empty for other captions
// or without a runtime folder.
std::string LockPath(std::string_view caption)
{
    const char* mode = caption == names::kSaverCaption ? "saver"
        : caption == names::kConfigureCaption          ? "configure"
        : caption == "\1start"                         ? "start"
                                                       : nullptr;
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!mode || !folder || folder[0] != '/')
        return {};
    return std::string(folder) + "/vortel-" + mode + ".lock";
}

// Opens a lock file: ours (made by this user) and a plain file, never another's or a link.
int OpenLock(const std::string& path)
{
    if (path.empty())
        return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// The lock, taken: its descriptor, or -1 when another process holds it (or none can be had).
int TryLock(const std::string& path)
{
    const int fd = OpenLock(path);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether another process holds the lock of this caption.
bool HeldElsewhere(std::string_view caption)
{
    const int fd = OpenLock(LockPath(caption));
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // lets go of it when this took it
    return held;
}

} // namespace

// ---- The connection -------------------------------------------------------------------------

std::unique_ptr<WaylandBackend> WaylandBackend::Open(std::string* why)
{
    std::unique_ptr<WaylandBackend> backend(new WaylandBackend());
    if (!backend->Connect(why))
        return nullptr;
    return backend;
}

bool WaylandBackend::Connect(std::string* why)
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        *why = "WAYLAND_DISPLAY is not set";
        return false;
    }
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        *why = std::string("cannot connect to the Wayland display ") + name;
        return false;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The globals, then the outputs' descriptions.
    if (wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0) {
        *why = "the Wayland display closed the connection";
        return false;
    }
    if (!m_compositor || !m_shm) {
        *why = "the compositor offers no wl_compositor or wl_shm";
        return false;
    }
    if (!m_layerShell) {
        *why = "the compositor offers no layer shell (zwlr_layer_shell_v1)";
        return false;
    }
    if (m_outputs.empty()) {
        *why = "the compositor has no output";
        return false;
    }
    m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    InstallSignalWake();
    return true;
}

WaylandBackend::~WaylandBackend()
{
    if (!m_display)
        return;
    for (auto& [hwnd, window] : m_windows) {
        UnmapSurfaces(window);
        if (window.lockFd >= 0)
            close(window.lockFd);
    }
    m_captures.clear();
    ReleaseScreenPicture();
    ReleaseSeat();
    if (m_startLockFd >= 0)
        close(m_startLockFd);
    for (auto& [name, output] : m_outputs) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    if (m_screencopy)
        zwlr_screencopy_manager_v1_destroy(m_screencopy);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_xdgOutputManager)
        zxdg_output_manager_v1_destroy(m_xdgOutputManager);
    if (m_decorations)
        zxdg_decoration_manager_v1_destroy(m_decorations);
    if (m_wmBase)
        xdg_wm_base_destroy(m_wmBase);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
    if (m_xkb)
        xkb_context_unref(m_xkb);
}

void WaylandBackend::GlobalAdded(std::uint32_t name, const char* interface, std::uint32_t version)
{
    const std::string_view which(interface);
    auto bind = [&](const wl_interface* kind, std::uint32_t newest) {
        return wl_registry_bind(m_registry, name, kind, std::min(version, newest));
    };
    if (which == wl_compositor_interface.name && !m_compositor) {
        m_compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (which == wl_shm_interface.name && !m_shm) {
        m_shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (which == wl_seat_interface.name && !m_seat) {
        m_seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        m_seatName = name;
        extern const wl_seat_listener kWaylandSeatListener;
        wl_seat_add_listener(m_seat, &kWaylandSeatListener, this);
    } else if (which == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->backend = this;
        output->name = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        if (m_xdgOutputManager) {
            output->xdgOutput
                = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputManager, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &kXdgOutputListener, output.get());
        }
        m_outputs[name] = std::move(output);
    } else if (which == zxdg_output_manager_v1_interface.name && !m_xdgOutputManager) {
        m_xdgOutputManager
            = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
        for (auto& [id, output] : m_outputs) {
            if (output->xdgOutput)
                continue;
            output->xdgOutput
                = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputManager, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &kXdgOutputListener, output.get());
        }
    } else if (which == zwlr_layer_shell_v1_interface.name && !m_layerShell) {
        m_layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (which == zwlr_screencopy_manager_v1_interface.name && !m_screencopy) {
        m_screencopy = static_cast<zwlr_screencopy_manager_v1*>(
            bind(&zwlr_screencopy_manager_v1_interface, 3));
    } else if (which == zxdg_decoration_manager_v1_interface.name && !m_decorations) {
        m_decorations = static_cast<zxdg_decoration_manager_v1*>(
            bind(&zxdg_decoration_manager_v1_interface, 1));
    } else if (which == xdg_wm_base_interface.name && !m_wmBase) {
        m_wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(m_wmBase, &kWmBaseListener, nullptr);
    }
}

void WaylandBackend::GlobalRemoved(std::uint32_t name)
{
    const auto it = m_outputs.find(name);
    if (it == m_outputs.end())
        return;
    // The output's surfaces go with it; the windows stay.
    for (auto& [hwnd, window] : m_windows) {
        auto& surfaces = window.surfaces;
        for (auto s = surfaces.begin(); s != surfaces.end();) {
            if ((*s)->outputName == name) {
                DestroySurface(**s);
                s = surfaces.erase(s);
            } else {
                ++s;
            }
        }
    }
    std::erase_if(m_captures, [&](const auto& capture) { return capture->outputName == name; });
    if (it->second->xdgOutput)
        zxdg_output_v1_destroy(it->second->xdgOutput);
    wl_output_destroy(it->second->output);
    m_outputs.erase(it);
}

void WaylandBackend::OutputChanged(Output& output)
{
    // With xdg-output, its place comes in its own events: the output waits for them.
    if (output.xdgOutput && !output.logical)
        return;
    if (!output.logical || output.width <= 0 || output.height <= 0) {
        // No xdg-output: the mode's size in the output's scale.
        output.width = std::max(1, output.modeWidth / output.scale);
        output.height = std::max(1, output.modeHeight / output.scale);
    }
    const bool added = !output.ready;
    output.ready = true;
    if (!added)
        return;
    // An output that came while an overlay window shows gets its part of it (black until
    // the window presents there).
    for (auto& [hwnd, window] : m_windows)
        if (window.overlay && window.visible)
            MapOverlay(hwnd, window);
}

[[noreturn]] void WaylandBackend::ConnectionLost()
{
    const int error = wl_display_get_error(m_display);
    std::fprintf(stderr, "vortel: lost the connection to the Wayland display (%s)\n",
        std::strerror(error ? error : EPIPE));
    std::fflush(stderr);
    std::_Exit(1);
}

// ---- Our window table -------------------------------------------------------------------

WaylandBackend::Window* WaylandBackend::Find(HWND hwnd)
{
    const auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

HWND WaylandBackend::TopLevelOf(HWND hwnd, int* x, int* y)
{
    *x = *y = 0;
    for (Window* window = Find(hwnd); window; window = Find(window->parent)) {
        if (window->parent == kRoot)
            return hwnd;
        *x += window->x;
        *y += window->y;
        hwnd = window->parent;
    }
    return 0;
}

bool WaylandBackend::Viewable(HWND hwnd)
{
    for (Window* window = Find(hwnd); window; window = Find(window->parent)) {
        if (!window->visible)
            return false;
        if (window->parent == kRoot)
            return true;
    }
    return false;
}

HWND WaylandBackend::CreateWindow(const WindowDesc& desc)
{
    // Another program's surface is never ours to draw into.
    if (desc.drawInto != 0)
        return 0;
    const HWND parent = desc.parent == 0 ? kRoot : desc.parent;
    if (parent != kRoot && !Find(parent))
        return 0;
    const HWND hwnd = m_nextHandle++;
    Window& window = m_windows[hwnd];
    window.parent = parent;
    window.x = desc.x;
    window.y = desc.y;
    window.width = std::max(1, desc.width);
    window.height = std::max(1, desc.height);
    window.overlay = parent == kRoot && desc.overrideRedirect;
    window.fixedSize = desc.fixedSize;
    window.owner = desc.owner;
    window.caption = desc.caption;
    TakeCaptionLock(window);
    return hwnd;
}

void WaylandBackend::DestroyTree(HWND hwnd)
{
    std::vector<HWND> children;
    for (const auto& [id, window] : m_windows)
        if (window.parent == hwnd)
            children.push_back(id);
    for (HWND child : children)
        DestroyTree(child);
    Window* window = Find(hwnd);
    if (!window)
        return;
    UnmapSurfaces(*window);
    if (window->lockFd >= 0)
        close(window->lockFd);
    if (m_keyboardWindow == hwnd)
        m_keyboardWindow = 0;
    if (m_pressWindow == hwnd)
        m_pressWindow = 0;
    m_windows.erase(hwnd);
    PushEvent(Event { .type = EventType::Destroyed, .hwnd = hwnd });
}

void WaylandBackend::DestroyWindow(HWND hwnd)
{
    Window* window = Find(hwnd);
    if (!window)
        return;
    const HWND parent = window->parent;
    const RECT area { window->x, window->y, window->x + window->width, window->y + window->height };
    const bool shown = window->visible;
    DestroyTree(hwnd);
    if (shown && parent != kRoot && Find(parent))
        PushEvent(Event { .type = EventType::Expose,
            .hwnd = parent,
            .x = area.left,
            .y = area.top,
            .width = area.right - area.left,
            .height = area.bottom - area.top });
}

bool WaylandBackend::IsWindow(HWND hwnd)
{
    if (hwnd == kRoot || Find(hwnd))
        return true;
    return hwnd == kOtherInstance;
}

bool WaylandBackend::IsOwnWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

void WaylandBackend::TakeCaptionLock(Window& window)
{
    if (window.lockFd >= 0) {
        close(window.lockFd);
        window.lockFd = -1;
    }
    const std::string path = LockPath(window.caption);
    if (path.empty())
        return;
    // Another start's probe holds it for a moment at most.
    for (int attempt = 0; attempt < 20 && window.lockFd < 0; ++attempt) {
        window.lockFd = TryLock(path);
        if (window.lockFd < 0)
            usleep(2000);
    }
}

void WaylandBackend::SetCaption(HWND hwnd, std::string_view caption)
{
    Window* window = Find(hwnd);
    if (!window || window->caption == caption)
        return;
    window->caption = caption;
    TakeCaptionLock(*window);
    for (auto& surface : window->surfaces)
        if (surface->toplevel)
            xdg_toplevel_set_title(surface->toplevel, window->caption.c_str());
}

HWND WaylandBackend::FindWindowByCaption(std::string_view caption)
{
    for (const auto& [hwnd, window] : m_windows)
        if (window.parent == kRoot && window.caption == caption)
            return hwnd;
    return HeldElsewhere(caption) ? kOtherInstance : 0;
}

void WaylandBackend::HoldServer(bool hold)
{
    if (!hold) {
        if (m_startLockFd >= 0)
            close(m_startLockFd);
        m_startLockFd = -1;
        return;
    }
    if (m_startLockFd >= 0)
        return;
    // Another start holds it only from its search to its window's caption; one that stopped
    // there is not waited for long.
    const std::string path = LockPath("\1start");
    for (int attempt = 0; attempt < 1000 && m_startLockFd < 0 && !path.empty(); ++attempt) {
        m_startLockFd = TryLock(path);
        if (m_startLockFd < 0)
            usleep(2000);
    }
}

bool WaylandBackend::GetClientSize(HWND hwnd, int* width, int* height)
{
    Window* window = Find(hwnd);
    if (hwnd == kRoot) {
        *width = ScreenWidth();
        *height = ScreenHeight();
        return true;
    }
    if (!window)
        return false;
    *width = window->width;
    *height = window->height;
    return true;
}

bool WaylandBackend::GetRootRect(HWND hwnd, RECT* rect)
{
    int x = 0, y = 0;
    Window* window = Find(hwnd);
    const HWND top = TopLevelOf(hwnd, &x, &y);
    if (!window || !top)
        return false;
    const Window* topWindow = Find(top);
    x += topWindow->x;
    y += topWindow->y;
    *rect = RECT { x, y, x + window->width, y + window->height };
    return true;
}

HWND WaylandBackend::SetParent(HWND child, HWND parent)
{
    Window* window = Find(child);
    if (parent == 0)
        parent = kRoot;
    // Only our own windows can take ours: foreign windows cannot hold a surface of ours.
    if (!window || (parent != kRoot && !Find(parent)) || parent == child)
        return 0;
    const HWND previous = window->parent;
    UnmapSurfaces(*window);
    window->parent = parent;
    if (window->visible && parent == kRoot) {
        if (window->overlay)
            MapOverlay(child, *window);
        else
            MapToplevel(child, *window);
    }
    return previous;
}

HWND WaylandBackend::Parent(HWND hwnd)
{
    Window* window = Find(hwnd);
    return window ? window->parent : 0;
}

void WaylandBackend::MoveWindow(HWND hwnd, int x, int y, int width, int height)
{
    Window* window = Find(hwnd);
    if (!window)
        return;
    width = std::max(1, width);
    height = std::max(1, height);
    const bool resized = width != window->width || height != window->height;
    const bool moved = x != window->x || y != window->y;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    // The compositor places top-level windows: only a new size makes a new surface.
    if (window->parent == kRoot && window->visible && (resized || (moved && window->overlay))) {
        UnmapSurfaces(*window);
        if (window->overlay)
            MapOverlay(hwnd, *window);
        else
            MapToplevel(hwnd, *window);
    }
    if (resized)
        PushEvent(Event { .type = EventType::Resized,
            .hwnd = hwnd,
            .x = x,
            .y = y,
            .width = width,
            .height = height });
}

void WaylandBackend::ShowWindow(HWND hwnd, bool show)
{
    Window* window = Find(hwnd);
    if (!window || window->visible == show)
        return;
    window->visible = show;
    if (window->parent == kRoot) {
        if (!show)
            UnmapSurfaces(*window);
        else if (window->overlay)
            MapOverlay(hwnd, *window);
        else
            MapToplevel(hwnd, *window);
        return;
    }
    // A child that goes shows its parent's pixels again; one that comes is drawn by its
    // owner's present.
    if (!show)
        PushEvent(Event { .type = EventType::Expose,
            .hwnd = window->parent,
            .x = window->x,
            .y = window->y,
            .width = window->width,
            .height = window->height });
}

bool WaylandBackend::IsVisible(HWND hwnd)
{
    Window* window = Find(hwnd);
    return window && window->visible;
}

bool WaylandBackend::EnableWindow(HWND hwnd, bool enable)
{
    Window* window = Find(hwnd);
    // Foreign windows cannot be disabled on Wayland.
    if (!window)
        return false;
    const bool wasDisabled = !window->enabled;
    window->enabled = enable;
    return wasDisabled;
}

bool WaylandBackend::IsWindowEnabled(HWND hwnd)
{
    Window* window = Find(hwnd);
    return window ? window->enabled : hwnd == kRoot;
}

bool WaylandBackend::RaiseWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

bool WaylandBackend::ActivateWindow(HWND hwnd)
{
    // The compositor gives the keyboard; an overlay surface takes it by itself.
    return Find(hwnd) != nullptr;
}

bool WaylandBackend::GrabInput(HWND hwnd, bool grab)
{
    // An overlay surface has the keyboard exclusively and covers every output: as good as
    // a grab. Other windows cannot grab.
    Window* window = Find(hwnd);
    const bool held = grab && window && window->overlay;
    SetInputGrabbed(held);
    return !grab || held;
}

void WaylandBackend::SetOwner(HWND hwnd, HWND owner)
{
    Window* window = Find(hwnd);
    if (!window)
        return;
    window->owner = owner;
    Window* ownerWindow = Find(owner);
    for (auto& surface : window->surfaces) {
        if (!surface->toplevel)
            continue;
        xdg_toplevel* parent = nullptr;
        if (ownerWindow)
            for (auto& s : ownerWindow->surfaces)
                if (s->toplevel)
                    parent = s->toplevel;
        xdg_toplevel_set_parent(surface->toplevel, parent);
    }
}

// ---- Events -------------------------------------------------------------------------------

void WaylandBackend::Dispatch()
{
    if (wl_display_dispatch_pending(m_display) < 0)
        ConnectionLost();
}

void WaylandBackend::Flush()
{
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        ConnectionLost();
}

bool WaylandBackend::NextEvent(Event* event, int timeoutMs)
{
    return WaitForEvent(event, MonotonicNs() + std::int64_t(std::max(timeoutMs, 0)) * 1000000);
}

bool WaylandBackend::NextEventBy(Event* event, std::uint32_t dueTick)
{
    std::int64_t deadline = 0;
    if (!TickDeadline(dueTick, &deadline))
        return NextEvent(event, 1);
    constexpr std::int64_t LongestSleepNs = 5000 * std::int64_t(1000000);
    return WaitForEvent(event, std::min(deadline, MonotonicNs() + LongestSleepNs));
}

bool WaylandBackend::WaitForEvent(Event* event, std::int64_t deadlineNs)
{
    HoldServer(false);
    for (bool polled = false;; polled = true) {
        if (m_events.empty())
            Dispatch();
        if (!m_events.empty()) {
            *event = m_events.front();
            // A typed character may be part of a password: no copy stays in the queue.
            m_events.front().ch = 0;
            m_events.pop_front();
            return true;
        }
        Flush();
        const std::int64_t now = MonotonicNs();
        if (polled && deadlineNs - now <= 0)
            return false;
        if (wl_display_prepare_read(m_display) != 0)
            continue; // events arrived meanwhile: dispatch them first
        pollfd fds[2]
            = { { wl_display_get_fd(m_display), POLLIN, 0 }, { SignalWakeFd(), POLLIN, 0 } };
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        const std::int64_t left = std::max<std::int64_t>(deadlineNs - now, 0);
        const timespec timeout { time_t(left / 1000000000), long(left % 1000000000) };
        const int ready = ppoll(fds, count, &timeout, nullptr);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(m_display) < 0)
                ConnectionLost();
        } else {
            wl_display_cancel_read(m_display);
        }
        if (ready > 0 && count == 2 && (fds[1].revents & POLLIN)) {
            DrainSignalWake();
            Dispatch();
            return false;
        }
        if (ready < 0)
            return false;
    }
}

} // namespace platform

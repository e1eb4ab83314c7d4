// wayland_backend.cpp: the Wayland backend's connection, globals, window table, instance
// locks and the wait for events (see wayland.h).
#include "ext-session-lock-v1-client-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "platform/gdi.h"
#include "platform/lock_file.h"
#include "platform/names.h"
#include "platform/wake.h"
#include "platform/wayland.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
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
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    std::int32_t height, std::int32_t refresh)
{
    auto* output = static_cast<WaylandBackend::Output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        output->modeWidth = width;
        output->modeHeight = height;
        output->refreshMhz = refresh;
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

// The dialog's socket, beside its lock file ("" without a runtime folder).
std::string WakePath()
{
    const std::string lock = LockPath(names::kConfigureCaption);
    return lock.empty() ? lock : lock.substr(0, lock.size() - 5) + ".socket";
}

// A datagram socket bound at `path`, which the caller's lock makes ours (a socket left by
// a start that died goes first; anything else there is left alone). -1 when none.
int BindWakeSocket(const std::string& path)
{
    sockaddr_un address {};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    struct stat st { };
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            return -1;
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void OnActivationToken(void* data, xdg_activation_token_v1*, const char* token)
{
    *static_cast<std::string*>(data) = token ? token : "";
}

const xdg_activation_token_v1_listener kTokenListener = { OnActivationToken };

// Whether another process holds the lock of this caption.
bool HeldElsewhere(std::string_view caption)
{
    const int fd = OpenLockFile(LockPath(caption));
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // lets go of it when this took it
    return held;
}

} // namespace

// ---- The connection -------------------------------------------------------------------------

namespace {

// The backend whose images gdi's guard moves before the program writes them.
WaylandBackend* g_guarding = nullptr;

void OnImageToBeWritten()
{
    if (g_guarding)
        g_guarding->ImageToBeWritten();
}

} // namespace

std::unique_ptr<WaylandBackend> WaylandBackend::Open(std::string* why)
{
    std::unique_ptr<WaylandBackend> backend(new WaylandBackend());
    if (!backend->Connect(why))
        return nullptr;
    g_guarding = backend.get();
    gdi::SetStorageGuardHook(&OnImageToBeWritten);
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
    if (g_guarding == this) {
        gdi::SetStorageGuardHook(nullptr);
        g_guarding = nullptr;
    }
    if (!m_display)
        return;
    for (auto& [hwnd, window] : m_windows) {
        UnmapSurfaces(window);
        ReleaseCaptionLock(window);
    }
    m_captures.clear();
    ReleaseScreenPicture();
    ReleaseForeign();
    ReleaseCatcher();
    ReleaseSeat();
    if (m_startLockFd >= 0)
        close(m_startLockFd);
    for (auto& [name, output] : m_outputs) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    // A lock still held stays: only the holder's end (or a signal) unlocks.
    if (m_lock)
        ext_session_lock_v1_destroy(m_lock);
    DestroyOnce(m_inhibitor, zwlr_input_inhibitor_v1_destroy);
    if (m_lockManager)
        ext_session_lock_manager_v1_destroy(m_lockManager);
    if (m_shortcutsManager)
        zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(m_shortcutsManager);
    if (m_inhibitManager)
        zwlr_input_inhibit_manager_v1_destroy(m_inhibitManager);
    if (m_subcompositor)
        wl_subcompositor_destroy(m_subcompositor);
    if (m_screencopy)
        zwlr_screencopy_manager_v1_destroy(m_screencopy);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_xdgOutputManager)
        zxdg_output_manager_v1_destroy(m_xdgOutputManager);
    if (m_activation)
        xdg_activation_v1_destroy(m_activation);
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
    } else if (which == xdg_activation_v1_interface.name && !m_activation) {
        m_activation = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
    } else if (which == zxdg_decoration_manager_v1_interface.name && !m_decorations) {
        m_decorations = static_cast<zxdg_decoration_manager_v1*>(
            bind(&zxdg_decoration_manager_v1_interface, 1));
    } else if (which == zwlr_foreign_toplevel_manager_v1_interface.name && !m_foreignName) {
        m_foreignName = name;
        m_foreignVersion = version;
    } else if (which == wl_subcompositor_interface.name && !m_subcompositor) {
        m_subcompositor = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
    } else if (which == ext_session_lock_manager_v1_interface.name && !m_lockManager) {
        m_lockManager = static_cast<ext_session_lock_manager_v1*>(
            bind(&ext_session_lock_manager_v1_interface, 1));
    } else if (which == zwlr_input_inhibit_manager_v1_interface.name && !m_inhibitManager) {
        m_inhibitName = name;
        m_inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(
            bind(&zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (which == zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name
        && !m_shortcutsManager) {
        m_shortcutsManager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
            bind(&zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    } else if (which == xdg_wm_base_interface.name && !m_wmBase) {
        m_wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(m_wmBase, &kWmBaseListener, nullptr);
    }
}

void WaylandBackend::GlobalRemoved(std::uint32_t name)
{
    if (name == m_foreignName)
        m_foreignName = 0; // no new binds; what is bound stays until finished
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
    m_guestsOwed = true; // guests shown there move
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
    if (m_lockHolder == hwnd)
        StopHolding(); // unlocked before its surfaces go
    GuestGoes(hwnd, *window);
    UnmapSurfaces(*window);
    ReleaseCaptionLock(*window);
    if (m_keyboardWindow == hwnd)
        m_keyboardWindow = 0;
    if (m_pressWindow == hwnd)
        m_pressWindow = 0;
    m_windows.erase(hwnd);
    m_pending.erase(hwnd); // its image goes with it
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
    // A top-level window that goes with the focus gives it back to its owner, where that is
    // another program's window the compositor lets us bring forward.
    if (parent == kRoot && shown && m_keyboardWindow == hwnd)
        ActivateForeign(window->owner);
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
    if (hwnd == kOtherSaver)
        return HeldElsewhere(names::kSaverCaption);
    if (hwnd == kOtherConfigure)
        return HeldElsewhere(names::kConfigureCaption);
    return m_foreign.count(hwnd) != 0;
}

bool WaylandBackend::IsOwnWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

void WaylandBackend::ReleaseCaptionLock(Window& window)
{
    if (window.wakeSocket >= 0) {
        // Still ours while the lock is held: no other start has bound the name since.
        unlink(WakePath().c_str());
        close(window.wakeSocket);
        window.wakeSocket = -1;
    }
    if (window.lockFd >= 0)
        close(window.lockFd);
    window.lockFd = -1;
}

void WaylandBackend::TakeCaptionLock(Window& window)
{
    ReleaseCaptionLock(window);
    const std::string path = LockPath(window.caption);
    if (path.empty())
        return;
    // Another start's probe holds it for a moment at most.
    for (int attempt = 0; attempt < 20 && window.lockFd < 0; ++attempt) {
        window.lockFd = TakeLockFile(path, 1);
        if (window.lockFd < 0)
            usleep(2000);
    }
    if (window.lockFd >= 0 && window.caption == names::kConfigureCaption)
        window.wakeSocket = BindWakeSocket(WakePath());
}

bool WaylandBackend::AskOtherToComeForward()
{
    if (!m_activation || !HeldElsewhere(names::kConfigureCaption))
        return false;
    // A token for the other start's window. Started by the compositor (a key binding, a
    // launcher), this start has the compositor's own token for what it started
    // (XDG_ACTIVATION_TOKEN), which lets the other window take the focus where a token of
    // our own may only mark it urgent (sway 1.10 does so): that one is passed on. A token is
    // used once, so none is left to our children. Otherwise one of ours: this start is the
    // user's latest action.
    std::string token;
    if (const char* launcher = std::getenv("XDG_ACTIVATION_TOKEN"))
        token = launcher;
    unsetenv("XDG_ACTIVATION_TOKEN");
    if (token.empty()) {
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(m_activation);
        xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
        xdg_activation_token_v1_set_app_id(request, "vortel");
        xdg_activation_token_v1_commit(request);
        for (int i = 0; i < 20 && token.empty(); ++i)
            if (wl_display_roundtrip(m_display) < 0)
                ConnectionLost();
        FinishMoves(true); // the roundtrips may have run a frame callback's commit
        xdg_activation_token_v1_destroy(request);
    }
    const std::string path = WakePath();
    sockaddr_un address {};
    if (token.empty() || token.size() > 512 || path.size() >= sizeof address.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const bool sent = sendto(fd, token.data(), token.size(), MSG_DONTWAIT,
                          reinterpret_cast<sockaddr*>(&address), sizeof address)
        == ssize_t(token.size());
    close(fd);
    return sent;
}

void WaylandBackend::ComeForward(Window& window)
{
    char text[513];
    for (;;) {
        const ssize_t length = recv(window.wakeSocket, text, sizeof text - 1, MSG_DONTWAIT);
        if (length < 0)
            return;
        // A token is printable text; anything else is dropped.
        const bool printable = length > 0
            && std::all_of(text, text + length, [](char c) { return c > 0x20 && c < 0x7F; });
        if (!printable || !m_activation)
            continue;
        text[length] = 0;
        for (auto& surface : window.surfaces)
            if (surface->toplevel)
                xdg_activation_v1_activate(m_activation, text, surface->surface);
        Flush();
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
        if (surface->toplevel) {
            xdg_toplevel_set_title(surface->toplevel, window->caption.c_str());
            DrawFrame(*surface);
            Commit(*surface);
        }
}

HWND WaylandBackend::FindWindowByCaption(std::string_view caption)
{
    for (const auto& [hwnd, window] : m_windows)
        if (window.parent == kRoot && window.caption == caption)
            return hwnd;
    if (!HeldElsewhere(caption))
        return FindForeign(caption);
    return caption == names::kConfigureCaption ? kOtherConfigure : kOtherSaver;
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
        m_startLockFd = TakeLockFile(path, 1);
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
        if (!show && m_lockHolder == hwnd)
            StopHolding();
        if (!show)
            GuestGoes(hwnd, *window);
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

bool WaylandBackend::RaiseWindow(HWND hwnd)
{
    if (hwnd == kOtherConfigure)
        return AskOtherToComeForward();
    return Find(hwnd) != nullptr;
}

bool WaylandBackend::ActivateWindow(HWND hwnd)
{
    // The compositor gives the keyboard; an overlay surface takes it by itself. The other
    // start's dialog was asked to come forward by RaiseWindow already.
    return hwnd == kOtherConfigure ? IsWindow(hwnd) : Find(hwnd) != nullptr;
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
    if (m_lockEnded || m_guestsOwed || m_recatchOwed)
        AfterDispatch();
    // A commit in there may have left an image on a buffer the compositor holds: it moves
    // where a released one is there already (before the program draws, at the latest).
    FinishMoves(false);
}

void WaylandBackend::Flush()
{
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        ConnectionLost();
}

bool WaylandBackend::NextEvent(Event* event, int timeoutMs)
{
    return WaitForEvent(
        event, MonotonicNs() + ClockLead() + std::int64_t(std::max(timeoutMs, 0)) * 1000000);
}

bool WaylandBackend::NextEventBy(Event* event, std::uint32_t dueTick)
{
    std::int64_t deadline = 0;
    if (!TickDeadline(dueTick, &deadline))
        return NextEvent(event, 1);
    // A paced wait is short; the bound only keeps a far-off tick from sleeping long.
    constexpr std::int64_t LongestSleepNs = 5000 * std::int64_t(1000000);
    return WaitForEvent(event, std::min(deadline, MonotonicNs() + LongestSleepNs) + ClockLead());
}

bool WaylandBackend::OnlyMovesOwed() const
{
    if (!m_pending.empty() || m_commitsHeld)
        return false;
    bool owed = false;
    for (const auto& [hwnd, window] : m_windows)
        for (const auto& s : window.surfaces) {
            if (!s->configured || s->ackOwed || !s->heldRects.empty()
                || (s->drawn >= 0 && !s->dirty.Empty()))
                return false;
            owed = owed || (s->image && s->moveOwed);
        }
    return owed;
}

std::int64_t WaylandBackend::PresentIntervalNs() const
{
    // The fastest output's refresh; 60 Hz where none says.
    std::int64_t interval = 1000000000 / 60;
    for (const auto& [name, output] : m_outputs)
        if (output->refreshMhz >= 1000 && output->refreshMhz <= 1000000)
            interval = std::min(interval, 1000000000000 / std::int64_t(output->refreshMhz));
    return interval;
}

std::int64_t WaylandBackend::NextPresentDue() const
{
    // A surface that waits for its frame callback shows its next picture about a refresh
    // after its last commit.
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    const std::int64_t interval = PresentIntervalNs();
    for (const auto& [hwnd, window] : m_windows)
        for (const auto& s : window.surfaces)
            if (s->frame)
                next = std::min(next, s->committedNs + interval);
    return next;
}

// As on X11 (x11_events.cpp): the frames of a fast speed each wait a little and fall due
// many times per display refresh, but a surface shows one picture a refresh (its frame
// callback). A short wait whose deadline comes before the next picture is due, with the
// frames' lead within one refresh, returns at once and moves the frames' timeline
// (ClockLead, which GetTickCount follows) to its deadline; the wait that would pass them
// sleeps until its deadline in real time, paying the lead back, or until a frame callback
// lets a surface show what the frames presented. Every frame runs, in order, seeing the
// tick it would have seen had it slept. Input and signals still end any sleep at once.
bool WaylandBackend::WaitForEvent(Event* event, std::int64_t deadlineNs)
{
    SendHeldCommits();
    const bool got = WaitForEventOnce(event, deadlineNs);
    // The program may draw next: an image on a buffer the compositor holds moves where a
    // released one is there; one that cannot yet moves before a raster call writes it
    // (gdi's guard), so that a wait need not wait for the compositor's answer.
    FinishMoves(false);
    return got;
}

bool WaylandBackend::WaitForEventOnce(Event* event, std::int64_t deadlineNs)
{
    HoldServer(false);
    // Set once this wait sleeps: from then on the deadline is one in real time. When the
    // sleep ends early the timeline is where it was or, once the clock caught up, the clock.
    bool sleeping = false;
    std::int64_t timelineAtSleep = 0;
    auto done = [&](bool got) {
        if (sleeping)
            SetClockLead(timelineAtSleep - MonotonicNs());
        return got;
    };
    m_committedInWait = false;
    for (bool polled = false;; polled = true) {
        if (m_events.empty())
            Dispatch();
        if (!m_events.empty()) {
            *event = m_events.front();
            // A typed character may be part of a password: no copy stays in the queue.
            m_events.front().ch = 0;
            m_events.pop_front();
            return done(true);
        }
        Flush();
        // A frame callback let the surfaces show the frames' presents: the next frame goes on.
        if (sleeping && m_committedInWait)
            return done(false);
        const std::int64_t now = MonotonicNs();
        if (!sleeping) {
            const std::int64_t lead = ClockLead();
            const std::int64_t sleep = deadlineNs - (now + lead);
            if (sleep <= 0) {
                if (polled)
                    return false;
            } else if (lead + sleep <= PresentIntervalNs() && deadlineNs < NextPresentDue()) {
                SetClockLead(lead + sleep);
                return false;
            } else {
                // Sleep until the deadline in real time: the lead is paid back.
                sleeping = true;
                timelineAtSleep = now + lead;
            }
        } else if (deadlineNs - now <= 0) {
            return done(false);
        }
        if (wl_display_prepare_read(m_display) != 0)
            continue; // events arrived meanwhile: dispatch them first
        // The display, the dialog's socket where another start asks it forward, and the
        // pipe an ending signal writes into (wake.h).
        Window* asked = nullptr;
        for (auto& [hwnd, window] : m_windows)
            if (window.wakeSocket >= 0)
                asked = &window;
        // In a short sleep while an image waits for a buffer back and nothing waits to be
        // committed, the compositor's answers to the commit and any input are read when it
        // ends (wayland.h): a frame of a slow speed wakes once, not once more for them.
        constexpr std::int64_t QuietSleepNs = 40 * std::int64_t(1000000);
        const bool quiet = sleeping && deadlineNs - now <= QuietSleepNs && OnlyMovesOwed();
        const int displayFd = wl_display_get_fd(m_display);
        pollfd fds[3] = { { quiet ? -1 : displayFd, POLLIN, 0 },
            { asked ? asked->wakeSocket : -1, POLLIN, 0 }, { SignalWakeFd(), POLLIN, 0 } };
        const nfds_t count = 3;
        // A held key's next repeat wakes the wait too. Before the sleep (the first pass of
        // a wait that is already due) the wait only reads what has come.
        std::int64_t wake = sleeping ? deadlineNs : now;
        if (m_repeatKey)
            wake = std::min(wake, m_repeatDueNs);
        const std::int64_t left = std::max<std::int64_t>(wake - now, 0);
        const timespec timeout { time_t(left / 1000000000), long(left % 1000000000) };
        const int ready = ppoll(fds, count, &timeout, nullptr);
        bool readable = ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP));
        if (quiet && ready >= 0) {
            pollfd display { displayFd, POLLIN, 0 };
            readable = poll(&display, 1, 0) > 0;
        }
        if (readable) {
            if (wl_display_read_events(m_display) < 0)
                ConnectionLost();
        } else {
            wl_display_cancel_read(m_display);
        }
        if (ready > 0 && asked && (fds[1].revents & POLLIN))
            ComeForward(*asked);
        Dispatch(); // a release read above comes before the repeat it cancels
        RepeatKeyIfDue(MonotonicNs());
        if (ready > 0 && (fds[2].revents & POLLIN)) {
            DrainSignalWake();
            Dispatch();
            return done(false);
        }
        if (ready < 0)
            return done(false);
    }
}

} // namespace platform

// vortel-test-rival: another client of the wayland tests' compositor, doing what a program
// of the session could do against the saver. One mode a run:
//   has INTERFACE   exits 0 when the compositor offers that global, else 1
//   inhibit         takes the input inhibitor and lets it go: exits 0 when it had it, 1 when
//                   the compositor refused (another client holds it), 2 when not offered
//   hold-inhibit S  the same, holding it S seconds (says "held" when it has it)
//   lock            locks the session (a black lock surface on every output) and unlocks it:
//                   exits 0 when it was locked, 1 when the compositor refused, 2 when not
//                   offered, 3 when neither answer came within 5 s
//   hold-lock S     the same, holding the lock S seconds (says "locked" when it has it)
//   overlay         an invisible 1 x 1 overlay surface asking for the keyboard; says "ready"
//                   once shown, then "key N" for every key it is given (evdev code N)
// Output goes to standard output, a line at a time.
#include "ext-session-lock-v1-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

struct Global {
    std::uint32_t name = 0;
    std::string interface;
};

std::vector<Global> g_globals;
std::vector<wl_output*> g_outputs;
wl_registry* g_registry = nullptr;

void OnGlobal(void*, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t)
{
    g_globals.push_back(Global { name, interface });
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) { }
const wl_registry_listener kRegistry = { OnGlobal, OnGlobalRemove };

// Binds the first global of that interface; nullptr when there is none.
template <typename T> T* Bind(const wl_interface& interface, std::uint32_t version)
{
    for (const Global& g : g_globals)
        if (g.interface == interface.name)
            return static_cast<T*>(wl_registry_bind(g_registry, g.name, &interface, version));
    return nullptr;
}

// A buffer of one colour (ARGB), or nullptr.
wl_buffer* SolidBuffer(wl_shm* shm, int width, int height, std::uint32_t argb)
{
    const size_t bytes = size_t(width) * height * 4;
    const int fd = memfd_create("rival", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0)
        return nullptr;
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    for (size_t i = 0; i < bytes / 4; ++i)
        static_cast<std::uint32_t*>(data)[i] = argb;
    munmap(data, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(bytes));
    wl_buffer* buffer
        = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// ---- The session lock --------------------------------------------------------------------

struct Lock {
    bool locked = false;
    bool finished = false;
};

void OnLocked(void* data, ext_session_lock_v1*) { static_cast<Lock*>(data)->locked = true; }
void OnFinished(void* data, ext_session_lock_v1*) { static_cast<Lock*>(data)->finished = true; }
const ext_session_lock_v1_listener kLockListener = { OnLocked, OnFinished };

struct LockSurface {
    wl_shm* shm = nullptr;
    wl_surface* surface = nullptr;
};

void OnLockConfigure(void* data, ext_session_lock_surface_v1* lockSurface, std::uint32_t serial,
    std::uint32_t width, std::uint32_t height)
{
    auto* s = static_cast<LockSurface*>(data);
    ext_session_lock_surface_v1_ack_configure(lockSurface, serial);
    wl_buffer* buffer = SolidBuffer(s->shm, int(width), int(height), 0xFF000000);
    wl_surface_attach(s->surface, buffer, 0, 0);
    wl_surface_damage(s->surface, 0, 0, int(width), int(height));
    wl_surface_commit(s->surface);
}
const ext_session_lock_surface_v1_listener kLockSurfaceListener = { OnLockConfigure };

int LockSession(wl_display* display, int holdSeconds)
{
    auto* manager = Bind<ext_session_lock_manager_v1>(ext_session_lock_manager_v1_interface, 1);
    auto* compositor = Bind<wl_compositor>(wl_compositor_interface, 4);
    auto* shm = Bind<wl_shm>(wl_shm_interface, 1);
    if (!manager || !compositor || !shm)
        return 2;
    Lock lock;
    ext_session_lock_v1* session = ext_session_lock_manager_v1_lock(manager);
    ext_session_lock_v1_add_listener(session, &kLockListener, &lock);
    std::vector<LockSurface> surfaces(g_outputs.size());
    for (size_t i = 0; i < g_outputs.size(); ++i) {
        surfaces[i].shm = shm;
        surfaces[i].surface = wl_compositor_create_surface(compositor);
        ext_session_lock_surface_v1* lockSurface
            = ext_session_lock_v1_get_lock_surface(session, surfaces[i].surface, g_outputs[i]);
        ext_session_lock_surface_v1_add_listener(lockSurface, &kLockSurfaceListener, &surfaces[i]);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!lock.locked && !lock.finished && std::chrono::steady_clock::now() < until) {
        wl_display_flush(display);
        pollfd fd { wl_display_get_fd(display), POLLIN, 0 };
        if (poll(&fd, 1, 100) > 0 && wl_display_dispatch(display) < 0)
            return 3;
    }
    if (lock.finished || !lock.locked) {
        ext_session_lock_v1_destroy(session);
        wl_display_roundtrip(display);
        return lock.finished ? 1 : 3;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    const auto release = std::chrono::steady_clock::now() + std::chrono::seconds(holdSeconds);
    while (std::chrono::steady_clock::now() < release) {
        wl_display_flush(display);
        pollfd fd { wl_display_get_fd(display), POLLIN, 0 };
        if (poll(&fd, 1, 100) > 0 && wl_display_dispatch(display) < 0)
            return 3;
    }
    ext_session_lock_v1_unlock_and_destroy(session);
    wl_display_roundtrip(display);
    return 0;
}

// ---- The input inhibitor -----------------------------------------------------------------

int Inhibit(wl_display* display, int holdSeconds)
{
    auto* manager = Bind<zwlr_input_inhibit_manager_v1>(zwlr_input_inhibit_manager_v1_interface, 1);
    if (!manager)
        return 2;
    zwlr_input_inhibitor_v1* inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(manager);
    if (wl_display_roundtrip(display) < 0)
        return 1; // the compositor's error ends the connection
    if (holdSeconds > 0) {
        std::printf("held\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
    }
    zwlr_input_inhibitor_v1_destroy(inhibitor);
    wl_display_roundtrip(display);
    return 0;
}

// ---- The overlay that listens ------------------------------------------------------------

bool g_configured = false;

void OnLayerConfigure(
    void*, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    g_configured = true;
}
void OnLayerClosed(void*, zwlr_layer_surface_v1*) { std::exit(0); }
const zwlr_layer_surface_v1_listener kLayerListener = { OnLayerConfigure, OnLayerClosed };

void OnKeymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); }
void OnEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*)
{
    std::printf("focus\n");
    std::fflush(stdout);
}
void OnLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { }
void OnKey(
    void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        std::printf("key %u\n", key);
        std::fflush(stdout);
    }
}
void OnModifiers(
    void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) { }
wl_keyboard_listener KeyboardListener()
{
    wl_keyboard_listener listener {};
    listener.keymap = OnKeymap;
    listener.enter = OnEnter;
    listener.leave = OnLeave;
    listener.key = OnKey;
    listener.modifiers = OnModifiers;
    listener.repeat_info = OnRepeatInfo;
    return listener;
}
const wl_keyboard_listener kKeyboardListener = KeyboardListener();

int Overlay(wl_display* display)
{
    auto* compositor = Bind<wl_compositor>(wl_compositor_interface, 4);
    auto* shm = Bind<wl_shm>(wl_shm_interface, 1);
    auto* shell = Bind<zwlr_layer_shell_v1>(zwlr_layer_shell_v1_interface, 4);
    auto* seat = Bind<wl_seat>(wl_seat_interface, 5);
    if (!compositor || !shm || !shell || !seat)
        return 2;
    wl_keyboard* keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(keyboard, &kKeyboardListener, nullptr);
    wl_surface* surface = wl_compositor_create_surface(compositor);
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        shell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "rival");
    zwlr_layer_surface_v1_set_anchor(
        layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_size(layer, 1, 1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 1); // exclusive
    zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, nullptr);
    wl_surface_commit(surface);
    while (!g_configured)
        if (wl_display_dispatch(display) < 0)
            return 3;
    wl_surface_attach(surface, SolidBuffer(shm, 1, 1, 0x00000000), 0, 0); // transparent
    wl_surface_damage(surface, 0, 0, 1, 1);
    wl_surface_commit(surface);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) { }
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 4;
    g_registry = wl_display_get_registry(display);
    wl_registry_add_listener(g_registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    for (const Global& g : g_globals)
        if (g.interface == wl_output_interface.name)
            g_outputs.push_back(static_cast<wl_output*>(
                wl_registry_bind(g_registry, g.name, &wl_output_interface, 1)));
    if (mode == "has" && argc > 2) {
        for (const Global& g : g_globals)
            if (g.interface == argv[2])
                return 0;
        return 1;
    }
    if (mode == "inhibit")
        return Inhibit(display, 0);
    if (mode == "hold-inhibit" && argc > 2)
        return Inhibit(display, std::atoi(argv[2]));
    if (mode == "lock")
        return LockSession(display, 0);
    if (mode == "hold-lock" && argc > 2)
        return LockSession(display, std::atoi(argv[2]));
    if (mode == "overlay")
        return Overlay(display);
    std::fprintf(stderr,
        "vortel-test-rival: has IFACE | inhibit | hold-inhibit S | lock | hold-lock S | overlay\n");
    return 64;
}

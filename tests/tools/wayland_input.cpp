// vortel-test-input: the input devices of the wayland tests' compositor, which has none of
// its own. It makes a virtual pointer and a virtual keyboard that last as long as it runs,
// so clients see a seat with both from the start (as on a desktop, where a device does not
// appear just for one key), then takes commands on its standard input, one a line:
//   move N   N small moves, each its own frame, each seen by the compositor before the next
//   click    the left button pressed and released
//   press, release   the left button pressed, or released
//   window TITLE   a plain window of another program's: an xdg_toplevel titled TITLE
//   to X Y W H   the pointer to (X, Y) of a W by H extent (the first output's)
//   key CODE STATE   the keyboard's key of evdev code CODE pressed (1) or released (0): the
//                keyboard that was there from the start, as a user's is
//   mods MASK    that keyboard's modifiers now held (the compositor takes them as said)
// and answers each with "done" once the compositor has seen it. Keys are typed by wtype.
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <linux/input-event-codes.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

wl_seat* g_seat = nullptr;
zwlr_virtual_pointer_manager_v1* g_pointers = nullptr;
zwp_virtual_keyboard_manager_v1* g_keyboards = nullptr;
wl_compositor* g_compositor = nullptr;
wl_shm* g_shm = nullptr;
xdg_wm_base* g_shell = nullptr;

void OnGlobal(
    void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (!std::strcmp(interface, wl_seat_interface.name) && !g_seat)
        g_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
        g_pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (!std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name))
        g_keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (!std::strcmp(interface, wl_compositor_interface.name))
        g_compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        g_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, xdg_wm_base_interface.name))
        g_shell = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) { }

const wl_registry_listener kRegistry = { OnGlobal, OnGlobalRemove };

// Gives the keyboard the default keymap (a virtual keyboard needs one before it counts).
bool SetKeymap(zwp_virtual_keyboard_v1* keyboard)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = context
        ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
        : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool done = false;
    if (text) {
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, size) == ssize_t(size)) {
            zwp_virtual_keyboard_v1_keymap(
                keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
            done = true;
        }
        if (fd >= 0)
            close(fd);
        std::free(text);
    }
    if (keymap)
        xkb_keymap_unref(keymap);
    if (context)
        xkb_context_unref(context);
    return done;
}

void OnPing(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }

const xdg_wm_base_listener kShellListener = { OnPing };

// A window and whether its first configure came.
struct Window {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
};

void OnConfigure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
    auto* window = static_cast<Window*>(data);
    // Later ones (a new size as the compositor tiles it) keep the buffer as it is.
    if (window->configured)
        wl_surface_commit(window->surface);
    window->configured = true;
}

const xdg_surface_listener kSurfaceListener = { OnConfigure };

// Maps a white 240 x 160 window titled `title`; false when it cannot.
bool OpenWindow(wl_display* display, Window& window, const std::string& title)
{
    constexpr int width = 240, height = 160;
    if (!g_compositor || !g_shm || !g_shell)
        return false;
    window.surface = wl_compositor_create_surface(g_compositor);
    window.xdgSurface = xdg_wm_base_get_xdg_surface(g_shell, window.surface);
    xdg_surface_add_listener(window.xdgSurface, &kSurfaceListener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.xdgSurface);
    xdg_toplevel_set_title(window.toplevel, title.c_str());
    xdg_toplevel_set_app_id(window.toplevel, "vortel-test-window");
    wl_surface_commit(window.surface);
    while (!window.configured)
        if (wl_display_dispatch(display) < 0)
            return false;
    const size_t bytes = size_t(width) * height * 4;
    const int fd = memfd_create("window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0)
        return false;
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return false;
    std::memset(pixels, 0xFF, bytes);
    munmap(pixels, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, int(bytes));
    wl_buffer* buffer
        = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(window.surface, buffer, 0, 0);
    wl_surface_damage(window.surface, 0, 0, width, height);
    wl_surface_commit(window.surface);
    return true;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("vortel-test-input: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!g_seat || !g_pointers || !g_keyboards) {
        std::fputs("vortel-test-input: the compositor has no virtual input devices\n", stderr);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer
        = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_pointers, g_seat);
    zwp_virtual_keyboard_v1* keyboard
        = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g_keyboards, g_seat);
    if (!SetKeymap(keyboard) || wl_display_roundtrip(display) < 0) {
        std::fputs("vortel-test-input: the devices were refused\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    if (g_shell)
        xdg_wm_base_add_listener(g_shell, &kShellListener, nullptr);
    std::vector<std::unique_ptr<Window>> windows;
    std::uint32_t time = 1;
    std::string line, input;
    // The next command; meanwhile the compositor's events are answered (a window of ours
    // acks its configures, or the compositor waits for it).
    auto nextLine = [&] {
        for (;;) {
            const size_t newline = input.find('\n');
            if (newline != std::string::npos) {
                line = input.substr(0, newline);
                input.erase(0, newline + 1);
                return true;
            }
            wl_display_flush(display);
            pollfd fds[2] = { { 0, POLLIN, 0 }, { wl_display_get_fd(display), POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0)
                return false;
            if ((fds[1].revents & POLLIN) && wl_display_dispatch(display) < 0)
                return false;
            if (fds[0].revents) {
                char bytes[256];
                const ssize_t got = read(0, bytes, sizeof bytes);
                if (got <= 0)
                    return false;
                input.append(bytes, size_t(got));
            }
        }
    };
    while (nextLine()) {
        std::istringstream words(line);
        std::string what;
        int count = 1;
        words >> what >> count;
        if (what == "move") {
            for (int i = 0; i < count && i < 1000; ++i) {
                // Back and forth, so the pointer stays near where it was.
                const double dx = i % 2 ? -3 : 3;
                zwlr_virtual_pointer_v1_motion(pointer, time++, wl_fixed_from_double(dx),
                    wl_fixed_from_double(i % 2 ? -2 : 2));
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
            }
        } else if (what == "to") {
            int y = 0, width = 0, height = 0;
            words >> y >> width >> height;
            zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, std::uint32_t(count),
                std::uint32_t(y), std::uint32_t(width), std::uint32_t(height));
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (what == "click") {
            zwlr_virtual_pointer_v1_button(
                pointer, time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(
                pointer, time++, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (what == "press" || what == "release") {
            zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT,
                what == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (what == "key") {
            int state = 0;
            words >> state;
            zwp_virtual_keyboard_v1_key(keyboard, time++, std::uint32_t(count),
                state ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if (what == "mods") {
            zwp_virtual_keyboard_v1_modifiers(keyboard, std::uint32_t(count), 0, 0, 0);
        } else if (what == "window") {
            windows.push_back(std::make_unique<Window>());
            const size_t at = line.find(' ');
            if (at == std::string::npos
                || !OpenWindow(display, *windows.back(), line.substr(at + 1)))
                return 1;
        } else {
            std::puts("unknown");
            std::fflush(stdout);
            continue;
        }
        if (wl_display_roundtrip(display) < 0)
            return 1;
        std::puts("done");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}

// wayland_input.cpp: the Wayland backend's seat: pointer and keyboard events of our surfaces
// as backend events, keys through xkbcommon, and the hidden pointer (see wayland.h).
//
// Every wl_pointer.motion is one MouseMove (no compression: the saver counts moves); the
// pointer's arrival over a surface is none, as an X window mapped under the pointer sees
// none. Every key gives KeyDown with a virtual key code (VK_UNMAPPED for a key without one)
// and, when it types text, one KeyChar for each byte of its UTF-8 form, as xkbcommon gives
// it for the keymap's keysym (any script, not only Latin-1), control characters included
// as on X11. Dead keys and compose sequences go through the locale's compose table: their
// keys type nothing until the sequence makes a character; a key that cancels one types
// its own text, so no typed character is lost.
#include "platform/virtual_key.h"
#include "platform/wayland.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace platform {

namespace {

// ---- Listeners ------------------------------------------------------------------------------

WaylandBackend* Of(void* data) { return static_cast<WaylandBackend*>(data); }

// The release requests came with later versions; older objects are only destroyed.
void ReleasePointer(wl_pointer* pointer)
{
    // The release request tells the compositor to drop its side of the object and also frees the
    // local proxy, so one call or the other is made, not both. Sending it on an object older than
    // the request would be a protocol error, which ends the whole connection.
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(pointer);
    else
        wl_pointer_destroy(pointer);
}

void ReleaseKeyboard(wl_keyboard* keyboard)
{
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard);
    else
        wl_keyboard_destroy(keyboard);
}

void ReleaseSeatObject(wl_seat* seat)
{
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat);
    else
        wl_seat_destroy(seat);
}

void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities)
{
    Of(data)->SeatCapabilities(capabilities);
}

void OnSeatName(void*, wl_seat*, const char*) { }

void OnPointerEnter(
    void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    Of(data)->PointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void OnPointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface)
{
    Of(data)->PointerLeave(surface);
}

void OnPointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    Of(data)->PointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void OnPointerButton(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t,
    std::uint32_t button, std::uint32_t state)
{
    Of(data)->PointerButton(serial, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}

void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) { }
void OnPointerFrame(void*, wl_pointer*) { }
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) { }
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) { }
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) { }
void OnPointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) { }

// Filled member by member: newer libwayland headers add events at the end (those of seat
// versions above the one bound, which never come).
const wl_pointer_listener kPointerListener = [] {
    wl_pointer_listener listener {};
    listener.enter = OnPointerEnter;
    listener.leave = OnPointerLeave;
    listener.motion = OnPointerMotion;
    listener.button = OnPointerButton;
    listener.axis = OnPointerAxis;
    listener.frame = OnPointerFrame;
    listener.axis_source = OnPointerAxisSource;
    listener.axis_stop = OnPointerAxisStop;
    listener.axis_discrete = OnPointerAxisDiscrete;
    listener.axis_value120 = OnPointerAxisValue120;
    return listener;
}();

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size)
{
    Of(data)->KeyboardKeymap(format, fd, size);
}

void OnKeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*)
{
    Of(data)->KeyboardEnter(surface);
}

void OnKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface)
{
    Of(data)->KeyboardLeave(surface);
}

void OnKey(
    void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state)
{
    Of(data)->KeyboardKey(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}

void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
    std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
{
    Of(data)->KeyboardModifiers(depressed, latched, locked, group);
}

void OnRepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay)
{
    Of(data)->KeyboardRepeatInfo(rate, delay);
}

const wl_keyboard_listener kKeyboardListener
    = { OnKeymap, OnKeyboardEnter, OnKeyboardLeave, OnKey, OnModifiers, OnRepeatInfo };

} // namespace

// A const object at namespace scope has internal linkage in C++; this declaration makes it
// external, so that code outside this file can attach the listener to the seat.
extern const wl_seat_listener kWaylandSeatListener;
const wl_seat_listener kWaylandSeatListener = { OnCapabilities, OnSeatName };

// The compositor sends the whole set of capabilities each time, not the change. Comparing it with
// the objects held makes a repeated set do nothing, and creates or releases a device when its bit
// has changed.
void WaylandBackend::SeatCapabilities(std::uint32_t capabilities)
{
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !m_pointer) {
        m_pointer = wl_seat_get_pointer(m_seat);
        wl_pointer_add_listener(m_pointer, &kPointerListener, this);
    } else if (!pointer && m_pointer) {
        ReleasePointer(m_pointer);
        m_pointer = nullptr;
        // No leave event arrives from a released pointer, so the surface it was over is forgotten
        // here.
        m_pointerSurface = nullptr;
    }
    if (keyboard && !m_keyboard) {
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &kKeyboardListener, this);
    } else if (!keyboard && m_keyboard) {
        ReleaseKeyboard(m_keyboard);
        m_keyboard = nullptr;
    }
}

void WaylandBackend::ReleaseSeat()
{
    if (m_pointer)
        ReleasePointer(m_pointer);
    if (m_keyboard)
        ReleaseKeyboard(m_keyboard);
    if (m_seat)
        ReleaseSeatObject(m_seat);
    m_pointer = nullptr;
    m_keyboard = nullptr;
    m_seat = nullptr;
    if (m_keyState)
        xkb_state_unref(m_keyState);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keyState = nullptr;
    m_keymap = nullptr;
    if (m_compose)
        xkb_compose_state_unref(m_compose);
    if (m_composeTable)
        xkb_compose_table_unref(m_composeTable);
    m_compose = nullptr;
    m_composeTable = nullptr;
}

// ---- Pointer --------------------------------------------------------------------------------

void WaylandBackend::ApplyCursor()
{
    // The compositor shows its own cursor until a client sets one at an enter's serial.
    if (m_pointer && m_pointerSurface && m_cursorHidden)
        wl_pointer_set_cursor(m_pointer, m_pointerSerial, nullptr, 0, 0);
}

// The wish is kept even when the pointer is over none of our surfaces; PointerEnter then applies
// it on arrival.
void WaylandBackend::SetCursorHidden(bool hidden)
{
    m_cursorHidden = hidden;
    ApplyCursor();
    // Shown again: the compositor's cursor comes back at the next enter; no image of ours.
}

void WaylandBackend::PointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y)
{
    m_pointerSerial = serial;
    m_pointerX = x;
    m_pointerY = y;
    m_pointerSurface = SurfaceOf(surface);
    NoteInput(m_pointerSurface);
    ApplyCursor();
}

void WaylandBackend::PointerLeave(wl_surface* surface)
{
    // A leave for some other surface changes nothing. A held press is kept too: m_pressWindow is
    // cleared by the last button release, not here.
    if (m_pointerSurface && m_pointerSurface->surface == surface)
        m_pointerSurface = nullptr;
}

void WaylandBackend::PointerMotion(double x, double y)
{
    m_pointerX = x;
    m_pointerY = y;
    Surface* s = m_pointerSurface;
    if (!s && !m_pressWindow)
        return;
    // Surface units to pixels.
    const int scale = Scale();
    // Over a frame of ours, unless a press in the window holds the pointer.
    if (s && !m_pressWindow
        && FramePointer(*s, int(std::floor(x * scale)), int(std::floor(y * scale)), 0, false, 0))
        return;
    // Scaling comes before rounding, so fractions of a logical unit still reach single pixels. At
    // scale 2 in a framed window, x = 10.7 gives floor(21.4) = 21, and the area's left of -6 makes
    // it 15 in the window. floor, unlike a cast alone, also rounds a drag beyond the left edge
    // downwards: -0.5 becomes -1, not 0.
    int px = (s ? s->area.left : 0) + int(std::floor(x * scale));
    int py = (s ? s->area.top : 0) + int(std::floor(y * scale));
    HWND target = 0;
    if (m_pressWindow) {
        // While a button is held, moves go to the window that was pressed, in its own coordinates,
        // even outside its bounds. If the press stored an offset of 40, a move at 30 is reported
        // as -10.
        target = m_pressWindow;
        px -= m_pressX;
        py -= m_pressY;
    } else {
        // s can't be null here: without a press, the check at the top has already returned.
        target = ChildAt(s->hwnd, &px, &py);
    }
    PushEvent(Event { .type = EventType::MouseMove, .hwnd = target, .x = px, .y = py });
}

void WaylandBackend::PointerButton(std::uint32_t serial, std::uint32_t button, bool pressed)
{
    Surface* s = m_pointerSurface;
    int which = 0;
    // Buttons are numbered 1 left, 2 middle, 3 right, then from 8 up for the side buttons:
    // BTN_SIDE is 8 and the next code 9. Codes eight or more past BTN_SIDE share 16. A code below
    // it wraps round in the unsigned subtraction and also ends at 16.
    if (button == BTN_LEFT)
        which = 1;
    else if (button == BTN_MIDDLE)
        which = 2;
    else if (button == BTN_RIGHT)
        which = 3;
    else
        which = 8 + int(std::min<std::uint32_t>(button - BTN_SIDE, 8));
    const unsigned bit = 1u << std::min(which, 31);
    const int scale = Scale();
    // The frame is asked first, but not while a press in a window is held, so a drag released over
    // the caption bar still ends in its window. A button the frame takes returns before
    // m_buttonsDown changes and so never starts a hold.
    if (s && !m_pressWindow
        && FramePointer(*s, int(std::floor(m_pointerX * scale)),
            int(std::floor(m_pointerY * scale)), which, pressed, serial))
        return;
    int px = s ? s->area.left + int(std::floor(m_pointerX * scale)) : 0;
    int py = s ? s->area.top + int(std::floor(m_pointerY * scale)) : 0;
    HWND target = 0;
    if (m_pressWindow) {
        target = m_pressWindow;
        px -= m_pressX;
        py -= m_pressY;
    } else if (s && pressed) {
        // The first press picks the window and keeps the difference between top-level and child
        // coordinates. If ChildAt turns (50, 40) into (10, 5), the offset is (40, 35), which later
        // moves and releases subtract.
        const int topX = px, topY = py;
        target = ChildAt(s->hwnd, &px, &py);
        m_pressWindow = target;
        m_pressX = topX - px;
        m_pressY = topY - py;
    } else if (s) {
        target = ChildAt(s->hwnd, &px, &py);
    }
    // This comes after the target is chosen, so the last release still goes to the pressed window
    // before the hold ends. With left down, right down, left up and right up, all four events go
    // to the window of the first press.
    m_buttonsDown = pressed ? m_buttonsDown | bit : m_buttonsDown & ~bit;
    if (m_buttonsDown == 0)
        m_pressWindow = 0;
    // The window may have been destroyed while the button was down. The button state above is
    // updated even then, so the hold can't outlive the release.
    if (!target || !Find(target))
        return;
    // Bits are 1 for Shift, 2 for Ctrl and 4 for Alt, and none before a keymap has arrived. The
    // query returns -1 for a modifier the keymap lacks, hence the test for above 0 rather than for
    // non-zero.
    unsigned shift = 0;
    if (m_keyState) {
        shift = (xkb_state_mod_name_is_active(
                     m_keyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE)
                            > 0
                        ? 1u
                        : 0u)
            | (xkb_state_mod_name_is_active(m_keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE)
                        > 0
                    ? 2u
                    : 0u)
            | (xkb_state_mod_name_is_active(m_keyState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE)
                        > 0
                    ? 4u
                    : 0u);
    }
    PushEvent(Event { .type = pressed ? EventType::MouseDown : EventType::MouseUp,
        .hwnd = target,
        .x = px,
        .y = py,
        .button = which,
        .shift = shift });
}

// ---- Keyboard -------------------------------------------------------------------------------

void WaylandBackend::KeyboardKeymap(std::uint32_t format, int fd, std::uint32_t size)
{
    // The descriptor is ours to close on each path, refused keymaps included. Maps above 16 MiB
    // are refused, and so are empty ones, which mmap would reject.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > 16u << 20 || !m_xkb) {
        close(fd);
        return;
    }
    // The mapping is private because newer versions of the protocol don't allow a shared one. It
    // stays valid after the descriptor is closed.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED)
        return;
    // The text ends with a zero byte; a map without one is not read past its end.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(m_xkb, static_cast<const char*>(text),
        strnlen(static_cast<const char*>(text), size), XKB_KEYMAP_FORMAT_TEXT_V1,
        XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!keymap)
        return;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    // The old pair is dropped once both new objects exist, so a bad keymap leaves the working one
    // in place. m_keymap and m_keyState are thus both set or both null, and EmitKey relies on this
    // when it checks just the state.
    if (m_keyState)
        xkb_state_unref(m_keyState);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_keyState = state;
    // A compose sequence under way goes on: compose works on keysyms, and a new keymap
    // comes also when the compositor switches to another keyboard of the seat between two
    // keys.
}

void WaylandBackend::KeyboardEnter(wl_surface* surface)
{
    const Surface* s = SurfaceOf(surface);
    NoteInput(s);
    // A guest shown in the surface's window has the keys.
    m_keyboardWindow = surface && surface == m_catcher ? m_catcherFor : GuestOf(s ? s->hwnd : 0);
    if (m_keyboardWindow)
        PushEvent(Event { .type = EventType::Activate, .hwnd = m_keyboardWindow });
}

void WaylandBackend::KeyboardLeave(wl_surface* surface)
{
    if (surface && surface == m_catcher)
        CatcherLost();
    const Surface* s = SurfaceOf(surface);
    if ((surface && surface == m_catcher)
        || (s && (s->hwnd == m_keyboardWindow || GuestOf(s->hwnd) == m_keyboardWindow))) {
        PushEvent(Event { .type = EventType::Deactivate, .hwnd = m_keyboardWindow });
        m_keyboardWindow = 0;
    }
    m_repeatKey = 0;
}

void WaylandBackend::KeyboardRepeatInfo(int rate, int delayMs)
{
    // Rate 0 switches repeat off; outside values are held to what a hand can mean.
    m_repeatRate = std::clamp(rate, 0, 1000);
    m_repeatDelayMs = std::clamp(delayMs, 0, 10000);
    if (m_repeatRate == 0)
        m_repeatKey = 0;
}

void WaylandBackend::RepeatKeyIfDue(std::int64_t now)
{
    if (!m_repeatKey || m_repeatRate <= 0 || now < m_repeatDueNs)
        return;
    // The rate is above 0 here, so the division is sound. At 25 a second the interval is 40 ms:
    // due at 100 ms and woken at 105, the next is due at 140; woken at 250, it is due at 270, half
    // an interval after the wake.
    const std::int64_t interval = 1000000000 / m_repeatRate;
    // A late wake (a long frame) repeats once, not once for every interval missed.
    m_repeatDueNs = std::max(m_repeatDueNs + interval, now + interval / 2);
    // EmitKey is called directly because KeyboardKey would start the long first delay again. A
    // held key therefore gives repeated KeyDown and KeyChar with no KeyUp between them.
    EmitKey(m_repeatKey, true);
}

void WaylandBackend::KeyboardKey(std::uint32_t key, bool pressed)
{
    // One key repeats at a time, the one pressed last. Releasing a different key leaves it
    // repeating, while pressing one that doesn't repeat, such as Shift, stops it. Code 0 stands
    // for no key.
    if (!pressed) {
        if (key == m_repeatKey)
            m_repeatKey = 0;
    } else if (m_keymap && m_repeatRate > 0 && xkb_keymap_key_repeats(m_keymap, key + 8)) {
        m_repeatKey = key;
        // The delay is widened before it is multiplied: the longest, 10000 ms, is 10^10 ns, too
        // much for 32 bits.
        m_repeatDueNs = MonotonicNs() + std::int64_t(m_repeatDelayMs) * 1000000;
    } else {
        m_repeatKey = 0;
    }
    EmitKey(key, pressed);
}

void WaylandBackend::EmitKey(std::uint32_t key, bool pressed)
{
    if (!m_keyboardWindow || !m_keyState || !Find(m_keyboardWindow))
        return;
    const xkb_keycode_t code = key + 8; // evdev codes are 8 below XKB's
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_keyState, code);
    // The code of the key itself, not of what shift makes of it (as virtual keys are),
    // except that the keypad's digits follow Num Lock.
    const xkb_keysym_t* base = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &base);
    const bool keypadDigit
        = (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) || sym == XKB_KEY_KP_Decimal;
    unsigned vk = count > 0 && !keypadDigit ? VirtualKeyOfSymbol(base[0]) : 0;
    if (!vk)
        vk = VirtualKeyOfSymbol(sym);
    Event event { .type = pressed ? EventType::KeyDown : EventType::KeyUp,
        .hwnd = m_keyboardWindow };
    event.key = vk ? vk : win32::VK_UNMAPPED;
    event.shift
        = (xkb_state_mod_name_is_active(m_keyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE)
                      > 0
                  ? 1u
                  : 0u)
        | (xkb_state_mod_name_is_active(m_keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0
                ? 2u
                : 0u)
        | (xkb_state_mod_name_is_active(m_keyState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0
                ? 4u
                : 0u);
    PushEvent(event);
    if (pressed)
        EmitText(event, code, sym);
}

// What a pressed key types, a KeyChar a byte of its UTF-8 text; the buffers are wiped, as
// the text may be part of a password.
void WaylandBackend::EmitText(const Event& keyEvent, std::uint32_t code, std::uint32_t sym)
{
    if (!m_composeTried) {
        // At the first key that may type (its 0.3 MB and a millisecond or two are not spent
        // on a saver that no key ends), for the locale as the C library takes it from the
        // environment.
        m_composeTried = true;
        const char* locale = nullptr;
        for (const char* name : { "LC_ALL", "LC_CTYPE", "LANG" })
            if (const char* value = std::getenv(name); !locale && value && *value)
                locale = value;
        m_composeTable = xkb_compose_table_new_from_locale(
            m_xkb, locale ? locale : "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
        m_compose = m_composeTable
            ? xkb_compose_state_new(m_composeTable, XKB_COMPOSE_STATE_NO_FLAGS)
            : nullptr;
    }
    char text[64] = {};
    int length = 0;
    bool own = true; // the key's own text, not a composed one
    if (m_compose && xkb_compose_state_feed(m_compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(m_compose)) {
        case XKB_COMPOSE_COMPOSING:
            own = false; // a dead key, or a sequence under way: no text yet
            break;
        case XKB_COMPOSE_COMPOSED:
            own = false;
            length = xkb_compose_state_get_utf8(m_compose, text, sizeof text);
            xkb_compose_state_reset(m_compose);
            break;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(m_compose);
            break;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    if (own)
        length = xkb_state_key_get_utf8(m_keyState, code, text, sizeof text);
    // A longer text than the buffer is cut off by xkbcommon: it types nothing rather than
    // half a character.
    if (length < 0 || length >= int(sizeof text))
        length = 0;
    Event event = keyEvent;
    event.type = EventType::KeyChar;
    for (int i = 0; i < length; ++i) {
        event.ch = text[i];
        PushEvent(event);
    }
    event.ch = 0;
    explicit_bzero(text, sizeof text);
}

// The compositor's masks are taken as they come, rather than worked out from key presses, so
// modifiers changed while another client had the keyboard are right too. Its group is already the
// effective layout, so it goes in as the locked one with the other two at 0.
void WaylandBackend::KeyboardModifiers(
    std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
{
    if (m_keyState)
        xkb_state_update_mask(m_keyState, depressed, latched, locked, 0, 0, group);
}

} // namespace platform

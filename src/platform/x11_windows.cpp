// x11_windows.cpp: the X11 backend's placement, parents, focus, icons and the
// screen-wide switches (cursor, the server's screen saver, DPI); the grabs: x11_grabs.cpp.
#include "platform/x11.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <time.h>

namespace platform {
namespace {

using win32::LONG;

} // namespace

// ---- Sizes and parents ---------------------------------------------------------------

bool X11Backend::GetClientSize(HWND hwnd, int* width, int* height)
{
    int w = 0, h = 0;
    if (const OwnWindow* window = Own(hwnd)) {
        w = window->width;
        h = window->height;
    } else {
        Window root = 0;
        int x = 0, y = 0;
        unsigned uw = 0, uh = 0, border = 0, depth = 0;
        if (hwnd == 0
            || !XGetGeometry(m_display, Window(hwnd), &root, &x, &y, &uw, &uh, &border, &depth))
            return false;
        w = int(uw);
        h = int(uh);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

bool X11Backend::FrameExtents(Window window, long extents[4])
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(m_display, window, m_frameExtents, 0, 4, False, XA_CARDINAL,
                     &type, &format, &count, &after, &data)
            == Success
        && data && format == 32 && count == 4;
    if (found)
        std::memcpy(extents, data, 4 * sizeof(long));
    // Any client can set it: a frame wider than a quarter of the screen is no frame.
    const long most = std::min(ScreenWidth(), ScreenHeight()) / 4;
    for (int i = 0; found && i < 4; ++i)
        found = extents[i] >= 0 && extents[i] <= most;
    if (data)
        XFree(data);
    return found;
}

bool X11Backend::GetRootRect(HWND hwnd, RECT* rect)
{
    int w = 0, h = 0, x = 0, y = 0;
    Window child = 0;
    if (!rect || !GetClientSize(hwnd, &w, &h)
        || !XTranslateCoordinates(m_display, XWindowOf(hwnd), m_root, 0, 0, &x, &y, &child))
        return false;
    *rect = RECT { x, y, x + w, y + h };
    // A framed window's outer rectangle includes what the window manager put round it.
    long extents[4] = {};
    if (FrameExtents(XWindowOf(hwnd), extents))
        *rect = RECT { LONG(x - extents[0]), LONG(y - extents[2]), LONG(x + w + extents[1]),
            LONG(y + h + extents[3]) };
    return true;
}

HWND X11Backend::Parent(HWND hwnd)
{
    if (const OwnWindow* window = Own(hwnd))
        return window->parent;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (hwnd == 0 || !XQueryTree(m_display, Window(hwnd), &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    // A managed top-level window sits in a frame; its parent in the program's sense is
    // the desktop.
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, Window(hwnd), m_wmState, 0, 1, False, AnyPropertyType, &type,
            &format, &n, &after, &data)
            == Success
        && data) {
        XFree(data);
        if (type != None)
            return HWND(m_root);
    }
    return HWND(parent);
}

HWND X11Backend::SetParent(HWND child, HWND parent)
{
    Window newParent = parent == 0 ? m_root : Window(parent);
    HWND previous = Parent(child);
    if (previous == 0 || child == HWND(m_root) || DrawnInto(child))
        return 0;
    int x = 0, y = 0;
    if (const OwnWindow* window = Own(child)) {
        x = window->x;
        y = window->y;
    }
    Trap trap(m_display);
    XReparentWindow(m_display, Window(child), newParent, x, y);
    if (trap.Sync() != 0)
        return 0; // no such parent, or a loop
    if (OwnWindow* window = Own(child)) {
        window->parent = HWND(newParent);
        window->topLevel = newParent == m_root;
        XSelectInput(m_display, Window(child), EventMaskFor(window->topLevel));
        WatchForeignParent(HWND(newParent));
    }
    return previous;
}

void X11Backend::MoveWindow(HWND hwnd, int x, int y, int width, int height)
{
    OwnWindow* window = Own(hwnd);
    if (!window || window->target)
        return; // another program's window stays where and as large as it is
    window->x = x;
    window->y = y;
    window->width = std::max(1, width);
    window->height = std::max(1, height);
    if (window->topLevel)
        SetSizeHints(Window(hwnd), *window, USPosition | USSize);
    XMoveResizeWindow(
        m_display, Window(hwnd), x, y, unsigned(window->width), unsigned(window->height));
    XFlush(m_display);
}

// WM_NORMAL_HINTS of a top-level window: its place and size, and for a fixed-size one the
// same size as minimum and maximum, so the window manager offers no resizing. Every resize of
// ours sets them again, or the window manager would hold a fixed window at its old size.
void X11Backend::SetSizeHints(Window window, const OwnWindow& own, long flags)
{
    XSizeHints hints {};
    hints.flags = flags;
    hints.x = own.x;
    hints.y = own.y;
    hints.width = own.width;
    hints.height = own.height;
    if (own.fixedSize) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = own.width;
        hints.min_height = hints.max_height = own.height;
    }
    XSetWMNormalHints(m_display, window, &hints);
}

void X11Backend::ShowWindow(HWND hwnd, bool show)
{
    OwnWindow* window = Own(hwnd);
    if (!window || window->mapped == show)
        return;
    // Unmapped, it would lose the grabs: the window below takes them over first.
    if (!show && std::find(m_grabbers.begin(), m_grabbers.end(), hwnd) != m_grabbers.end())
        GrabInput(hwnd, false);
    window->mapped = show;
    if (window->target)
        return; // whether another program's window shows is that program's business
    if (show)
        XMapRaised(m_display, Window(hwnd));
    else if (window->topLevel && !window->overrideRedirect)
        XWithdrawWindow(m_display, Window(hwnd), m_screen);
    else
        XUnmapWindow(m_display, Window(hwnd));
    XFlush(m_display);
}

bool X11Backend::IsVisible(HWND hwnd)
{
    if (const OwnWindow* window = Own(hwnd))
        return window->mapped;
    XWindowAttributes attributes;
    return hwnd != 0 && XGetWindowAttributes(m_display, Window(hwnd), &attributes)
        && attributes.map_state != IsUnmapped;
}

// ---- Enabling, stacking, focus, grabs ------------------------------------------------

bool X11Backend::EnableWindow(HWND hwnd, bool enable)
{
    if (OwnWindow* window = Own(hwnd)) {
        bool wasDisabled = !window->enabled;
        window->enabled = enable;
        return wasDisabled;
    }
    auto cover = m_covers.find(hwnd);
    bool wasDisabled = cover != m_covers.end();
    // Besides the structure events of a host we watch, its focus changes while disabled.
    const long hostMask = m_watched.count(hwnd) ? StructureNotifyMask : NoEventMask;
    if (enable && wasDisabled) {
        // The cover went with the window if another program destroyed that first.
        Trap trap(m_display);
        XDestroyWindow(m_display, cover->second);
        m_covers.erase(cover);
        XSelectInput(m_display, Window(hwnd), hostMask);
        trap.Sync();
    } else if (!enable && !wasDisabled && IsWindow(hwnd)) {
        // An InputOnly child over the whole window, above its children, that keeps
        // pointer events from going anywhere but to us. The server removes it if we die.
        XSetWindowAttributes attributes {};
        attributes.do_not_propagate_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask;
        Trap trap(m_display);
        Window input = XCreateWindow(m_display, Window(hwnd), 0, 0, 32767, 32767, 0, 0, InputOnly,
            CopyFromParent, CWDontPropagate | CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(m_display, input);
        // A window manager gives it the focus when it is clicked (on its frame too): the
        // focus then goes on to the window of ours that disabled it.
        XSelectInput(m_display, Window(hwnd), hostMask | FocusChangeMask);
        if (trap.Sync() == 0)
            m_covers[hwnd] = input;
    }
    XFlush(m_display);
    return wasDisabled;
}

bool X11Backend::IsWindowEnabled(HWND hwnd)
{
    if (const OwnWindow* window = Own(hwnd))
        return window->enabled;
    return !m_covers.count(hwnd) && IsWindow(hwnd);
}

bool X11Backend::RaiseWindow(HWND hwnd)
{
    if (hwnd == 0 || hwnd == HWND(m_root) || DrawnInto(hwnd))
        return false;
    Trap trap(m_display);
    XRaiseWindow(m_display, Window(hwnd));
    return trap.Sync() == 0;
}

unsigned long X11Backend::PropertyItem(Window window, Atom property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long item = 0;
    if (XGetWindowProperty(
            m_display, window, property, 0, 1, False, type, &actual, &format, &count, &after, &data)
            == Success
        && data && (type == AnyPropertyType || actual == type) && format == 32 && count == 1)
        item = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return item;
}

bool X11Backend::WindowManagerRuns()
{
    // EWMH: the root names a check window whose own property names itself.
    const Window child = Window(PropertyItem(m_root, m_wmCheck, XA_WINDOW));
    return child != 0 && Window(PropertyItem(child, m_wmCheck, XA_WINDOW)) == child;
}

bool X11Backend::ActivateWindow(HWND hwnd)
{
    if (hwnd == 0 || hwnd == HWND(m_root) || DrawnInto(hwnd))
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, Window(hwnd), &attributes))
        return false;
    if (!attributes.override_redirect && WindowManagerRuns()) {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = Window(hwnd);
        message.xclient.message_type = m_netActive;
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2; // asked for by the user's action, as a pager does
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(
            m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(m_display);
        return true;
    }
    Trap trap(m_display);
    XSetInputFocus(m_display, Window(hwnd), RevertToParent, CurrentTime);
    return trap.Sync() == 0;
}

void X11Backend::DisabledWindowTouched(HWND disabled)
{
    HWND target = 0;
    for (const auto& [hwnd, window] : m_windows)
        if (window.topLevel && window.mapped && window.enabled && window.owner == disabled)
            target = hwnd;
    if (!target) {
        const OwnWindow* last = Own(m_lastActive);
        if (!last || !last->mapped || !last->enabled)
            return;
        target = m_lastActive;
    }
    RaiseWindow(target);
    ActivateWindow(target);
}

void X11Backend::HoldServer(bool hold)
{
    // Starts hold each other off through the start lock; the server is grabbed only where
    // there is no lock folder.
    if (hold && HoldStarts(true))
        return;
    if (!hold)
        HoldStarts(false);
    GrabServer(hold);
}

void X11Backend::GrabServer(bool hold)
{
    if (hold == m_serverHeld)
        return;
    m_serverHeld = hold;
    SetServerHeld(hold);
    if (hold)
        XGrabServer(m_display);
    else
        XUngrabServer(m_display);
    XFlush(m_display);
}

void X11Backend::SetIcon(HWND hwnd, const std::uint32_t* argb, int width, int height)
{
    if (!Own(hwnd) || DrawnInto(hwnd) || !argb || width <= 0 || height <= 0)
        return;
    // Format-32 properties are longs on the client side.
    std::vector<long> data { long(width), long(height) };
    data.insert(data.end(), argb, argb + size_t(width) * size_t(height));
    XChangeProperty(m_display, Window(hwnd), m_netWmIcon, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
    XFlush(m_display);
}

void X11Backend::SetOwner(HWND hwnd, HWND owner)
{
    OwnWindow* window = Own(hwnd);
    if (!window || DrawnInto(hwnd))
        return;
    window->owner = owner;
    Trap trap(m_display);
    if (owner != 0)
        XSetTransientForHint(m_display, Window(hwnd), Window(owner));
    else
        XDeleteProperty(m_display, Window(hwnd), XA_WM_TRANSIENT_FOR);
    trap.Sync();
}

int X11Backend::CaptionHeight()
{
    // The title bar of our framed windows, from what the window manager says of them.
    for (auto& [hwnd, window] : m_windows) {
        long extents[4] = {};
        if (window.topLevel && FrameExtents(Window(hwnd), extents) && extents[2] > 0)
            return int(extents[2] > extents[3] ? extents[2] - extents[3] : extents[2]);
    }
    return 18;
}

// ---- The screen ----------------------------------------------------------------------

int X11Backend::ScreenWidth() { return DisplayWidth(m_display, m_screen); }

int X11Backend::ScreenHeight() { return DisplayHeight(m_display, m_screen); }

double X11Backend::Dpi()
{
    // Xft.dpi in the resource database the desktop loads (xrdb), as toolkits read it.
    const char* resources = XResourceManagerString(m_display);
    if (!resources)
        return 96.0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    double dpi = 96.0;
    char* type = nullptr;
    XrmValue value {};
    if (database && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        double parsed = std::strtod(value.addr, nullptr);
        if (parsed >= 24.0 && parsed <= 960.0)
            dpi = parsed;
    }
    if (database)
        XrmDestroyDatabase(database);
    return dpi;
}

void X11Backend::SetCursorHidden(bool hidden)
{
    if (hidden == m_cursorHidden || !m_xfixes)
        return;
    m_cursorHidden = hidden;
    if (hidden)
        XFixesHideCursor(m_display, m_root);
    else
        XFixesShowCursor(m_display, m_root);
    XFlush(m_display);
}

void X11Backend::SuspendScreenSaver(bool suspend)
{
    if (suspend == m_screenSaverSuspended || !m_screenSaverExtension)
        return;
    m_screenSaverSuspended = suspend;
    XScreenSaverSuspend(m_display, suspend);
    // A suspend does not end a server saver that is already on (as when the session starts
    // us because its idle time ran out): without this we would run hidden behind it. The
    // reset also restarts the idle counter that power saving goes by: note it first.
    if (suspend) {
        NoteIdleBeforeReset();
        XForceScreenSaver(m_display, ScreenSaverReset);
        if (m_power)
            m_power->Restart();
    }
    XFlush(m_display);
}

bool X11Backend::WatchServerSaver()
{
    if (!m_screenSaverExtension)
        return false;
    XScreenSaverSelectInput(m_display, m_root, ScreenSaverNotifyMask);
    XFlush(m_display);
    return true;
}

bool X11Backend::ServerSaverTimeout(int* seconds)
{
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(m_display, &timeout, &interval, &blanking, &exposures);
    *seconds = timeout;
    return true;
}

bool X11Backend::SetServerSaverTimeout(int seconds)
{
    if (seconds < 0)
        return false;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(m_display, &timeout, &interval, &blanking, &exposures);
    Trap trap(m_display);
    XSetScreenSaver(m_display, seconds, interval, blanking, exposures);
    return trap.Sync() == 0;
}

} // namespace platform

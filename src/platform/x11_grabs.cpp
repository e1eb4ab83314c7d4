// x11_grabs.cpp: the X11 backend's hold on the screen (see x11.h): the pointer and keyboard
// grabs of the windows that want them, taken again while another client holds them, and
// those windows put back when another client unmaps, covers, reparents, moves or resizes
// them, or the screen grows under them.
#include "platform/x11.h"

#include <algorithm>

namespace platform {

namespace {

// A grab another client holds is asked for again every 50 ms for the first seconds (a menu
// closing, a drag ending), then every second, for as long as our window wants it.
constexpr long kQuickGrabRetriesMs = 5000;
constexpr long kQuickGrabStepMs = 50;
constexpr long kSlowGrabStepMs = 1000;

long MonotonicMs() { return long(MonotonicNs() / 1000000); }

} // namespace

bool X11Backend::GrabInput(HWND hwnd, bool grab)
{
    const bool wasHolder = !m_grabbers.empty() && m_grabbers.back() == hwnd;
    std::erase(m_grabbers, hwnd);
    // Another program's window that we draw into is grabbed by that program, if at all.
    if (grab && Own(hwnd) && !DrawnInto(hwnd))
        m_grabbers.push_back(hwnd);
    SetInputGrabbed(!m_grabbers.empty());
    if (m_grabbers.empty()) {
        m_pointerGrabbed = m_keyboardGrabbed = false;
        XUngrabPointer(m_display, CurrentTime);
        XUngrabKeyboard(m_display, CurrentTime);
        XFlush(m_display);
        return !grab;
    }
    // A new holder, or the one below takes the grabs over: while we hold them, moving them
    // to another window of ours cannot fail, so no other client gets in between.
    if (grab || wasHolder)
        RestartGrabs();
    return !grab || (m_pointerGrabbed && m_keyboardGrabbed);
}

void X11Backend::RestartGrabs()
{
    m_pointerGrabbed = m_keyboardGrabbed = false;
    m_grabAskedMs = MonotonicMs();
    TryGrabs();
}

bool X11Backend::GrabsMissing() const
{
    return !m_grabbers.empty() && !(m_pointerGrabbed && m_keyboardGrabbed);
}

void X11Backend::TryGrabs()
{
    while (!m_grabbers.empty() && !Own(m_grabbers.back()))
        m_grabbers.pop_back();
    if (!GrabsMissing())
        return;
    const long now = MonotonicMs();
    m_nextGrabTryMs
        = now + (now - m_grabAskedMs < kQuickGrabRetriesMs ? kQuickGrabStepMs : kSlowGrabStepMs);
    const Window holder = Window(m_grabbers.back());
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (!m_pointerGrabbed)
        m_pointerGrabbed = XGrabPointer(m_display, holder, False, mask, GrabModeAsync,
                               GrabModeAsync, None, None, CurrentTime)
            == GrabSuccess;
    // Not owner_events: every key goes to the holder, also while another window of ours
    // (the dialog a trial run started from) has the focus.
    if (!m_keyboardGrabbed)
        m_keyboardGrabbed
            = XGrabKeyboard(m_display, holder, False, GrabModeAsync, GrabModeAsync, CurrentTime)
            == GrabSuccess;
}

void X11Backend::TryGrabsIfDue()
{
    if (GrabsMissing() && MonotonicMs() >= m_nextGrabTryMs)
        TryGrabs();
}

std::int64_t X11Backend::NextGrabTryNs() const
{
    return GrabsMissing() ? std::int64_t(m_nextGrabTryMs) * 1000000
                          : std::numeric_limits<std::int64_t>::max();
}

// Another client unmapped a window that holds or wants the grabs (which the server then
// lets go): it is mapped again at once, the windows above it raised again, and the grabs
// taken again.
void X11Backend::GrabberUnmapped(HWND hwnd)
{
    OwnWindow* window = Own(hwnd);
    if (!window || !window->mapped
        || std::find(m_grabbers.begin(), m_grabbers.end(), hwnd) == m_grabbers.end())
        return;
    XMapRaised(m_display, Window(hwnd));
    RaiseGrabbers();
    RestartGrabs();
    XFlush(m_display);
}

// Another client reparented, moved or resized a window that wants the grabs: it goes back
// where we put it, mapped and raised, and takes the grabs again (a window made unviewable
// loses them).
void X11Backend::GrabberMoved(HWND hwnd)
{
    OwnWindow* window = Own(hwnd);
    if (!window || std::find(m_grabbers.begin(), m_grabbers.end(), hwnd) == m_grabbers.end())
        return;
    Trap trap(m_display);
    XReparentWindow(m_display, Window(hwnd), XWindowOf(window->parent), window->x, window->y);
    XMoveResizeWindow(m_display, Window(hwnd), window->x, window->y, unsigned(window->width),
        unsigned(window->height));
    if (window->mapped)
        XMapRaised(m_display, Window(hwnd));
    RaiseGrabbers();
    trap.Sync();
    RestartGrabs();
    XFlush(m_display);
}

// The screen changed size (RandR): our override-redirect windows that covered the whole
// screen cover it again. What they had no picture for shows black (their background from
// now on), never what was beneath; the toolkit's image keeps its size.
void X11Backend::ScreenChanged()
{
    const int width = ScreenWidth(), height = ScreenHeight();
    if (width == m_screenWidth && height == m_screenHeight)
        return;
    const int oldWidth = m_screenWidth, oldHeight = m_screenHeight;
    m_screenWidth = width;
    m_screenHeight = height;
    for (auto& [hwnd, window] : m_windows) {
        if (!window.topLevel || !window.overrideRedirect || window.target || window.x > 0
            || window.y > 0 || window.x + window.width < oldWidth
            || window.y + window.height < oldHeight)
            continue;
        window.x = window.y = 0;
        window.width = std::max(width, 1);
        window.height = std::max(height, 1);
        XSetWindowBackground(m_display, Window(hwnd), BlackPixel(m_display, m_screen));
        XMoveResizeWindow(
            m_display, Window(hwnd), 0, 0, unsigned(window.width), unsigned(window.height));
    }
    RaiseGrabbers();
    XFlush(m_display);
}

// A window that wants the grabs is covered: when another client's window is above it, it
// and the windows of ours above it are raised again, in their order.
void X11Backend::GrabberCovered(HWND hwnd)
{
    if (std::find(m_grabbers.begin(), m_grabbers.end(), hwnd) == m_grabbers.end())
        return;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, m_root, &root, &parent, &children, &count))
        return;
    bool covered = false;
    bool above = false;
    for (unsigned i = 0; i < count && !covered; ++i) {
        if (children[i] == Window(hwnd)) {
            above = true;
            continue;
        }
        if (!above || Own(HWND(children[i])))
            continue;
        XWindowAttributes a {};
        covered = XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable
            && a.c_class == InputOutput;
    }
    if (children)
        XFree(children);
    if (covered) {
        RaiseGrabbers();
        XFlush(m_display);
    }
}

void X11Backend::RaiseGrabbers()
{
    for (HWND h : m_grabbers)
        if (const OwnWindow* window = Own(h); window && window->mapped)
            XRaiseWindow(m_display, Window(h));
}

} // namespace platform

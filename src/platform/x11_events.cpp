// x11_events.cpp: X events to backend events, and the wait for them (see x11.h).
//
// Every MotionNotify is one MouseMove (no compression: the saver counts moves). Every key
// gives KeyDown with a virtual key code (VK_UNMAPPED for a key without one) and, when it
// types text, one KeyChar for each byte of its UTF-8 form (Xutf8LookupString, through
// Xlib's own input method, which also composes dead keys by the locale's table; without an
// input method, the keysym's character as xkbcommon gives it, so no script is lost).
// Focus changes caused by grabs are not activations. ShmCompletion frees a window's
// segment and sends the damage that waited for it.
#include "platform/virtual_key.h"
#include "platform/wake.h"
#include "platform/x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <poll.h>
#include <string.h>
#include <xkbcommon/xkbcommon.h>

namespace platform {
namespace {

unsigned ShiftState(unsigned state)
{
    return (state & ShiftMask ? 1u : 0u) | (state & ControlMask ? 2u : 0u)
        | (state & Mod1Mask ? 4u : 0u);
}

bool IsActivation(const XFocusChangeEvent& focus)
{
    return (focus.mode == NotifyNormal || focus.mode == NotifyWhileGrabbed)
        && focus.detail != NotifyInferior && focus.detail != NotifyPointer
        && focus.detail != NotifyPointerRoot && focus.detail != NotifyDetailNone;
}

} // namespace

// The input context of a top-level window of ours, made at its first key; null when the
// display offers no input method.
XIC X11Backend::InputContextOf(HWND hwnd)
{
    OwnWindow* window = Own(hwnd);
    if (!window || !window->topLevel)
        return nullptr;
    if (window->inputContext)
        return window->inputContext;
    if (!m_inputMethodTried) {
        m_inputMethodTried = true;
        // Only Xlib's own method (compose sequences, the keyboard's characters): no input
        // method server of the session sees what is typed here, passwords among it.
        XSetLocaleModifiers("@im=none");
        m_inputMethod = XOpenIM(m_display, nullptr, nullptr, nullptr);
    }
    if (!m_inputMethod)
        return nullptr;
    window->inputContext
        = XCreateIC(m_inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
            XNClientWindow, Window(hwnd), XNFocusWindow, Window(hwnd), nullptr);
    return window->inputContext;
}

void X11Backend::TranslateKey(XKeyEvent& key, bool press)
{
    HWND hwnd = HWND(key.window);
    // What a key types, as UTF-8: every character the keyboard gives, not only Latin-1.
    char text[32] = {};
    KeySym sym = NoSymbol;
    int length = 0;
    XIC context = press ? InputContextOf(hwnd) : nullptr;
    if (context) {
        Status status = 0;
        length = Xutf8LookupString(context, &key, text, sizeof text - 1, &sym, &status);
        if (status != XLookupChars && status != XLookupBoth)
            length = 0;
        if (status == XLookupChars)
            sym = XLookupKeysym(&key, 0);
    } else {
        // Without an input method (and for releases): the key symbol, and its character
        // as xkbcommon spells keysyms in UTF-8 (every script, as the Wayland backend
        // types them), or the control character Ctrl makes (as Xlib's lookup gives it).
        char latin1[8] = {};
        const int bytes = XLookupString(&key, latin1, sizeof latin1 - 1, &sym, nullptr);
        if (bytes == 1 && static_cast<unsigned char>(latin1[0]) < 0x20) {
            text[0] = latin1[0];
            length = 1;
        } else if (sym != NoSymbol) {
            length = std::max(0, xkb_keysym_to_utf8(xkb_keysym_t(sym), text, sizeof text) - 1);
        }
        explicit_bzero(latin1, sizeof latin1);
    }
    length = std::clamp(length, 0, int(sizeof text) - 1);
    // The code of the key itself, not of what shift makes of it (as virtual keys are),
    // except that the keypad's digits follow Num Lock.
    KeySym base = XkbKeycodeToKeysym(m_display, KeyCode(key.keycode), 0, 0);
    const bool keypadDigit = (sym >= XK_KP_0 && sym <= XK_KP_9) || sym == XK_KP_Decimal;
    unsigned vk = VirtualKeyOfSymbol(std::uint32_t(base != NoSymbol && !keypadDigit ? base : sym));
    if (!vk)
        vk = VirtualKeyOfSymbol(std::uint32_t(sym));
    Event event {
        .type = press ? EventType::KeyDown : EventType::KeyUp, .hwnd = hwnd, .x = key.x, .y = key.y
    };
    // Every key is a KeyDown and a KeyUp, also one without a code of its own.
    event.key = vk ? vk : win32::VK_UNMAPPED;
    event.shift = ShiftState(key.state);
    m_events.push_back(event);
    // One KeyChar a byte of the UTF-8 text (a key types one character, sometimes more).
    if (press) {
        event.type = EventType::KeyChar;
        for (int i = 0; i < length; ++i) {
            event.ch = text[i];
            m_events.push_back(event);
        }
        event.ch = 0;
    }
    explicit_bzero(text, sizeof text);
}

void X11Backend::Translate(XEvent& xevent)
{
    // Another client's XSendEvent: only a window manager's messages to the windows it
    // manages count. A forged destruction, input or focus change does nothing.
    if (xevent.xany.send_event) {
        const OwnWindow* target = Own(HWND(xevent.xany.window));
        const bool managed = target && target->topLevel && !target->overrideRedirect;
        if (!managed || (xevent.type != ClientMessage && xevent.type != ConfigureNotify))
            return;
    }
    if (xevent.type == m_shmCompletion && m_shmCompletion != 0) {
        auto& done = reinterpret_cast<XShmCompletionEvent&>(xevent);
        PresentCompleted(HandleOf(done.drawable));
        return;
    }
    if (xevent.type == DestroyNotify) {
        const Window gone = xevent.xdestroywindow.window;
        const HWND drawnInto = HandleOf(gone);
        MarkDestroyed(HWND(gone));
        if (drawnInto != HWND(gone))
            MarkDestroyed(drawnInto);
        return;
    }
    if (m_screenSaverExtension && xevent.type == m_screenSaverEventBase + ScreenSaverNotify) {
        // On and Off only: a cycle of the server's own pattern is no change of state.
        const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(xevent);
        if (notify.state == ScreenSaverOn)
            m_events.push_back(Event { .type = EventType::ServerSaverOn });
        else if (notify.state == ScreenSaverOff)
            m_events.push_back(Event { .type = EventType::ServerSaverOff });
        return;
    }
    if (m_randr && xevent.type == m_randrEventBase + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&xevent);
        ScreenChanged();
        return;
    }
    if (xevent.type == MappingNotify) {
        XRefreshKeyboardMapping(&xevent.xmapping);
        return;
    }
    HWND hwnd = HandleOf(xevent.xany.window);
    OwnWindow* window = Own(hwnd);
    if (!window) {
        // A window of another program that we disabled: a click on its cover, or the focus
        // given to it, goes on to our window instead.
        if (xevent.type == FocusIn && m_covers.count(hwnd) && IsActivation(xevent.xfocus))
            DisabledWindowTouched(hwnd);
        if (xevent.type == ButtonPress)
            for (const auto& [host, cover] : m_covers)
                if (cover == Window(hwnd)) {
                    DisabledWindowTouched(host);
                    break;
                }
        return;
    }
    Event event { .hwnd = hwnd };
    switch (xevent.type) {
    case MotionNotify:
        event.type = EventType::MouseMove;
        event.x = xevent.xmotion.x;
        event.y = xevent.xmotion.y;
        event.shift = ShiftState(xevent.xmotion.state);
        break;
    case ButtonPress:
    case ButtonRelease:
        // Buttons 4 to 7 are the wheel's steps, not presses.
        if (xevent.xbutton.button < 1 || xevent.xbutton.button > 3)
            return;
        event.type = xevent.type == ButtonPress ? EventType::MouseDown : EventType::MouseUp;
        event.x = xevent.xbutton.x;
        event.y = xevent.xbutton.y;
        event.button = int(xevent.xbutton.button);
        event.shift = ShiftState(xevent.xbutton.state);
        break;
    case KeyPress:
    case KeyRelease:
        TranslateKey(xevent.xkey, xevent.type == KeyPress);
        return;
    case Expose:
        window->exposed.Add(RECT { xevent.xexpose.x, xevent.xexpose.y,
            xevent.xexpose.x + xevent.xexpose.width, xevent.xexpose.y + xevent.xexpose.height });
        event.type = kExposeEvent;
        event.x = xevent.xexpose.x;
        event.y = xevent.xexpose.y;
        event.width = xevent.xexpose.width;
        event.height = xevent.xexpose.height;
        break;
    case UnmapNotify:
        // Reported for the window itself (not for one of its children).
        if (xevent.xunmap.event == xevent.xunmap.window)
            GrabberUnmapped(hwnd);
        return;
    case ReparentNotify:
        if (xevent.xreparent.event == xevent.xreparent.window
            && xevent.xreparent.parent != XWindowOf(window->parent))
            GrabberMoved(hwnd);
        return;
    case VisibilityNotify:
        if (xevent.xvisibility.state != VisibilityUnobscured)
            GrabberCovered(hwnd);
        return;
    case FocusIn:
    case FocusOut:
        if (!IsActivation(xevent.xfocus))
            return;
        event.type = xevent.type == FocusIn ? EventType::Activate : EventType::Deactivate;
        if (xevent.type == FocusIn && window->topLevel)
            m_lastActive = hwnd;
        break;
    case ConfigureNotify: {
        const XConfigureEvent& c = xevent.xconfigure;
        // Another client moved or resized a window of ours that wants the grabs, which no
        // window manager places: it goes back at once.
        if (c.event == c.window && window->overrideRedirect && window->topLevel
            && std::find(m_grabbers.begin(), m_grabbers.end(), hwnd) != m_grabbers.end()) {
            if (c.x != window->x || c.y != window->y || c.width != window->width
                || c.height != window->height)
                GrabberMoved(hwnd);
            return;
        }
        bool resized = c.width != window->serverWidth || c.height != window->serverHeight;
        window->width = window->serverWidth = c.width;
        window->height = window->serverHeight = c.height;
        if (!resized)
            return;
        event.type = EventType::Resized;
        event.x = c.x;
        event.y = c.y;
        event.width = c.width;
        event.height = c.height;
        break;
    }
    case ClientMessage:
        if (xevent.xclient.message_type != m_wmProtocols)
            return;
        if (Atom(xevent.xclient.data.l[0]) == m_netWmPing) {
            // The window manager asks whether we are alive: answer on the root.
            xevent.xclient.window = m_root;
            XSendEvent(m_display, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask,
                &xevent);
            return;
        }
        if (Atom(xevent.xclient.data.l[0]) != m_wmDelete)
            return;
        event.type = EventType::CloseRequest;
        break;
    default:
        return;
    }
    m_events.push_back(event);
}

void X11Backend::TranslateQueued()
{
    while (XEventsQueued(m_display, QueuedAlready) > 0) {
        XEvent xevent;
        XNextEvent(m_display, &xevent);
        // The input method takes the keys of a compose sequence until it completes.
        if (m_inputMethod && XFilterEvent(&xevent, None))
            continue;
        Translate(xevent);
    }
}

// One call reads until the socket is empty; what it brought is then taken without reading
// again (a further call would only try a read that finds nothing).
void X11Backend::ReadPendingEvents()
{
    XEventsQueued(m_display, QueuedAfterReading);
    NoteRead();
    TranslateQueued();
}

void X11Backend::NoteRead()
{
    m_lastReadNs = MonotonicNs();
    m_requestAtLastRead = NextRequest(m_display);
}

// Xlib's flush also reads what has arrived.
void X11Backend::FlushAndRead()
{
    XFlush(m_display);
    NoteRead();
}

bool X11Backend::SocketTellsAll() const { return NextRequest(m_display) == m_requestAtLastRead; }

bool X11Backend::NextEvent(Event* event, int timeoutMs)
{
    return WaitForEvent(
        event, MonotonicNs() + ClockLead() + std::int64_t(std::max(timeoutMs, 0)) * 1000000);
}

bool X11Backend::NextEventBy(Event* event, std::uint32_t dueTick)
{
    std::int64_t deadline = 0;
    if (!TickDeadline(dueTick, &deadline))
        return NextEvent(event, 1);
    // A paced wait is short; the bound only keeps a far-off tick from sleeping long.
    constexpr std::int64_t LongestSleepNs = 5000 * std::int64_t(1000000);
    const std::int64_t lead = ClockLead();
    return WaitForEvent(event, std::min(deadline, MonotonicNs() + LongestSleepNs) + lead);
}

// A short wait with nothing to take does not always sleep. The frames of a fast speed each
// wait a little (a millisecond, in the pump or a paced wait) and fall due many times per
// display refresh; sleeping each of those waits on its own woke the process about a
// thousand times a second to show sixty pictures. Instead the frames run on a timeline of
// their own, ahead of the clock by ClockLead(), which GetTickCount follows: such a wait
// returns at once and moves the timeline to its deadline, while that stays before the next
// present's due time and the lead within one refresh. The wait that would pass them sleeps
// until the timeline's deadline in real time, so the lead is paid back at once, or until
// the present is due; then it is sent and the wait returns (a paced wait's caller waits
// again for what is left of its time, which the next frames' timeline then holds).
// Every frame still runs, in its order, seeing the tick it would have seen had it slept,
// and over any refresh the frames keep the rate they had.
// Input and signals still end any sleep at once; what arrives while frames run back to back
// is read by their IsWindow calls and by this wait's reads.
bool X11Backend::WaitForEvent(Event* event, std::int64_t deadlineNs)
{
    HoldServer(false);
    TickPowerSaving();
    m_presentCompleted = false;
    // Set once this wait sleeps: from then on the deadline is one in real time. A sleep pays
    // the lead back as it goes: when it ends early (input, a signal, a present that fell
    // due) the timeline is where it was or, once the clock has caught up, the clock.
    bool sleeping = false;
    std::int64_t timelineAtSleep = 0;
    auto done = [&](bool got) {
        if (sleeping)
            SetClockLead(timelineAtSleep - MonotonicNs());
        return got;
    };
    for (bool polled = false;; polled = true) {
        TryGrabsIfDue();
        if (m_events.empty()) {
            // Sends what is buffered and takes what has arrived, unless the poll below can
            // tell that nothing has: nothing was sent since the last read (so the library
            // has not read the socket since either) and this is not a wait of no time.
            if (polled || !SocketTellsAll() || deadlineNs <= MonotonicNs()) {
                XEventsQueued(m_display, QueuedAfterFlush);
                NoteRead();
            }
            TranslateQueued();
        }
        if (!m_events.empty()) {
            *event = m_events.front();
            // A typed character may be part of a password: no copy stays in the queue.
            m_events.front().ch = 0;
            m_events.pop_front();
            return done(true);
        }
        // A completed put ends the wait: the caller goes on to its next frame.
        if (m_presentCompleted)
            return done(false);
        const std::int64_t now = MonotonicNs();
        std::int64_t present = std::numeric_limits<std::int64_t>::max();
        const bool sent = SendDuePresents(now, &present);
        // A put's flush reads too: what it brought is taken before any sleep.
        TranslateQueued();
        if (!m_events.empty())
            continue;
        // A put sent while the frames' timeline is still ahead: the next frame goes on.
        if (sent && sleeping)
            return done(false);
        if (!sleeping) {
            const std::int64_t lead = ClockLead();
            const std::int64_t sleep = deadlineNs - (now + lead);
            if (sleep <= 0)
                return false;
            // The next present, also one whose segment is in flight (its completion will
            // have come by then); with none, only the bound of one refresh.
            const std::int64_t next = std::min(present, NextPresentDue());
            if (lead + sleep <= m_presentIntervalNs && deadlineNs < next) {
                SetClockLead(lead + sleep);
                return false;
            }
            // Sleep until the deadline in real time: the lead is paid back.
            sleeping = true;
            timelineAtSleep = now + lead;
        }
        if (deadlineNs - now <= 0)
            return done(false);
        // Woken for the next present, or the next try at a grab another client holds.
        const std::int64_t wake = std::min({ deadlineNs, present, std::max(NextGrabTryNs(), now) });
        // The connection, and the pipe that an ending signal writes into (wake.h), so a
        // signal that came just before this sleep still ends it at once.
        // And the one more descriptor a caller asked to be woken by (the watcher's bus).
        pollfd fds[3] = { { ConnectionNumber(m_display), POLLIN, 0 }, { SignalWakeFd(), POLLIN, 0 },
            { ExtraWakeFd(), ExtraWakeEvents(), 0 } };
        const nfds_t count = fds[1].fd >= 0 ? 3 : 1;
        const std::int64_t left = std::max<std::int64_t>(wake - now, 0);
        const timespec timeout { time_t(left / 1000000000), long(left % 1000000000) };
        // Timed out, or a signal arrived (EINTR or the pipe): back to the pump, which sees
        // the signal's flag at once; a timeout skips the read attempt a further pass would
        // make. Woken for held damage whose refresh has come: send it and wait on.
        const int ready = ppoll(fds, count, &timeout, nullptr);
        // A sleep that nothing on the socket ended is as good as a read that found nothing.
        if (ready == 0 && SocketTellsAll())
            m_lastReadNs = MonotonicNs();
        if (ready > 0 && count == 3 && (fds[1].revents & POLLIN)) {
            DrainSignalWake();
            return done(false);
        }
        if (ready > 0 && count == 3 && fds[2].revents != 0)
            return done(false);
        if (ready < 0 || (ready == 0 && wake >= deadlineNs))
            return done(false);
    }
}

void X11Backend::Flush()
{
    // Nothing sent since the last flush or read: nothing to send, and reading again now
    // would find what that read found.
    if (!SocketTellsAll())
        FlushAndRead();
}

} // namespace platform

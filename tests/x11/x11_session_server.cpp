// x11_session_server.cpp: the x11 tests' connection to a server (see x11_session.h): the
// inspector of windows, hints and pixels, windows of "other programs", the server's own
// screen saver, XTest input, and an X server of a test's own.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"

#include "x11_session.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
// clang-format on

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace x11_session {

// ---- The test's connection -------------------------------------------------------------------

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A server that was only just started may still refuse connections, so opening is retried up to
// 100 times, with no pause before the first try. If every try fails, m_display stays null, which
// the destructor allows for.
Server::Server(const char* name)
{
    // Xlib's default handler ends the process on an error. Windows of other clients can vanish
    // between two requests, so such errors must surface as failed calls instead. The handler is
    // process-wide, not per connection.
    XSetErrorHandler(IgnoreXError);
    for (int attempt = 0; attempt < 100 && !m_display; ++attempt) {
        if (attempt)
            Pause(50);
        m_display = XOpenDisplay(name);
    }
}

Server::~Server()
{
    if (!m_display)
        return;
    // Set only once SetServerSaver has run, so a connection that never touched the saver leaves
    // the server's settings alone. This must come before XCloseDisplay, which also sends the
    // queued requests.
    if (m_foundSaver) {
        const SaverSettings& s = *m_foundSaver;
        XSetScreenSaver(m_display, s.timeout, s.interval, s.blanking, s.exposures);
        XForceScreenSaver(m_display, ScreenSaverReset);
    }
    XCloseDisplay(m_display);
}

// ---- Windows

std::string Server::Caption(Window w) const
{
    // Stays empty when the window has no name or no longer exists.
    std::string caption;
    char* name = nullptr;
    if (XFetchName(m_display, w, &name) && name) {
        caption = name;
        XFree(name);
    }
    return caption;
}

std::string Server::ClassName(Window w) const
{
    XClassHint hint {};
    std::string name;
    // Xlib allocates both strings of the hint, so the instance name is freed too, although only
    // the class is returned.
    if (XGetClassHint(m_display, w, &hint)) {
        name = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

// XQueryTree lists children from the bottom of the stack to the top, and TopWindow relies on that
// order. A vanished window yields an empty list.
std::vector<Window> Server::Children(Window w) const
{
    std::vector<Window> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, w, &root, &parent, &children, &count) && children)
        out.assign(children, children + count);
    if (children)
        XFree(children);
    return out;
}

// Returns 0 for the root window and for a window that no longer exists; Framed depends on this.
Window Server::Parent(Window w) const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, w, &root, &parent, &children, &count))
        parent = 0;
    if (children)
        XFree(children);
    return parent;
}

// Walks the whole tree below the root with an explicit stack, so windows that a window manager put
// inside a frame are found too. The root itself is never offered to `match`, and the result is not
// in stacking order.
std::vector<Window> Server::Find(const std::function<bool(Window)>& match) const
{
    std::vector<Window> found;
    std::vector<Window> pending { Root() };
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        for (Window child : Children(w)) {
            if (match(child))
                found.push_back(child);
            // Pushed whether it matched or not, so a match nested inside another match is still
            // found.
            pending.push_back(child);
        }
    }
    return found;
}

std::vector<Window> Server::FindByCaption(const std::string& caption) const
{
    return Find([&](Window w) { return Caption(w) == caption; });
}

std::vector<Window> Server::OurWindows() const
{
    return Find([&](Window w) { return ClassName(w) == names::kProgramTitle; });
}

// Looks at direct children of the root only: a window reparented into a frame is not counted by
// its own caption.
int Server::CountTopLevel(const std::string& caption) const
{
    int count = 0;
    for (Window w : Children(Root()))
        count += Caption(w) == caption ? 1 : 0;
    return count;
}

bool Server::Viewable(Window w) const
{
    XWindowAttributes a {};
    // IsViewable needs every ancestor mapped as well; a mapped window inside an unmapped parent
    // does not count.
    return Attributes(w, &a) && a.map_state == IsViewable;
}

Window Server::Viewable(const std::string& caption) const
{
    for (Window w : FindByCaption(caption)) {
        if (Viewable(w))
            return w;
    }
    return 0;
}

Window Server::WaitViewable(const std::string& caption) const
{
    Window w = 0;
    // The condition stores each poll's answer in `w`, so the window that ended the wait is the one
    // returned, and a timeout leaves 0.
    WaitFor([&] { return (w = Viewable(caption)) != 0; }, Patience, std::chrono::milliseconds(2));
    return w;
}

// An unmapped window counts as gone even if it still exists.
bool Server::WaitGone(const std::string& caption) const
{
    return WaitFor([&] { return Viewable(caption) == 0; });
}

bool Server::Attributes(Window w, XWindowAttributes* a) const
{
    return XGetWindowAttributes(m_display, w, a) != 0;
}

bool Server::OverrideRedirect(Window w) const
{
    XWindowAttributes a {};
    return Attributes(w, &a) && a.override_redirect;
}

Geometry Server::RootGeometry(Window w) const
{
    Geometry g;
    XWindowAttributes a {};
    if (!Attributes(w, &a))
        return g;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // origin is translated instead. With no borders, a window at (4, 20) in a frame at (100, 50)
    // gives (104, 70).
    XTranslateCoordinates(m_display, w, Root(), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

Window Server::TopWindow() const
{
    const std::vector<Window> children = Children(Root());
    // The test comes before the decrement: three children are visited as 2, 1, 0, and an empty
    // list never enters the loop although size_t cannot go negative.
    for (size_t i = children.size(); i-- > 0;) {
        if (Viewable(children[i]))
            return children[i];
    }
    return 0;
}

Window Server::Focus() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

// ---- Properties and hints

std::vector<long> Server::Longs(Window w, const char* property) const
{
    std::vector<long> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 65536 items are read. A missing property still
    // returns Success, but with format 0, and so gives an empty list.
    if (XGetWindowProperty(m_display, w, A(property), 0, 1 << 16, False, AnyPropertyType, &type,
            &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        // Xlib hands over format 32 data as an array of C longs, even where a long has 64 bits.
        const long* items = reinterpret_cast<const long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return out;
}

Window Server::TransientFor(Window w) const
{
    Window owner = 0;
    return XGetTransientForHint(m_display, w, &owner) ? owner : 0;
}

XSizeHints Server::NormalHints(Window w) const
{
    XSizeHints hints {};
    long supplied = 0;
    if (!XGetWMNormalHints(m_display, w, &hints, &supplied))
        hints = {};
    return hints;
}

std::vector<Atom> Server::Protocols(Window w) const
{
    Atom* list = nullptr;
    int count = 0;
    std::vector<Atom> protocols;
    if (XGetWMProtocols(m_display, w, &list, &count) && list)
        protocols.assign(list, list + count);
    if (list)
        XFree(list);
    return protocols;
}

std::string Server::ClientMachine(Window w) const
{
    XTextProperty text {};
    std::string machine;
    if (XGetWMClientMachine(m_display, w, &text) && text.value && text.format == 8)
        machine.assign(reinterpret_cast<char*>(text.value), text.nitems);
    if (text.value)
        XFree(text.value);
    return machine;
}

// ---- Windows of "other programs"

Window Server::MakeWindow(
    int x, int y, int w, int h, const std::string& caption, unsigned long pixel)
{
    XSetWindowAttributes a {};
    a.background_pixel = pixel;
    // Without this mask the server would send no ButtonPress events for the window, and Presses
    // would have nothing to count.
    a.event_mask = ButtonPressMask;
    const Window win = XCreateWindow(m_display, Root(), x, y, unsigned(w), unsigned(h), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(m_display, win, caption.c_str());
    XSizeHints hints {};
    // Marks position and size as the user's own choice, which window managers usually honour
    // instead of placing the window themselves.
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = w;
    hints.height = h;
    XSetWMNormalHints(m_display, win, &hints);
    XMapRaised(m_display, win);
    XSync(m_display, False);
    return win;
}

Window Server::MakePatternWindow(int x, int y, int w, int h, const std::string& caption,
    const std::function<std::uint32_t(int, int)>& pixel)
{
    XSetWindowAttributes a {};
    // Keeps a window manager from framing or moving the window, so the pattern lands exactly at x,
    // y. It also lets the map take effect at once, which Paint needs: drawing into an unmapped
    // window is lost.
    a.override_redirect = True;
    const Window win = XCreateWindow(m_display, Root(), x, y, unsigned(w), unsigned(h), 0, 24,
        InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XStoreName(m_display, win, caption.c_str());
    XMapRaised(m_display, win);
    XSync(m_display, False);
    Paint(win, w, h, pixel);
    return win;
}

void Server::Paint(
    Window w, int width, int height, const std::function<std::uint32_t(int, int)>& pixel)
{
    // With 0 bytes per line given, Xlib works out the row length from the width and the 32-bit
    // padding; the buffer below is sized from that result.
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)), 24,
        ZPixmap, 0, nullptr, unsigned(width), unsigned(height), 32, 0);
    // Must come from malloc, because XDestroyImage frees the buffer together with the image.
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i)
            XPutPixel(image, i, j, pixel(i, j));
    }
    const GC gc = XCreateGC(m_display, w, 0, nullptr);
    XPutImage(m_display, w, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(m_display, gc);
    XDestroyImage(image);
    XSync(m_display, False);
}

Pixmap Server::MakePixmap(
    int width, int height, const std::function<std::uint32_t(int, int)>& pixel, int depth)
{
    const Pixmap pixmap
        = XCreatePixmap(m_display, Root(), unsigned(width), unsigned(height), unsigned(depth));
    // Only depth 24 uses `pixel`. Any other depth is filled with the value 1, which at depth 1
    // makes a mask with every bit set.
    if (depth == 24) {
        Paint(pixmap, width, height, pixel);
    } else {
        const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XSetForeground(m_display, gc, 1);
        XFillRectangle(m_display, pixmap, gc, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(m_display, gc);
    }
    XSync(m_display, False);
    return pixmap;
}

void Server::SetRootProperty(
    const char* property, Atom type, int format, const std::vector<long>& items)
{
    // Xlib expects longs for format 32 but packed bytes for format 8, so this copy narrows each
    // item to one byte. The count passed on is in items, not bytes.
    std::vector<unsigned char> bytes(items.begin(), items.end());
    const unsigned char* data
        = format == 32 ? reinterpret_cast<const unsigned char*>(items.data()) : bytes.data();
    XChangeProperty(
        m_display, Root(), A(property), type, format, PropModeReplace, data, int(items.size()));
    XSync(m_display, False);
}

void Server::ClearWallpaper(bool freeRetained)
{
    for (const char* property : { "_XROOTPMAP_ID", "ESETROOT_PMAP_ID" }) {
        const std::vector<long> pixmap = Longs(Root(), property);
        // XKillClient on a retained pixmap frees what its departed creator left behind. Zero must
        // be kept out, since it means AllTemporary and would hit the leftovers of other clients.
        // If both properties name one pixmap, the second call's error ends in IgnoreXError.
        if (freeRetained && pixmap.size() == 1 && pixmap[0] != 0)
            XKillClient(m_display, XID(pixmap[0]));
        XDeleteProperty(m_display, Root(), A(property));
    }
    XSetWindowBackgroundPixmap(m_display, Root(), None);
    // A new background is not drawn until the window is cleared.
    XClearWindow(m_display, Root());
    XSync(m_display, False);
}

int Server::Presses(Window w)
{
    // Brings in the events the server has already produced. Counting removes them from the queue,
    // so each call reports only the presses since the last one.
    XSync(m_display, False);
    int count = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(m_display, w, ButtonPress, &event))
        ++count;
    return count;
}

// ---- Pixels

std::vector<std::uint32_t> Server::Pixels(Window w, int x, int y, int width, int height) const
{
    XImage* image
        = XGetImage(m_display, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    // Happens, for example, when the area reaches beyond the screen; callers get an empty vector.
    if (!image)
        return {};
    std::vector<std::uint32_t> pixels(size_t(width) * size_t(height));
    for (int j = 0; j < height; ++j) {
        // Stored row by row: at width 10, pixel (3, 2) is item 23. The mask drops the bits above
        // the 24 of colour, so values compare equal whatever the server puts there.
        for (int i = 0; i < width; ++i)
            pixels[size_t(j) * size_t(width) + size_t(i)]
                = std::uint32_t(XGetPixel(image, i, j)) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return pixels;
}

std::vector<std::uint32_t> Server::Grab(int x, int y, int width, int height) const
{
    return Pixels(Root(), x, y, width, height);
}

std::uint32_t Server::Pixel(int x, int y) const
{
    const std::vector<std::uint32_t> p = Grab(x, y, 1, 1);
    // Cannot be mistaken for a colour, since Pixels masks its values to 24 bits.
    return p.empty() ? 0xFFFFFFFFu : p[0];
}

// Counts differences between successive polls, so several changes between two polls count as one.
bool Server::WaitChanges(int x, int y, int width, int height, int times) const
{
    std::vector<std::uint32_t> last = Grab(x, y, width, height);
    int changes = 0;
    return WaitFor([&] {
        std::vector<std::uint32_t> now = Grab(x, y, width, height);
        if (now != last) {
            ++changes;
            last.swap(now);
        }
        return changes >= times;
    });
}

// ---- Grabs

namespace {

// The answers to a pointer grab and a keyboard grab on `w`.
std::pair<int, int> TryGrabs(Display* display, Window w)
{
    const int pointer = XGrabPointer(
        display, w, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    const int keyboard
        = XGrabKeyboard(display, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    return { pointer, keyboard };
}

} // namespace

bool Server::GrabBoth(Window w)
{
    const auto [pointer, keyboard] = TryGrabs(m_display, w ? w : Root());
    // All or nothing: if one grab fails, the one that succeeded is released.
    if (pointer != GrabSuccess || keyboard != GrabSuccess)
        UngrabBoth();
    return pointer == GrabSuccess && keyboard == GrabSuccess;
}

void Server::UngrabBoth()
{
    XUngrabPointer(m_display, CurrentTime);
    XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
}

// Finds out by trying to grab. Ungrabbing affects only this client's grabs, so another program's
// stay in place, but grabs this connection took with GrabBoth are given up.
bool Server::BothHeldElsewhere()
{
    const auto [pointer, keyboard] = TryGrabs(m_display, Root());
    UngrabBoth();
    return pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed;
}

// ---- The server's own screen saver

void Server::SetServerSaver(int timeout, int interval, int blanking, int exposures)
{
    // Only the first call saves the settings; a later one would record the test's own values, and
    // the destructor would restore those.
    if (!m_foundSaver) {
        SaverSettings found {};
        XGetScreenSaver(
            m_display, &found.timeout, &found.interval, &found.blanking, &found.exposures);
        m_foundSaver = found;
    }
    XSetScreenSaver(m_display, timeout, interval, blanking, exposures);
    // Ends a saver that is already active and restarts the idle time, so the new timeout counts
    // from here.
    XForceScreenSaver(m_display, ScreenSaverReset);
    XSync(m_display, False);
}

void Server::ServerSaverAfterOneSecond()
{
    SetServerSaver(1, 0, DontPreferBlanking, AllowExposures);
}

void Server::ServerSaverAfter(int seconds)
{
    SetServerSaver(seconds, 0, DontPreferBlanking, AllowExposures);
}

int Server::ServerSaverTimeout() const
{
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(m_display, &timeout, &interval, &blanking, &exposures);
    return timeout;
}

// A timeout of 0 disables the server's saver.
void Server::ServerSaverOff() { SetServerSaver(0, 0, DefaultBlanking, DefaultExposures); }

bool Server::ServerSaverOn() const
{
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool on = XScreenSaverQueryInfo(m_display, Root(), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

// ---- XTest input

void Server::MovePointer(int x, int y)
{
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void Server::Click(int x, int y, unsigned button)
{
    MovePointer(x, y);
    ClickHere(button);
}

void Server::ClickHere(unsigned button)
{
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XSync(m_display, False);
}

void Server::Button(unsigned button, bool down)
{
    XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void Server::Key(KeySym key, bool down)
{
    // XTest takes keys, not symbols, and no modifier is implied: the symbols for "a" and "A"
    // normally give the same key, so a capital needs Chord with Shift.
    const KeyCode code = XKeysymToKeycode(m_display, key);
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void Server::PressKey(KeySym key)
{
    Key(key, true);
    Key(key, false);
}

void Server::Chord(KeySym modifier, KeySym key)
{
    Key(modifier, true);
    PressKey(key);
    Key(modifier, false);
}

// ---- An X server of the test's own

OwnServer::OwnServer(const std::vector<std::string>& extra)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    m_xvfb = std::make_unique<Child>([&] {
        // Closed before dup2: if the read end happened to be descriptor 3, closing it afterwards
        // would close the new copy.
        close(pipeFds[0]);
        dup2(pipeFds[1], 3);
        DropOutput();
        std::vector<std::string> words { "Xvfb", "-displayfd", "3", "-nolisten", "tcp" };
        words.insert(words.end(), extra.begin(), extra.end());
        Exec(words);
    });
    // The parent must drop its write end, or the read below would never see end of file when Xvfb
    // fails to start.
    close(pipeFds[1]);
    std::string number;
    char c;
    // Xvfb writes its chosen display number and a newline once it is ready, so this also waits for
    // startup. "7" and a newline give the name ":7".
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    if (!number.empty())
        m_name = ":" + number;
}

OwnServer::~OwnServer()
{
    // The window manager is a client of this server, so it is stopped first.
    StopWindowManager();
    Kill();
}

bool OwnServer::StartWindowManager(const Server& server)
{
    const std::string name = m_name;
    m_wm = std::make_unique<Child>([&] {
        setenv("DISPLAY", name.c_str(), 1);
        DropOutput();
        Exec({ "openbox", "--sm-disable" });
    });
    // Ready once it frames a new window (its check property comes a little earlier).
    Display* display = server.D();
    // Each attempt maps a fresh window and gives it two seconds to be framed, so a failing start
    // takes about 20 seconds to report.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const Window probe = XCreateSimpleWindow(display, server.Root(), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        const bool framed = WaitFor([&] { return Framed(server, probe); }, std::chrono::seconds(2));
        // Removed on success and failure alike, so no probe is left among the windows a test
        // inspects.
        XDestroyWindow(display, probe);
        XSync(display, False);
        if (framed)
            return true;
    }
    return false;
}

void OwnServer::StopWindowManager()
{
    if (m_wm && m_wm->Started() && !m_wm->Ended()) {
        kill(m_wm->Pid(), SIGTERM);
        m_wm->WaitEnded();
    }
    m_wm.reset();
}

// A window manager frames a window by reparenting it, so any parent other than the root counts.
// The check for 0 keeps a destroyed window from passing as framed.
bool OwnServer::Framed(const Server& server, Window w)
{
    const Window parent = server.Parent(w);
    return parent != 0 && parent != server.Root();
}

} // namespace x11_session

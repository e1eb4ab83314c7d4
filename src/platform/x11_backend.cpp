// x11_backend.cpp: the X11 backend's connection, error handling and windows (see x11.h).
//
// Sections: errors and the connection; our window table; window calls. Captions and the
// search: x11_instances.cpp.
#include "platform/names.h"
#include "platform/x11.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

// ---- Errors and the connection -------------------------------------------------------

// The error handler only records: the first error at or after the serial a Trap set.
unsigned long g_trapFrom = ~0ul;
int g_trapCode = 0;

// A query about a window (its attributes, geometry, tree, a property, coordinates) that
// another client destroyed meanwhile answers with an error: that is the call's answer.
bool IsQuery(unsigned char request)
{
    constexpr unsigned char queries[] = { X_GetWindowAttributes, X_GetGeometry, X_QueryTree,
        X_GetProperty, X_TranslateCoords, X_GetInputFocus, X_QueryPointer };
    return std::find(std::begin(queries), std::end(queries), request) != std::end(queries);
}

// The MIT-SHM extension's request number (0 without it) and its put's minor number.
int g_shmRequest = 0;
constexpr unsigned char kShmPutImage = 3;

// A put into a window that another client destroyed meanwhile (a preview's host takes our
// window with it) fails so: the window's end, which its DestroyNotify reports.
bool IsPutIntoGoneWindow(const XErrorEvent& error)
{
    const bool put = error.request_code == X_PutImage
        || (g_shmRequest != 0 && error.request_code == g_shmRequest
            && error.minor_code == kShmPutImage);
    return put && (error.error_code == BadDrawable || error.error_code == BadWindow);
}

// The backend whose windows the handler knows (one connection a process).
const X11Backend* g_errorBackend = nullptr;

// A request about a window we made that another client destroyed meanwhile, with its
// parent or ancestor (a preview's host, a daemon's window, a dialog's owner) or by itself,
// fails so: that is the window's end, which its DestroyNotify reports, not a fault to name
// on stderr. While one of our windows exists no request about it can fail with these codes.
bool IsAboutGoneWindowOfOurs(const XErrorEvent& error)
{
    return (error.error_code == BadWindow || error.error_code == BadDrawable) && g_errorBackend
        && g_errorBackend->MadeWindow(error.resourceid);
}

// Untrapped errors of other requests are faults of ours: named on stderr (a few at most),
// never ending the process.
int g_reported = 0;

// Every untrapped error that is not a query's answer.
unsigned g_faults = 0;

int RecordError(Display* display, XErrorEvent* error)
{
    if (error->serial >= g_trapFrom) {
        if (g_trapCode == 0)
            g_trapCode = error->error_code;
        return 0;
    }
    if (IsQuery(error->request_code) || IsPutIntoGoneWindow(*error))
        return 0;
    ++g_faults;
    // Counted, so that a caller that must fail closed sees it, but nothing to say.
    if (IsAboutGoneWindowOfOurs(*error))
        return 0;
    if (g_reported >= 10)
        return 0;
    ++g_reported;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "vortel: X error: %s (request %u.%u, resource 0x%lx)\n", text,
        unsigned(error->request_code), unsigned(error->minor_code), error->resourceid);
    return 0;
}

int ConnectionLost(Display*)
{
    std::fputs("vortel: lost the connection to the X server\n", stderr);
    std::fflush(nullptr);
    _exit(1);
}

} // namespace

X11Backend::Trap::Trap(Display* display)
    : m_display(display)
    , m_first(NextRequest(display))
{
    g_trapFrom = m_first;
    g_trapCode = 0;
}

int X11Backend::Trap::Sync()
{
    XSync(m_display, False);
    int code = g_trapCode;
    g_trapFrom = ~0ul;
    g_trapCode = 0;
    return code;
}

unsigned X11Backend::ErrorCount()
{
    XSync(m_display, False);
    return g_faults;
}

namespace {

// One XOpenDisplay with what Xlib says on stderr kept in *said instead (a refusing server's
// reason, as "Authorization required").
Display* OpenQuietly(std::string* said)
{
    said->clear();
    std::fflush(stderr);
    const int saved = dup(2);
    const int capture = memfd_create("vortel-xopen", MFD_CLOEXEC);
    if (saved < 0 || capture < 0 || dup2(capture, 2) < 0) {
        if (saved >= 0)
            close(saved);
        if (capture >= 0)
            close(capture);
        return XOpenDisplay(nullptr);
    }
    Display* display = XOpenDisplay(nullptr);
    const int openErrno = errno;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char buffer[1024];
    ssize_t n = pread(capture, buffer, sizeof buffer, 0);
    if (n > 0)
        said->assign(buffer, size_t(n));
    close(capture);
    errno = openErrno;
    return display;
}

// The visual classes and depths we draw on: TrueColor of 15 bits or more.
bool DrawableVisual(Display* display, std::string* why)
{
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if (visual->c_class == TrueColor && depth >= 15)
        return true;
    static const char* const classes[]
        = { "StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor", "DirectColor" };
    const int c = visual->c_class;
    char text[200];
    std::snprintf(text, sizeof text, "%d bits deep (%s)", depth,
        c >= 0 && c < int(std::size(classes)) ? classes[c] : "unknown");
    *why = text;
    return false;
}

} // namespace

std::unique_ptr<X11Backend> X11Backend::Open()
{
    const char* name = std::getenv("DISPLAY");
    // A busy server's listen queue can be full for a moment (EAGAIN): try again briefly. A
    // server that answered with a refusal is not asked again: its reason is said once.
    Display* display = nullptr;
    std::string said;
    for (int attempt = 0; attempt < 8 && !display; ++attempt) {
        errno = 0;
        display = OpenQuietly(&said);
        if (display || !said.empty() || (errno != EAGAIN && errno != EINTR))
            break;
        timespec pause { 0, 25000000L * (attempt + 1) };
        nanosleep(&pause, nullptr);
    }
    if (!said.empty())
        std::fputs(said.c_str(), stderr);
    if (!display) {
        std::fprintf(stderr, "vortel: cannot open the X display \"%s\"\n", name ? name : "");
        return nullptr;
    }
    // Other visuals would need a colormap of our own: refused plainly instead of drawing
    // black.
    std::string why;
    if (!DrawableVisual(display, &why)) {
        std::fprintf(stderr,
            "vortel: the X display \"%s\" is %s; vortel draws only on TrueColor of 15 bits or "
            "more\n",
            name ? name : "", why.c_str());
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11Backend>(display);
}

X11Backend::X11Backend(Display* display)
    : m_display(display)
    , m_screen(DefaultScreen(display))
    , m_root(RootWindow(display, m_screen))
    , m_visual(DefaultVisual(display, m_screen))
    , m_depth(DefaultDepth(display, m_screen))
{
    g_errorBackend = this;
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(ConnectionLost);
    XGCValues values {};
    values.graphics_exposures = False;
    m_gc = XCreateGC(m_display, m_root, GCGraphicsExposures, &values);

    const char* names[] = { "UTF8_STRING", "_NET_WM_NAME", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
        "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_ICON",
        "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_MOTIF_WM_HINTS", "WM_STATE", "_NET_WM_PID",
        "_NET_WM_PING", "_SCREENSAVER_SCREENSHOT", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG" };
    Atom atoms[std::size(names)];
    XInternAtoms(m_display, const_cast<char**>(names), int(std::size(names)), False, atoms);
    Atom* fields[] = { &m_utf8, &m_netWmName, &m_wmProtocols, &m_wmDelete, &m_frameExtents,
        &m_netActive, &m_wmCheck, &m_netWmIcon, &m_netWmState, &m_skipTaskbar, &m_motifHints,
        &m_wmState, &m_netWmPid, &m_netWmPing, &m_screenshotAtom, &m_netWmType, &m_typeNormal,
        &m_typeDialog };
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = atoms[i];

    // Shared memory only for the image format we write directly, in our own byte order.
    int major = 0, minor = 0;
    Bool pixmaps = False;
    m_shmAvailable = XShmQueryExtension(m_display)
        && XShmQueryVersion(m_display, &major, &minor, &pixmaps) && DirectFormat();
    if (m_shmAvailable) {
        m_shmCompletion = XShmGetEventBase(m_display) + ShmCompletion;
        int firstEvent = 0, firstError = 0;
        if (!XQueryExtension(m_display, "MIT-SHM", &g_shmRequest, &firstEvent, &firstError))
            g_shmRequest = 0;
    }
    int event = 0, error = 0;
    // Presents follow the display's refresh rate (60 Hz when the server does not say).
    m_screenWidth = DisplayWidth(m_display, m_screen);
    m_screenHeight = DisplayHeight(m_display, m_screen);
    if (XRRQueryExtension(m_display, &event, &error)) {
        m_randr = true;
        m_randrEventBase = event;
        XRRSelectInput(m_display, m_root, RRScreenChangeNotifyMask);
        if (XRRScreenConfiguration* config = XRRGetScreenInfo(m_display, m_root)) {
            const short rate = XRRConfigCurrentRate(config);
            if (rate > 0 && rate <= 1000)
                m_presentIntervalNs = 1000000000 / rate;
            XRRFreeScreenConfigInfo(config);
        }
    }
    m_xfixes = XFixesQueryExtension(m_display, &event, &error)
        && XFixesQueryVersion(m_display, &major, &minor) && major >= 4;
    m_screenSaverExtension = XScreenSaverQueryExtension(m_display, &event, &error)
        && XScreenSaverQueryVersion(m_display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 1));
    m_screenSaverEventBase = m_screenSaverExtension ? event : 0;
}

X11Backend::~X11Backend()
{
    for (auto& [hwnd, window] : m_windows) {
        ReleaseSegment(window.shm);
        if (window.inputContext)
            XDestroyIC(window.inputContext);
    }
    if (m_inputMethod)
        XCloseIM(m_inputMethod);
    for (auto& [host, cover] : m_covers)
        XDestroyWindow(m_display, cover);
    if (m_cursorHidden)
        SetCursorHidden(false);
    if (m_screenSaverSuspended)
        SuspendScreenSaver(false);
    XFreeGC(m_display, m_gc);
    XCloseDisplay(m_display);
    if (g_errorBackend == this)
        g_errorBackend = nullptr;
}

bool UseX11Backend()
{
    std::unique_ptr<X11Backend> backend = X11Backend::Open();
    if (!backend)
        return false;
    SetBackend(std::move(backend));
    return true;
}

// ---- Our window table ----------------------------------------------------------------

X11Backend::OwnWindow* X11Backend::Own(HWND hwnd)
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

const X11Backend::OwnWindow* X11Backend::Own(HWND hwnd) const
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

// Selects the structure events of a foreign window that one of ours is put in, so that its
// destruction (and with it ours) is known from the event stream.
void X11Backend::WatchForeignParent(HWND parent)
{
    if (parent == 0 || parent == HWND(m_root) || Own(parent) || m_watched.count(parent))
        return;
    Trap trap(m_display);
    XSelectInput(m_display, Window(parent), StructureNotifyMask);
    if (trap.Sync() == 0)
        m_watched.insert(parent);
}

// Drops a window of ours from the table (it is gone, or about to be).
void X11Backend::ForgetWindow(HWND hwnd)
{
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return;
    if (it->second.inputContext)
        XDestroyIC(it->second.inputContext);
    if (it->second.lockFd >= 0)
        close(it->second.lockFd);
    // Still ours while the grabs pass to the window below it, if it had them.
    if (std::find(m_grabbers.begin(), m_grabbers.end(), hwnd) != m_grabbers.end())
        GrabInput(hwnd, false);
    if (it->second.target)
        m_drawnInto.erase(it->second.target);
    ReleaseSegment(it->second.shm);
    m_windows.erase(it);
    m_gone.insert(hwnd);
}

// A DestroyNotify for one of our windows (destroyed by us or by someone else).
void X11Backend::MarkDestroyed(HWND hwnd)
{
    if (m_watched.erase(hwnd)) {
        // A watched host: our windows inside it went before it (their own DestroyNotify
        // comes first); any still in the table are gone all the same.
        std::vector<HWND> inside;
        for (auto& [h, window] : m_windows) {
            for (HWND p = window.parent; p != 0 && p != HWND(m_root);
                 p = Own(p) ? Own(p)->parent : 0)
                if (p == hwnd) {
                    inside.push_back(h);
                    break;
                }
        }
        for (HWND h : inside)
            MarkDestroyed(h);
        return;
    }
    bool ours = Own(hwnd) || m_destroying.erase(hwnd);
    ForgetWindow(hwnd);
    if (ours)
        m_events.push_back(Event { .type = EventType::Destroyed, .hwnd = hwnd });
}

bool X11Backend::PresentInFlight(HWND hwnd) const
{
    const OwnWindow* window = Own(hwnd);
    return window && window->shm.asked;
}

// ---- Window calls --------------------------------------------------------------------

HWND X11Backend::DrawInto(HWND target)
{
    const Window window = Window(target);
    if (target == 0 || Own(target) || m_drawnInto.count(window))
        return 0;
    XWindowAttributes attributes {};
    Trap trap(m_display);
    const Status got = XGetWindowAttributes(m_display, window, &attributes);
    if (trap.Sync() != 0 || !got || attributes.c_class != InputOutput || attributes.depth != m_depth
        || !attributes.visual
        || XVisualIDFromVisual(attributes.visual) != XVisualIDFromVisual(m_visual))
        return 0;
    // Our own selection on it, beside its owner's: its exposures, its size and its end.
    Trap select(m_display);
    XSelectInput(m_display, window, ExposureMask | StructureNotifyMask);
    if (select.Sync() != 0)
        return 0;
    const HWND hwnd = HWND(XAllocID(m_display));
    OwnWindow& own = m_windows[hwnd];
    own.target = window;
    own.parent = HWND(m_root);
    own.width = own.serverWidth = std::max(1, attributes.width);
    own.height = own.serverHeight = std::max(1, attributes.height);
    own.mapped = attributes.map_state != IsUnmapped;
    own.topLevel = false;
    m_drawnInto[window] = hwnd;
    return hwnd;
}

Window X11Backend::XWindowOf(HWND hwnd) const
{
    const OwnWindow* window = Own(hwnd);
    return window && window->target ? window->target : Window(hwnd);
}

HWND X11Backend::HandleOf(Window window) const
{
    auto it = m_drawnInto.find(window);
    return it == m_drawnInto.end() ? HWND(window) : it->second;
}

bool X11Backend::DrawnInto(HWND hwnd) const
{
    const OwnWindow* window = Own(hwnd);
    return window && window->target;
}

HWND X11Backend::CreateWindow(const WindowDesc& desc)
{
    if (desc.drawInto != 0)
        return DrawInto(desc.drawInto);
    Window parent = desc.parent == 0 ? m_root : Window(desc.parent);
    XSetWindowAttributes attributes {};
    // No background: what is under a new window stays until its first present, so a
    // window that shows the screen's own picture appears without a flash.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(m_display, m_screen);
    attributes.override_redirect = desc.overrideRedirect;
    attributes.event_mask = EventMaskFor(parent == m_root);
    Trap trap(m_display);
    Window window = XCreateWindow(m_display, parent, desc.x, desc.y,
        unsigned(std::max(1, desc.width)), unsigned(std::max(1, desc.height)), 0, m_depth,
        InputOutput, m_visual,
        CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &attributes);
    if (trap.Sync() != 0)
        return 0; // the parent is gone or not a window
    WatchForeignParent(HWND(parent));
    HWND hwnd = HWND(window);
    OwnWindow& own = m_windows[hwnd];
    own.parent = HWND(parent);
    own.x = desc.x;
    own.y = desc.y;
    own.width = std::max(1, desc.width);
    own.height = std::max(1, desc.height);
    own.serverWidth = own.width;
    own.serverHeight = own.height;
    own.topLevel = parent == m_root;
    own.overrideRedirect = desc.overrideRedirect;
    own.fixedSize = own.topLevel && desc.fixedSize;
    own.owner = desc.owner;

    XClassHint hint { const_cast<char*>(names::kProgramTitle),
        const_cast<char*>(names::kProgramTitle) };
    XSetClassHint(m_display, window, &hint);
    if (own.topLevel)
        SetTopLevelProperties(window, desc);
    SetCaption(hwnd, desc.caption);
    return hwnd;
}

long X11Backend::EventMaskFor(bool topLevel)
{
    // Visibility: a window that wants the grabs learns that it is covered.
    const long keys = topLevel ? KeyPressMask | KeyReleaseMask | VisibilityChangeMask : 0;
    return ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask
        | PointerMotionMask | FocusChangeMask | keys;
}

void X11Backend::SetTopLevelProperties(Window window, const WindowDesc& desc)
{
    Atom protocols[] = { m_wmDelete, m_netWmPing };
    XSetWMProtocols(m_display, window, protocols, 2);
    // The process id, with the machine it is an id on.
    long pid = long(getpid());
    XChangeProperty(m_display, window, m_netWmPid, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != 0) {
        XTextProperty machine {};
        char* list[] = { host };
        if (XStringListToTextProperty(list, 1, &machine)) {
            XSetWMClientMachine(m_display, window, &machine);
            XFree(machine.value);
        }
    }
    SetSizeHints(window, m_windows.at(HWND(window)), PPosition | PSize);
    if (desc.owner != 0)
        XSetTransientForHint(m_display, window, Window(desc.owner));
    long type = long(desc.dialog ? m_typeDialog : m_typeNormal);
    XChangeProperty(m_display, window, m_netWmType, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&type), 1);

    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
    constexpr long kFunctions = 1, kDecorations = 2;
    constexpr long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
                   kFuncClose = 32;
    constexpr long kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16,
                   kDecorMinimize = 32, kDecorMaximize = 64;
    long motif[5] = { 0, 0, 0, 0, 0 };
    if (desc.fixedSize || !desc.minimizeBox || !desc.maximizeBox) {
        motif[0] = kFunctions | kDecorations;
        motif[1] = kFuncMove | kFuncClose | (desc.fixedSize ? 0 : kFuncResize)
            | (desc.minimizeBox ? kFuncMinimize : 0) | (desc.maximizeBox ? kFuncMaximize : 0);
        motif[2] = kDecorBorder | kDecorTitle | kDecorMenu
            | (desc.fixedSize ? 0 : kDecorResizeHandle) | (desc.minimizeBox ? kDecorMinimize : 0)
            | (desc.maximizeBox ? kDecorMaximize : 0);
    }
    if (!desc.border) {
        motif[0] |= kDecorations;
        motif[2] = 0;
    }
    if (motif[0] != 0)
        XChangeProperty(m_display, window, m_motifHints, m_motifHints, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(motif), 5);
    if (!desc.showInTaskbar) {
        long state = long(m_skipTaskbar);
        XChangeProperty(m_display, window, m_netWmState, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&state), 1);
    }
}

void X11Backend::DestroyWindow(HWND hwnd)
{
    if (DrawnInto(hwnd)) {
        // Only our use of the other program's window ends; it may be gone already.
        const Window target = Own(hwnd)->target;
        ForgetWindow(hwnd);
        Trap trap(m_display);
        XSelectInput(m_display, target, m_watched.count(HWND(target)) ? StructureNotifyMask : 0);
        // The root shows its own background again (and whoever draws on it is told to);
        // a daemon's window stays as it is: the daemon owns what it shows next.
        if (target == m_root)
            XClearArea(m_display, m_root, 0, 0, 0, 0, True);
        trap.Sync();
        return;
    }
    if (!Own(hwnd)) {
        // Another client's window: X lets any client destroy it, and so do we.
        if (hwnd != HWND(m_root) && hwnd != 0) {
            Trap trap(m_display);
            XDestroyWindow(m_display, Window(hwnd));
            trap.Sync();
        }
        return;
    }
    // The window and our windows below it are gone at once; their DestroyNotify events
    // (children first) become our Destroyed events when they arrive.
    std::vector<HWND> doomed { hwnd };
    for (size_t i = 0; i < doomed.size(); ++i)
        for (auto& [h, window] : m_windows)
            if (window.parent == doomed[i])
                doomed.push_back(h);
    for (HWND h : doomed) {
        m_destroying.insert(h);
        ForgetWindow(h);
    }
    XDestroyWindow(m_display, Window(hwnd));
    XFlush(m_display);
}

bool X11Backend::IsWindow(HWND hwnd)
{
    if (hwnd == 0)
        return false;
    if (hwnd == HWND(m_root))
        return true;
    if (Own(hwnd)) {
        // No round trip: what the server has sent is read, and a DestroyNotify among it
        // (ours, or a watched host's) takes the window out of the table. The engine asks
        // several times a frame, so this stays as cheap under a foreign parent as anywhere;
        // within a millisecond of the last read, what Xlib holds is enough.
        if (MonotonicNs() - m_lastReadNs < kReadAgainNs)
            TranslateQueued();
        else
            ReadPendingEvents();
        return Own(hwnd) != nullptr;
    }
    if (m_gone.count(hwnd) || m_destroying.count(hwnd))
        return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, Window(hwnd), &attributes) != 0;
}

bool X11Backend::IsOwnWindow(HWND hwnd) { return Own(hwnd) != nullptr; }

bool X11Backend::MadeWindow(unsigned long id) const
{
    const HWND hwnd = HWND(id);
    if (hwnd == 0 || id > 0xFFFFFFFFul)
        return false;
    if (m_windows.count(hwnd) || m_gone.count(hwnd) || m_destroying.count(hwnd))
        return true;
    return std::any_of(m_covers.begin(), m_covers.end(),
        [&](const auto& cover) { return cover.second == Window(id); });
}

} // namespace platform

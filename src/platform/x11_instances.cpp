// x11_instances.cpp: captions, the search for a window by its caption, and one saver, one
// configuration dialog, one change dialog and one idle watcher a display, that another
// client's window cannot fake (see x11.h).
//
// Any client can make a window with our caption; only a process of ours can hold our lock.
// The window with such a caption holds a lock file for as long as it has it (flock: the
// kernel lets go however the process ends), named for the caption and the display, in
// $XDG_RUNTIME_DIR. Without one (it is unset, or not a folder of ours), a folder of our own
// under /tmp takes its place, `vortel-UID`, made 0700 and used only while it is ours, not
// a link, and closed to everyone else; where even that cannot be had (another user made
// it), the search goes by caption alone, under a server grab, as before.
// A search for such a caption looks at our own windows, then at the lock: free, nobody of
// ours has it, whatever windows are named so; held, the tree is searched for the window to
// bring forward: the one with the caption whose _NET_WM_PID is the process id the holder
// wrote into the lock (none found yet: kOtherInstance stands for it), so a decoy beside it
// is not the one brought forward (or, by the panel, closed). A start's search and the
// window it makes are one step for other starts through a start lock, not a server grab.
#include "platform/lock_file.h"
#include "platform/names.h"
#include "platform/x11.h"

#include <X11/Xatom.h>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The part of a caption's lock file name; null for captions that have none.
const char* LockedMode(std::string_view caption)
{
    if (caption == names::kSaverCaption)
        return "saver";
    if (caption == names::kConfigureCaption)
        return "configure";
    if (caption == names::kChangePasswordCaption)
        return "change-password";
    if (caption == names::kWatcherCaption)
        return "watcher";
    return nullptr;
}

// A folder only we can reach: a real folder (not a link), ours, open to nobody else.
bool PrivateFolder(const std::string& folder)
{
    struct stat info { };
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 077) == 0;
}

std::string LockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime))
        return runtime;
    const std::string own = "/tmp/vortel-" + std::to_string(geteuid());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return PrivateFolder(own) ? own : std::string();
}

// The display as a part of a file name: its host (none for a local one) and number, without
// the screen, so ":0", ":0.0" and "unix:0" are one display.
std::string DisplayPart(const char* name)
{
    std::string text = name ? name : "";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return "unknown";
    std::string host = text.substr(0, colon);
    std::string number = text.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (host == "unix" || host == "localhost")
        host.clear();
    std::string part = host + "_" + number;
    for (char& c : part)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                || c == '-'))
            c = '_';
    return part;
}

} // namespace

// ---- Captions and the search ---------------------------------------------------------

void X11Backend::SetCaption(HWND hwnd, std::string_view caption)
{
    OwnWindow* own = Own(hwnd);
    if (!own || DrawnInto(hwnd))
        return;
    if (own->caption != caption || own->lockFd < 0) {
        own->caption = caption;
        TakeCaptionLock(*own, caption);
    }
    Window window = Window(hwnd);
    std::string text(caption);
    XChangeProperty(m_display, window, m_netWmName, m_utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    // WM_NAME as Latin-1 text (STRING) when it can be, else as UTF-8 as many clients do.
    std::string latin1;
    bool fits = true;
    for (size_t i = 0; i < text.size() && fits; ++i) {
        unsigned char c = text[i];
        if (c < 0x80) {
            latin1 += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            latin1 += char(((c & 0x03) << 6) | (text[++i] & 0x3F));
        } else {
            fits = false;
        }
    }
    const std::string& name = fits ? latin1 : text;
    XChangeProperty(m_display, window, XA_WM_NAME, fits ? XA_STRING : m_utf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    XFlush(m_display);
}

// The window's caption as UTF-8: _NET_WM_NAME, else WM_NAME; empty when it has none.
std::string X11Backend::CaptionOf(Window window)
{
    auto read = [&](Atom property, Atom* type) -> std::string {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, property, 0, 1024, False, AnyPropertyType,
                &actualType, &format, &count, &after, &data)
                != Success
            || !data)
            return {};
        std::string text = format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
        XFree(data);
        *type = actualType;
        return text;
    };
    Atom type = None;
    std::string text = read(m_netWmName, &type);
    if (type == m_utf8)
        return text;
    text = read(XA_WM_NAME, &type);
    if (type != XA_STRING)
        return text;
    std::string utf8;
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

long X11Backend::WindowPid(Window window)
{
    return long(PropertyItem(window, m_netWmPid, XA_CARDINAL));
}

HWND X11Backend::SearchCaption(std::string_view caption, long pid)
{
    // Breadth first from the root: top-level windows and frames come before their insides.
    std::deque<Window> queue { m_root };
    while (!queue.empty()) {
        Window window = queue.front();
        queue.pop_front();
        if (window != m_root && CaptionOf(window) == caption
            && (pid <= 0 || WindowPid(window) == pid))
            return HWND(window);
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // A window that vanished meanwhile answers with an error; it is skipped.
        if (XQueryTree(m_display, window, &rootReturn, &parent, &children, &count) && children) {
            queue.insert(queue.end(), children, children + count);
            XFree(children);
        }
    }
    return 0;
}

std::string X11Backend::LockPath(std::string_view caption)
{
    const char* mode = caption == "\1start" ? "start" : LockedMode(caption);
    if (!mode)
        return {};
    if (!m_lockFolderKnown) {
        m_lockFolderKnown = true;
        m_lockFolder = LockFolder();
    }
    if (m_lockFolder.empty())
        return {};
    return m_lockFolder + "/vortel-x11-" + DisplayPart(DisplayString(m_display)) + "-" + mode
        + ".lock";
}

long X11Backend::LockHolder(std::string_view caption)
{
    const int fd = OpenLockFile(LockPath(caption));
    if (fd < 0)
        return 0;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    long pid = 0;
    if (held) {
        char text[24] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        pid = pid > 0 ? pid : -1; // held by a start that has not said who it is
    }
    close(fd); // lets go of it when this took it
    return held ? pid : 0;
}

void X11Backend::TakeCaptionLock(OwnWindow& window, std::string_view caption)
{
    if (window.lockFd >= 0)
        close(window.lockFd);
    window.lockFd = -1;
    if (!window.topLevel)
        return;
    const std::string path = LockPath(caption);
    // Another start's look at it holds it for a moment at most.
    if (!path.empty())
        window.lockFd = TakeLockFile(path, 20);
    // Who holds it, for a search that must tell our window from a decoy.
    if (window.lockFd >= 0) {
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(window.lockFd, 0) != 0
            || pwrite(window.lockFd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
            return; // then any window with the caption is taken for it
    }
}

bool X11Backend::HoldStarts(bool hold)
{
    if (!hold) {
        if (m_startLockFd >= 0)
            close(m_startLockFd);
        m_startLockFd = -1;
        return true;
    }
    if (m_startLockFd >= 0)
        return true;
    const std::string path = LockPath("\1start");
    if (path.empty())
        return false;
    // Another start holds it only from its search to its window's caption; one that stopped
    // there is not waited for long.
    m_startLockFd = TakeLockFile(path, 1000);
    return true;
}

HWND X11Backend::FindWindowByCaption(std::string_view caption)
{
    for (const auto& [hwnd, window] : m_windows)
        if (window.topLevel && !window.target && window.caption == caption)
            return hwnd;
    if (LockedMode(caption) && !LockPath(caption).empty()) {
        const long holder = LockHolder(caption);
        if (holder == 0)
            return 0; // a window of another client's with our caption is not ours
        const HWND found = SearchCaption(caption, holder);
        return found ? found : kOtherInstance;
    }
    // The walk is one step for every other client: no window is made, renamed or moved
    // between its look at one window and the next (held on when the caller holds already).
    const bool held = m_serverHeld;
    GrabServer(true);
    const HWND found = SearchCaption(caption);
    GrabServer(held);
    return found;
}

} // namespace platform

// x11_session.cpp: the x11 tests' shared waits, child processes and connection (see the
// header).
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"

#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
// clang-format on

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace x11_session {

// ---- Waits ------------------------------------------------------------------------------

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(
    const std::function<bool()>& done, Clock::duration patience, std::chrono::milliseconds step)
{
    const auto end = Clock::now() + patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

// ---- Processes ----------------------------------------------------------------------------

void Exec(const std::vector<std::string>& words)
{
    std::vector<std::string> copy = words;
    std::vector<char*> args;
    for (std::string& word : copy)
        args.push_back(word.data());
    args.push_back(nullptr);
    if (!args.empty() && args[0])
        execvp(args[0], args.data());
    _exit(127);
}

void DropOutput()
{
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Child::Start(const std::function<void()>& inChild)
{
    m_pid = fork();
    if (m_pid == 0) {
        inChild();
        _exit(127);
    }
}

bool Child::Ended()
{
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    return m_status.has_value();
}

bool Child::WaitEnded(Clock::duration patience)
{
    return WaitFor([this] { return Ended(); }, patience);
}

void Child::Kill()
{
    if (m_pid > 0 && !Ended()) {
        kill(m_pid, SIGKILL);
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid)
            m_status = status;
    }
}

std::optional<int> Child::ExitCode() const
{
    if (!m_status || !WIFEXITED(*m_status))
        return std::nullopt;
    return WEXITSTATUS(*m_status);
}

std::optional<int> Child::KilledBy() const
{
    if (!m_status || !WIFSIGNALED(*m_status))
        return std::nullopt;
    return WTERMSIG(*m_status);
}

PipedChild::PipedChild(const std::function<void()>& inChild)
{
    int in[2], out[2];
    if (pipe(in) != 0)
        return;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    Start([&] {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : { in[0], in[1], out[0], out[1] })
            close(fd);
        inChild();
    });
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

PipedChild::~PipedChild()
{
    CloseInput();
    if (m_out >= 0)
        close(m_out);
}

void PipedChild::CloseInput()
{
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
}

bool PipedChild::Send(const std::string& line)
{
    const std::string text = line + "\n";
    return m_in >= 0 && write(m_in, text.data(), text.size()) == ssize_t(text.size());
}

std::optional<std::string> PipedChild::NextLine(Clock::duration patience)
{
    const auto end = Clock::now() + patience;
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd fd { m_out, POLLIN, 0 };
        const int ready = poll(&fd, 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue; // the patience is checked above
        char buffer[512];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        m_pending.append(buffer, size_t(n));
    }
}

std::string StoreText(const std::string& speed, const std::string& desktopLines)
{
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\"
                       "Vortel]\n\"Speed\"=\""
        + speed + "\"\n";
    if (!desktopLines.empty())
        text += "\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n" + desktopLines + "\n";
    return text;
}

ConfigHome::ConfigHome(int speed)
{
    char pattern[] = "/tmp/vortel-x11-XXXXXX";
    m_path = mkdtemp(pattern);
    std::filesystem::create_directories(m_path + "/vortel");
    SetStoredText(std::to_string(speed));
}

ConfigHome::~ConfigHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ConfigHome::SetStoredText(const std::string& speed, const std::string& desktopLines) const
{
    std::ofstream(RegistryPath(), std::ios::trunc) << StoreText(speed, desktopLines);
}

std::string ConfigHome::StoredSpeed() const
{
    std::istringstream text(Contents());
    const std::string key = "\"Speed\"=\"";
    for (std::string line; std::getline(text, line);) {
        if (line.rfind(key, 0) == 0) {
            const std::string rest = line.substr(key.size());
            return rest.substr(0, rest.find('"'));
        }
    }
    return "";
}

Vortel::Vortel(
    const std::string& config, const std::vector<std::string>& arguments, const Options& options)
{
    int err = -1;
    if (options.keepStderr) {
        char pattern[] = "/tmp/vortel-stderr-XXXXXX";
        err = mkstemp(pattern);
        m_stderrPath = pattern;
    }
    Start([&] {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (!options.display.empty())
            setenv("DISPLAY", options.display.c_str(), 1);
        unsetenv("XSCREENSAVER_WINDOW");
        for (const auto& [name, value] : options.env)
            setenv(name.c_str(), value.c_str(), 1);
        // Only what the test asks for is ignored (a background job ignores SIGINT).
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            std::signal(signal, SIG_DFL);
        for (int signal : options.ignoredSignals)
            std::signal(signal, SIG_IGN);
        const rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
        if (err >= 0)
            dup2(err, 2);
        std::vector<std::string> words { VORTEL_EXE };
        words.insert(words.end(), arguments.begin(), arguments.end());
        Exec(words);
    });
    if (err >= 0)
        close(err);
}

Vortel::~Vortel()
{
    if (!m_stderrPath.empty())
        unlink(m_stderrPath.c_str());
}

// ---- The test's connection -------------------------------------------------------------------

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Server::Server(const char* name)
{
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
    if (XGetClassHint(m_display, w, &hint)) {
        name = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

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
    WaitFor([&] { return (w = Viewable(caption)) != 0; }, Patience, std::chrono::milliseconds(2));
    return w;
}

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
    XTranslateCoordinates(m_display, w, Root(), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

Window Server::TopWindow() const
{
    const std::vector<Window> children = Children(Root());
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
    if (XGetWindowProperty(m_display, w, A(property), 0, 1 << 16, False, AnyPropertyType, &type,
            &format, &count, &after, &data)
            == Success
        && data && format == 32) {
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
    a.event_mask = ButtonPressMask;
    const Window win = XCreateWindow(m_display, Root(), x, y, unsigned(w), unsigned(h), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(m_display, win, caption.c_str());
    XSizeHints hints {};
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
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)), 24,
        ZPixmap, 0, nullptr, unsigned(width), unsigned(height), 32, 0);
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

int Server::Presses(Window w)
{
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
    if (!image)
        return {};
    std::vector<std::uint32_t> pixels(size_t(width) * size_t(height));
    for (int j = 0; j < height; ++j) {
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
    return p.empty() ? 0xFFFFFFFFu : p[0];
}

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

// ---- The server's own screen saver

void Server::SetServerSaver(int timeout, int interval, int blanking, int exposures)
{
    if (!m_foundSaver) {
        SaverSettings found {};
        XGetScreenSaver(
            m_display, &found.timeout, &found.interval, &found.blanking, &found.exposures);
        m_foundSaver = found;
    }
    XSetScreenSaver(m_display, timeout, interval, blanking, exposures);
    XForceScreenSaver(m_display, ScreenSaverReset);
    XSync(m_display, False);
}

void Server::ServerSaverAfterOneSecond()
{
    SetServerSaver(1, 0, DontPreferBlanking, AllowExposures);
}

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

} // namespace x11_session

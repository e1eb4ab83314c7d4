// x11_session.h: what the dialog's x11 tests share: started `vortel` processes with a private
// settings store, and the test's own connection to the server (the "other programs" and the
// inspector: windows by caption, geometry, properties, pixels, XTest input).
// Include after <gtest/gtest.h>: Xlib defines macros (Bool, None, Status) that clash with it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace x11_session {

using Clock = std::chrono::steady_clock;
constexpr auto Patience = std::chrono::seconds(20);

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `done` until it holds or `Patience` has passed.
inline bool WaitFor(const std::function<bool()>& done,
    std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto end = Clock::now() + Patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

// A private settings store holding a draw speed.
class ConfigHome {
public:
    explicit ConfigHome(int speed = 1)
    {
        char pattern[] = "/tmp/vortel-x11-XXXXXX";
        m_path = mkdtemp(pattern);
        std::filesystem::create_directories(m_path + "/vortel");
        SetStoredText(std::to_string(speed));
    }
    // Writes the store with "Speed" = text (as another program might).
    void SetStoredText(const std::string& text) const
    {
        std::ofstream file(RegistryPath());
        file << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
                "\"Speed\"=\""
             << text << "\"\n";
    }
    ~ConfigHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string RegistryPath() const { return m_path + "/vortel/registry.reg"; }
    // The stored "Speed" text ("" when there is none).
    std::string StoredSpeed() const
    {
        std::ifstream file(RegistryPath());
        std::string line;
        const std::string key = "\"Speed\"=\"";
        while (std::getline(file, line)) {
            if (line.rfind(key, 0) == 0) {
                const std::string rest = line.substr(key.size());
                return rest.substr(0, rest.find('"'));
            }
        }
        return "";
    }

private:
    std::string m_path;
};

// One started `vortel` process.
class Vortel {
public:
    Vortel(const std::string& config, const std::string& argument)
    {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            // What the test's starter ignored (SIGINT in a background job) would stay so.
            for (int signal : { SIGTERM, SIGINT, SIGHUP })
                std::signal(signal, SIG_DFL);
            execl(VORTEL_EXE, VORTEL_EXE, argument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Vortel() { Kill(); }
    Vortel(const Vortel&) = delete;
    Vortel& operator=(const Vortel&) = delete;
    pid_t Pid() const { return m_pid; }
    void Kill()
    {
        if (m_pid > 0 && !Ended()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_status = 0;
        }
    }
    bool Ended()
    {
        if (m_status)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return m_status.has_value();
    }
    bool WaitEnded()
    {
        return WaitFor([this] { return Ended(); });
    }
    bool EndedCleanly() const
    {
        return m_status && WIFEXITED(*m_status) && WEXITSTATUS(*m_status) == 0;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0; // root coordinates
};

class Server {
public:
    Server()
    {
        XSetErrorHandler(IgnoreXError);
        for (int attempt = 0; attempt < 20 && !m_display; ++attempt) {
            if (attempt)
                Pause(50);
            m_display = XOpenDisplay(nullptr);
        }
    }
    ~Server()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Display* D() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }
    int Width() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }
    int Height() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }
    Atom A(const char* name) const { return XInternAtom(m_display, name, False); }

    std::string Caption(Window w) const
    {
        std::string caption;
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            caption = name;
            XFree(name);
        }
        return caption;
    }

    std::vector<Window> Children(Window w) const
    {
        std::vector<Window> out;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, w, &root, &parent, &children, &count)) {
            out.assign(children, children + count);
            if (children)
                XFree(children);
        }
        return out;
    }

    std::vector<Window> FindByCaption(const std::string& caption) const
    {
        std::vector<Window> found;
        std::vector<Window> pending { Root() };
        while (!pending.empty()) {
            const Window w = pending.back();
            pending.pop_back();
            for (Window child : Children(w)) {
                if (Caption(child) == caption)
                    found.push_back(child);
                pending.push_back(child);
            }
        }
        return found;
    }

    bool Viewable(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }

    Window Viewable(const std::string& caption) const
    {
        for (Window w : FindByCaption(caption)) {
            if (Viewable(w))
                return w;
        }
        return 0;
    }

    Window WaitViewable(const std::string& caption) const
    {
        Window w = 0;
        WaitFor([&] { return (w = Viewable(caption)) != 0; });
        return w;
    }

    Geometry RootGeometry(Window w) const
    {
        Geometry g;
        XWindowAttributes a {};
        if (!XGetWindowAttributes(m_display, w, &a))
            return g;
        Window child = 0;
        XTranslateCoordinates(m_display, w, Root(), 0, 0, &g.x, &g.y, &child);
        g.width = a.width;
        g.height = a.height;
        return g;
    }

    // The top-level window at the top of the stacking order that is viewable.
    Window TopWindow() const
    {
        const std::vector<Window> children = Children(Root());
        for (size_t i = children.size(); i-- > 0;) {
            if (Viewable(children[i]))
                return children[i];
        }
        return 0;
    }

    // A managed-style window of "another program": mapped, with a caption, taking the
    // pointer's presses (read them with Presses).
    Window MakeWindow(
        int x, int y, int w, int h, const std::string& caption, unsigned long pixel = 0x808080)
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

    // Button presses that reached `w` since the last call.
    int Presses(Window w)
    {
        XSync(m_display, False);
        int count = 0;
        XEvent event;
        while (XCheckTypedWindowEvent(m_display, w, ButtonPress, &event))
            ++count;
        return count;
    }

    void MovePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    void Click(int x, int y, unsigned button = 1)
    {
        MovePointer(x, y);
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XSync(m_display, False);
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(m_display, button, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void Key(KeySym key, bool down)
    {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void PressKey(KeySym key)
    {
        Key(key, true);
        Key(key, false);
    }
    // key with a modifier held (XK_Alt_L ...).
    void Chord(KeySym modifier, KeySym key)
    {
        Key(modifier, true);
        PressKey(key);
        Key(modifier, false);
    }

    // A property as 32-bit items (CARDINAL, ATOM, WINDOW ...); empty when it is not set.
    std::vector<long> Longs(Window w, const char* property) const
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
    std::string Text(Window w, const char* property) const
    {
        std::string out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, w, A(property), 0, 1 << 16, False, AnyPropertyType, &type,
                &format, &count, &after, &data)
                == Success
            && data && format == 8)
            out.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return out;
    }

    // The screen's pixels of a rectangle, XRGB, row by row.
    std::vector<std::uint32_t> Grab(int x, int y, int w, int h) const
    {
        std::vector<std::uint32_t> pixels(size_t(w) * size_t(h));
        XImage* image
            = XGetImage(m_display, Root(), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image)
            return {};
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i)
                pixels[size_t(j) * size_t(w) + size_t(i)]
                    = std::uint32_t(XGetPixel(image, i, j)) & 0xFFFFFF;
        }
        XDestroyImage(image);
        return pixels;
    }
    std::uint32_t Pixel(int x, int y) const
    {
        const std::vector<std::uint32_t> p = Grab(x, y, 1, 1);
        return p.empty() ? 0xFFFFFFFFu : p[0];
    }

private:
    Display* m_display = nullptr;
};

} // namespace x11_session

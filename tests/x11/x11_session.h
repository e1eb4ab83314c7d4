// x11_session.h: what the x11 tests share (x11_session.cpp: waits and processes;
// x11_session_server.cpp: the connection).
//   - Waits: polling for a condition with a patience a slow, loaded machine needs.
//   - Processes: a started child (its end, its status), `vortel` with a private settings
//     store, and the exec of a word list.
//   - The test's own connection to a server: the "other programs" and the inspector
//     (windows by caption and class, geometry, properties, pixels, the server's screen
//     saver, XTest input).
// Include after <gtest/gtest.h> and after the program's own headers: Xlib defines macros
// (Bool, None, Status, ShiftMask) that clash with their names.
#pragma once

#include "support/settings_file.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace x11_session {

// The settings file as another program writes it (shared with the benchmarks).
using vortel_test::NewSettingsFolder;
using vortel_test::StorePath;
using vortel_test::StoreText;
using vortel_test::WriteStore;

// ---- Waits ------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;
// How long a wait for what should come lasts: "at once" can take seconds on a loaded machine.
constexpr Clock::duration Patience = std::chrono::seconds(20);

// A fixed sleep: for spacing input as a hand would, never as the ground of an assertion.
void Pause(int ms);

// Polls `done` every `step` until it holds or `patience` has passed; its last answer.
bool WaitFor(const std::function<bool()>& done, Clock::duration patience = Patience,
    std::chrono::milliseconds step = std::chrono::milliseconds(5));

// ---- Processes ----------------------------------------------------------------------------

// Replaces this (forked) process with `words`, the first looked up on PATH unless it is a
// path; ends it with status 127 when that fails.
[[noreturn]] void Exec(const std::vector<std::string>& words);

// Sends this (forked) process's standard output and error to /dev/null.
void DropOutput();

// Runs a command to its end with its output dropped; true when it exited with 0.
bool Command(const std::vector<std::string>& words);

// The process state letter from /proc (R, S, Z ...); 0 once the process is gone.
char ProcessState(pid_t pid);

// The text of a file ("" when it cannot be read).
std::string FileText(const std::string& path);

// A started child process; killed (SIGKILL) and reaped when it is let go.
class Child {
public:
    Child() = default;
    // Forks; the child runs `inChild`, which ends it (an exec); it _exits 127 if it returns.
    explicit Child(const std::function<void()>& inChild) { Start(inChild); }
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    // True once the process has ended (its status is then kept).
    bool Ended();
    bool WaitEnded(Clock::duration patience = Patience);
    // Kills it if it still runs and keeps its status.
    void Kill();
    std::optional<int> ExitCode() const;
    std::optional<int> KilledBy() const;
    // Ended by returning 0 from main, not by a signal.
    bool EndedCleanly() const { return ExitCode() == 0; }

protected:
    void Start(const std::function<void()>& inChild);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A started child with its standard input and output on pipes; its output is read line
// by line.
class PipedChild : public Child {
public:
    // Forks; the child runs `inChild` with the pipes as its standard input and output.
    explicit PipedChild(const std::function<void()>& inChild);
    ~PipedChild();
    // Writes `line` and a newline to its input.
    bool Send(const std::string& line);
    // Closes its input: a child that reads it sees its end.
    void CloseInput();
    // The next line of its output, waited for up to `patience`; none at the end of the output
    // or of the patience.
    std::optional<std::string> NextLine(Clock::duration patience = Patience);

private:
    int m_in = -1;
    int m_out = -1;
    std::string m_pending; // read, not yet taken
};

// A private settings folder (XDG_CONFIG_HOME) whose store holds a draw speed (by default
// the slowest, so the animation leaves the lower screen alone for a long while).
class ConfigHome {
public:
    explicit ConfigHome(int speed = 1);
    ~ConfigHome();
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    const std::string& Path() const { return m_path; }
    std::string RegistryPath() const { return StorePath(m_path); }
    // Writes the store as another program might (see StoreText).
    void SetStoredText(const std::string& speed, const std::string& desktopLines = "") const;
    std::string Contents() const { return FileText(RegistryPath()); }
    // The stored "Speed" text ("" when there is none).
    std::string StoredSpeed() const;

private:
    std::string m_path;
};

struct VortelOptions {
    std::string display {}; // empty: the test's DISPLAY
    std::vector<int> ignoredSignals {}; // as if inherited as ignored from its starter
    std::map<std::string, std::string> env {}; // more environment
    bool keepStderr = false; // its standard error to a file, for Stderr()
    uid_t user = 0; // runs as this user and group id (0: as the test does)
};

// One started `vortel` process. It never inherits XSCREENSAVER_WINDOW (unless `env` sets it)
// and dumps no core.
class Vortel : public Child {
public:
    using Options = VortelOptions;
    Vortel(const std::string& config, const std::string& argument, const Options& options = {})
        : Vortel(config, std::vector<std::string> { argument }, options)
    {
    }
    Vortel(const std::string& config, const std::vector<std::string>& arguments,
        const Options& options = {});
    ~Vortel();
    // What it wrote on its standard error (with keepStderr).
    std::string Stderr() const { return FileText(m_stderrPath); }

private:
    std::string m_stderrPath;
};

// ---- The test's connection -------------------------------------------------------------------

// Windows come and go while the inspector walks the tree (the server's own saver window
// among them): an error for a window that has just gone is no failure of a test.
int IgnoreXError(Display*, XErrorEvent*);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0; // root coordinates
};

class Server {
public:
    // Connects to `name` (DISPLAY when null), trying for some seconds: a loaded server can
    // refuse a new connection for a moment. Sets IgnoreXError as the error handler.
    explicit Server(const char* name = nullptr);
    // Gives the server's own saver back the settings it had, if this connection changed them.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Display* D() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }
    int Width() const { return DisplayWidth(m_display, DefaultScreen(m_display)); }
    int Height() const { return DisplayHeight(m_display, DefaultScreen(m_display)); }
    Atom A(const char* name) const { return XInternAtom(m_display, name, False); }

    // ---- Windows
    std::string Caption(Window w) const;
    std::string ClassName(Window w) const; // the class hint's class
    std::vector<Window> Children(Window w) const; // bottom to top
    Window Parent(Window w) const; // 0 when it is gone
    // Every window under the root for which `match` holds.
    std::vector<Window> Find(const std::function<bool(Window)>& match) const;
    std::vector<Window> FindByCaption(const std::string& caption) const;
    // Windows of the program: every one carries its class hint.
    std::vector<Window> OurWindows() const;
    int CountTopLevel(const std::string& caption) const;
    bool Viewable(Window w) const;
    // A viewable window with this caption, or 0.
    Window Viewable(const std::string& caption) const;
    Window WaitViewable(const std::string& caption) const;
    // True once no window with this caption is viewable.
    bool WaitGone(const std::string& caption) const;
    bool Attributes(Window w, XWindowAttributes* a) const;
    bool OverrideRedirect(Window w) const;
    Geometry RootGeometry(Window w) const;
    // The viewable top-level window at the top of the stacking order, or 0.
    Window TopWindow() const;
    // The window with the keyboard focus.
    Window Focus() const;

    // ---- Properties and hints
    // A property as 32-bit items (CARDINAL, ATOM, WINDOW ...); empty when it is not set.
    std::vector<long> Longs(Window w, const char* property) const;
    Window TransientFor(Window w) const; // 0 when there is none
    XSizeHints NormalHints(Window w) const;
    std::vector<Atom> Protocols(Window w) const;
    std::string ClientMachine(Window w) const;

    // ---- Windows of "other programs"
    // Mapped, raised, with a caption and position hints, taking the pointer's presses (read
    // them with Presses).
    Window MakeWindow(
        int x, int y, int w, int h, const std::string& caption, unsigned long pixel = 0x808080);
    // Mapped, raised, override-redirect, filled with `pixel(x, y)`.
    Window MakePatternWindow(int x, int y, int w, int h, const std::string& caption,
        const std::function<std::uint32_t(int, int)>& pixel);
    void Paint(
        Window w, int width, int height, const std::function<std::uint32_t(int, int)>& pixel);
    // Button presses that reached `w` since the last call.
    int Presses(Window w);

    // ---- The root's wallpaper, as desktops and wallpaper tools name it
    // A pixmap of this connection filled with `pixel(x, y)`, of `depth` (24: the screen's).
    Pixmap MakePixmap(
        int width, int height, const std::function<std::uint32_t(int, int)>& pixel, int depth = 24);
    // Sets a property of the root: `items` as 32-bit items of `type`, or as bytes (format 8).
    void SetRootProperty(
        const char* property, Atom type, int format, const std::vector<long>& items);
    // Takes the wallpaper properties (_XROOTPMAP_ID, ESETROOT_PMAP_ID) and the background
    // off the root; with `freeRetained`, the resources that the tool which set them kept past
    // its end go too (a tool such as feh keeps its pixmap so).
    void ClearWallpaper(bool freeRetained = false);

    // ---- Pixels, XRGB, row by row; empty when they cannot be read
    std::vector<std::uint32_t> Pixels(Window w, int x, int y, int width, int height) const;
    std::vector<std::uint32_t> Grab(int x, int y, int width, int height) const; // the screen's
    std::uint32_t Pixel(int x, int y) const; // 0xFFFFFFFF when it cannot be read
    // Waits until the screen's rectangle has changed `times` times: the sign that what
    // draws there runs (and so has read what was sent to it before).
    bool WaitChanges(int x, int y, int width, int height, int times = 3) const;

    // ---- Grabs, as another program takes them
    // Grabs pointer and keyboard on `w` (the root by default); both or neither.
    bool GrabBoth(Window w = 0);
    void UngrabBoth();
    // True when neither grab is free: someone else holds both.
    bool BothHeldElsewhere();

    // ---- The server's own screen saver
    // It starts after one idle second from now on.
    void ServerSaverAfterOneSecond();
    // It starts after `seconds` idle seconds from now on (as `xset s N` sets it).
    void ServerSaverAfter(int seconds);
    // The timeout the server's saver has now, in seconds.
    int ServerSaverTimeout() const;
    void ServerSaverOff();
    bool ServerSaverOn() const;

    // ---- XTest input
    void MovePointer(int x, int y);
    void Click(int x, int y, unsigned button = 1); // moves there first
    void ClickHere(unsigned button = 1);
    void Button(unsigned button, bool down);
    void Key(KeySym key, bool down);
    void PressKey(KeySym key);
    // key with a modifier held (XK_Alt_L ...).
    void Chord(KeySym modifier, KeySym key);

private:
    void SetServerSaver(int timeout, int interval, int blanking, int exposures);

    Display* m_display = nullptr;
    struct SaverSettings {
        int timeout, interval, blanking, exposures;
    };
    std::optional<SaverSettings> m_foundSaver; // kept when this connection changes it
};

// ---- An X server of the test's own ---------------------------------------------------------

// Xvfb on a free display (its extra words: options such as "-extension NAME"), optionally
// with a window manager (openbox). Stopped when let go.
class OwnServer {
public:
    explicit OwnServer(const std::vector<std::string>& extra = {});
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    // ":N", empty when it did not start.
    const std::string& Name() const { return m_name; }
    void Kill() { m_xvfb.reset(); }
    // Starts openbox on this server (`server` is a connection to it); true once it manages
    // the screen.
    bool StartWindowManager(const Server& server);
    void StopWindowManager();
    // Whether the window manager has put `w` into a frame of its own.
    static bool Framed(const Server& server, Window w);

private:
    std::unique_ptr<Child> m_xvfb;
    std::unique_ptr<Child> m_wm;
    std::string m_name;
};

} // namespace x11_session

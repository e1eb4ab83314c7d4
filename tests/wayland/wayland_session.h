// wayland_session.h: what the wayland tests share: a headless sway of their own per test,
// run as an unprivileged user (sway refuses root), with our desktop client showing
// DesktopPixel on every output and our virtual pointer and keyboard present from the start;
// the processes started in it (vortel, grim, wtype) run as that user too. Waits and child processes
// are the x11 tests' own.
#pragma once

#include "x11/x11_session.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wayland_session {

using x11_session::Child;
using x11_session::Pause;
using x11_session::WaitFor;

// A screenshot (grim) of every output, laid out as the compositor lays them. XRGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// An output: its place (logical), its mode (pixels) and its scale. The tests' pictures are
// in the screen's pixels (the mode's, at one scale for all outputs).
struct OutputSpec {
    int x = 0, y = 0, width = 640, height = 480;
    int scale = 1;
};

// The compositor a session runs: sway, or labwc where the test asks for it.
enum class Compositor { Sway, Labwc };

class Session {
public:
    // The compositor draws the pointer into screenshots; unless `showPointer`, it hides the
    // pointer a moment after it last moved, so that screenshots show what clients draw.
    // With `removable` outputs (of any size and place), RemoveOutput can
    // take them away: sway 1.10 unplugs a headless output itself; before it, headless outputs
    // cannot go, so the compositor runs nested, its outputs windows of a headless one below it.
    // Under labwc (which has no output settings and no commands), the one output is the
    // headless backend's own size, and Command and WindowTree fail.
    // `config`: lines of the compositor's configuration on top of the tests' own (sway).
    explicit Session(std::vector<OutputSpec> outputs = { OutputSpec {} }, int speed = 1,
        bool showPointer = false, bool removable = false, Compositor compositor = Compositor::Sway,
        const std::string& config = "");
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The compositor runs and the desktop client shows its picture.
    bool Up() const { return m_up; }
    // What the compositor said, for a failure's message.
    std::string Log() const;
    const std::vector<OutputSpec>& Outputs() const { return m_outputs; }
    const std::string& RuntimeDir() const { return m_runtime; }
    // The settings store vortel reads and writes.
    std::string RegistryPath() const { return m_home + "/.config/vortel/registry.reg"; }

    // Starts `words` (the first looked up on PATH unless it is a path) in the session, as its
    // user; its standard output and error go to `log` when given, else nowhere.
    std::unique_ptr<Child> Start(const std::vector<std::string>& words,
        const std::map<std::string, std::string>& env = {}, const std::string& log = "") const;
    // Runs `words` to their end: true when they exited with status 0.
    bool Run(const std::vector<std::string>& words) const;
    // The program's copy, started with `arguments`; its stderr goes to VortelErrors().
    std::unique_ptr<Child> StartVortel(const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& env = {}) const;
    std::string VortelErrors() const;
    // Runs `body` in a child process in the session, as its user, with VORTEL_BACKEND=wayland
    // and pipes as its standard input and output: a client of the test's own over the
    // program's layers. The child ends with the status `body` returns.
    std::unique_ptr<x11_session::PipedChild> StartClient(const std::function<int()>& body) const;
    // The program's copy, as a command line would name it; how many of it run now.
    const std::string& VortelPath() const { return m_vortel; }
    // The rival client of the tests' own (tests/tools/wayland_rival.cpp), to Start or Run.
    const std::string& RivalPath() const { return m_rival; }
    // The user's home: the compositor's bound commands run there.
    const std::string& Home() const { return m_home; }
    int VortelsRunning() const;

    // From now on the program connects through a proxy that hides these globals of the
    // compositor (wayland_proxy.h); true once it listens.
    bool HideGlobals(const std::vector<std::string>& interfaces);
    // The compositor's name of the output of this index (HEADLESS-1, or WL-1 nested).
    std::string OutputName(size_t index) const;
    // Takes the output of this index away (removable outputs only); true when done.
    bool RemoveOutput(size_t index) const;

    std::optional<Picture> Screenshot() const;
    // The compositor's window tree (swaymsg -t get_tree, JSON); empty when it cannot say.
    std::string WindowTree() const;
    // Runs a command of the compositor's (swaymsg); true when it succeeded.
    bool Command(const std::vector<std::string>& words) const;
    // Moves of our virtual pointer, or a click of its left button; keys typed by wtype.
    bool MovePointer(int moves) const;
    bool PointerTo(int x, int y) const; // on the first output
    bool Click() const;
    bool Press() const; // the left button down
    bool Release() const; // and up
    // A plain window of another program's, titled `title` (the input client's).
    bool OpenWindow(const std::string& title) const;
    bool TypeKey(const std::string& key) const;
    bool TypeText(const std::string& text) const;
    bool HoldKey(const std::string& key, int ms) const; // pressed, held, released
    bool TypeChord(const std::string& modifier, const std::string& key) const; // "alt", "t"
    // Typed on the keyboard that was there from the start (wtype makes a new one each
    // time): lower-case letters, digits and '\n' (Return); a chord of Super and a letter.
    bool TypeSteadily(const std::string& text) const;
    bool SuperChord(char letter) const;

private:
    std::vector<OutputSpec> m_outputs;
    std::string m_home; // the user's home, holding the runtime folder, configs and copies
    std::string m_runtime; // XDG_RUNTIME_DIR
    std::string m_display; // WAYLAND_DISPLAY
    std::string m_vortel; // the program's copy the user can run
    std::string m_rival; // the rival client's copy
    std::string m_vortelDisplay; // WAYLAND_DISPLAY of the program, when not m_display
    std::unique_ptr<Child> m_sway;
    std::unique_ptr<Child> m_outerSway; // the headless one under a nested m_sway
    std::unique_ptr<x11_session::PipedChild> m_proxy;
    std::unique_ptr<x11_session::PipedChild> m_desktop;
    std::unique_ptr<x11_session::PipedChild> m_input; // the virtual pointer and keyboard
    bool Input(const std::string& command) const;
    // swaymsg's output (of the compositor the clients use, or the one under it); "\1failed"
    // when it failed.
    std::string Swaymsg(const std::vector<std::string>& words, bool outer = false) const;
    bool m_up = false;
    bool m_labwc = false; // m_sway is labwc
    bool m_unplugs = false; // RemoveOutput unplugs a headless output (sway 1.10 on)
};

// Whether the window titled `title` has the focus in a window tree (Session::WindowTree).
bool Focused(const std::string& tree, const std::string& title);
// Whether the compositor marked it urgent.
bool Urgent(const std::string& tree, const std::string& title);
// Whether its own node in the tree has this member (such as "\"focused\": true").
bool NodeSays(const std::string& tree, const std::string& title, const std::string& member);

// How many pixels of the rectangle differ from the desktop picture.
size_t DifferingFromDesktop(const Picture& shot, int x, int y, int width, int height);

} // namespace wayland_session

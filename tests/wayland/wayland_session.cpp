// wayland_session.cpp: the wayland tests' compositor, desktop and helpers (see
// wayland_session.h).
// clang-format off
#include <gtest/gtest.h>

#include "wayland/wayland_session.h"
// clang-format on

#include "wayland/desktop_pattern.h"
#include "wayland/wayland_proxy.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace wayland_session {
namespace {

// Builds a private Wayland desktop in a temporary folder and drives it for one test. The session
// constructor writes the configuration, starts sway (inside a second sway when outputs must be
// removable), then a client that paints the desktop and one that injects pointer input, and counts
// as up only when a screenshot matches the painted pattern. Processes are forked and pass through
// EnterSession, which drops root and replaces the environment, before they run their program.
// Later calls talk to them by pipe, by short-lived tools such as grim, wtype and swaymsg, or by
// files in the home folder. The destructor ends clients before compositors and deletes the folder
// last.
constexpr uid_t Nobody = 65534;

// Who the session runs as: the unprivileged user when the tests run as root.
bool AsNobody() { return geteuid() == 0; }

// In a forked child: becomes the session's user, with the session's environment only.
void EnterSession(const std::string& home, const std::string& runtime, const std::string& display,
    const std::map<std::string, std::string>& env)
{
    if (AsNobody()) {
        // The user id goes last: once it is given up, the process may no longer change its groups.
        // A failure ends the child, so that nothing of the session runs as root by accident.
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
            _exit(126);
    }
    // Nothing of the test's own desktop: no X display, no other compositor, no choice.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "VORTEL_BACKEND", "XAUTHORITY",
             "XSCREENSAVER_WINDOW", "SWAYSOCK", "I3SOCK" })
        unsetenv(name);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // Empty for the first compositor started, which has no other to connect to.
    if (!display.empty())
        setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    // Applied last, so that a caller's values win over both the removals and the display set
    // above. StartVortel relies on this to send the program to the proxy, and a test to ask for a
    // backend by name.
    for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    // An ignored signal stays ignored across exec, so a test runner started with SIGINT or SIGHUP
    // ignored would otherwise pass that on to the program under test.
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        std::signal(signal, SIG_DFL);
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    (void)!chdir(home.c_str());
}

void Own(const std::string& path)
{
    if (AsNobody())
        (void)!chown(path.c_str(), Nobody, Nobody);
}

// A compositor's socket in the runtime folder, once it is there (not `other`'s).
std::string FindSocket(const std::string& runtime, const std::string& other = "")
{
    // With an error code the iterator does not throw: a folder that cannot be read gives an empty
    // name, which callers waiting for the socket take as not there yet.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
        const std::string name = entry.path().filename().string();
        // The dot test passes over the lock file beside a socket (wayland-1.lock next to
        // wayland-1). The proxy's socket has another prefix and is never taken for a compositor's.
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos && name != other
            && entry.is_socket())
            return name;
    }
    return {};
}

// Reads a binary PPM (P6, 8 bits a channel), as grim writes it.
std::optional<Picture> ReadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    // The size limit comes before the allocation below, so a damaged header cannot ask for a huge
    // buffer.
    if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255
        || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general would swallow a first pixel whose value happens to be that of a space or newline.
    in.get();
    std::vector<unsigned char> bytes(size_t(width) * height * 3);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return std::nullopt;
    Picture picture { width, height, std::vector<std::uint32_t>(size_t(width) * height) };
    // Packs red, green and blue as 0xRRGGBB with the top byte zero: the bytes 0, 0, 128 become
    // 0x000080.
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = std::uint32_t(bytes[3 * i]) << 16 | std::uint32_t(bytes[3 * i + 1]) << 8
            | bytes[3 * i + 2];
    return picture;
}

} // namespace

// Whether this sway can unplug a headless output itself (`output HEADLESS-N unplug`, from
// 1.10 on); older ones run nested for outputs that go.
static bool SwayUnplugsOutputs()
{
    FILE* version = popen("sway --version 2>/dev/null", "r");
    if (!version)
        return false;
    int major = 0, minor = 0;
    const bool read = std::fscanf(version, "sway version %d.%d", &major, &minor) == 2;
    pclose(version);
    return read && (major > 1 || (major == 1 && minor >= 10));
}

Session::Session(std::vector<OutputSpec> outputs, int speed, bool showPointer, bool removable,
    Compositor compositor, const std::string& config)
    : m_outputs(std::move(outputs))
    , m_labwc(compositor == Compositor::Labwc)
{
    // Outputs that can go: unplugged by the compositor itself where it can, else windows of
    // a headless compositor under a nested one.
    m_unplugs = removable && SwayUnplugsOutputs();
    const bool nested = removable && !m_unplugs;
    char pattern[] = "/tmp/vortel-wayland-XXXXXX";
    m_home = mkdtemp(pattern);
    m_runtime = m_home + "/run";
    std::filesystem::create_directories(m_runtime);
    std::filesystem::create_directories(m_home + "/.config/vortel");
    std::filesystem::permissions(m_home, std::filesystem::perms(0755));
    std::filesystem::permissions(m_runtime, std::filesystem::perms(0700));
    // Copies of the program and of our clients the unprivileged user can run wherever the
    // build is.
    m_vortel = m_home + "/vortel";
    const std::string desktopClient = m_home + "/vortel-test-desktop";
    const std::string inputClient = m_home + "/vortel-test-input";
    m_rival = m_home + "/vortel-test-rival";
    for (const auto& [from, to] : { std::pair<std::string, std::string> { VORTEL_EXE, m_vortel },
             { VORTEL_TEST_DESKTOP_EXE, desktopClient }, { VORTEL_TEST_INPUT_EXE, inputClient },
             { VORTEL_TEST_RIVAL_EXE, m_rival } }) {
        std::filesystem::copy_file(from, to);
        std::filesystem::permissions(to, std::filesystem::perms(0755));
    }
    std::ofstream(RegistryPath()) << x11_session::StoreText(std::to_string(speed));
    std::string swayConfig = "xwayland disable\n" + config;
    if (!showPointer)
        swayConfig += "seat * hide_cursor 100\n";
    // A window that asks to come forward with a token (xdg-activation) gets the focus.
    swayConfig += "focus_on_window_activation focus\n";
    // Nested, the outputs are WL-1, WL-2 ...: windows of the headless compositor below, which
    // floats them, so that each keeps its output's size when another goes.
    const std::string outputName = nested ? "WL-" : "HEADLESS-";
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        const OutputSpec& o = m_outputs[i];
        swayConfig += "output " + outputName + std::to_string(i + 1) + " mode "
            + std::to_string(o.width) + "x" + std::to_string(o.height) + " position "
            + std::to_string(o.x) + " " + std::to_string(o.y) + " scale " + std::to_string(o.scale)
            + "\n";
    }
    std::ofstream(m_home + "/sway.config") << swayConfig;
    if (nested)
        std::ofstream(m_home + "/outer.config")
            << "xwayland disable\ndefault_border none\ndefault_floating_border none\n"
               "for_window [app_id=\"wlroots\"] floating enable, border none\n";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home))
        Own(entry.path().string());
    Own(m_home);

    const std::map<std::string, std::string> headless { { "WLR_BACKENDS", "headless" },
        { "WLR_RENDERER", "pixman" }, { "WLR_LIBINPUT_NO_DEVICES", "1" },
        { "WLR_HEADLESS_OUTPUTS", std::to_string(nested ? 1 : m_outputs.size()) } };
    std::string outerDisplay;
    if (nested) {
        m_outerSway = Start(
            { "sway", "--config", m_home + "/outer.config" }, headless, m_home + "/outer.log");
        if (!WaitFor([&] { return m_outerSway->Ended() || !FindSocket(m_runtime).empty(); })
            || m_outerSway->Ended())
            return;
        outerDisplay = FindSocket(m_runtime);
        m_display = outerDisplay; // what the nested one starts in
    }
    if (m_labwc) {
        // labwc, headless: its defaults (no configuration), one output of the backend's
        // own size, read from the first screenshot.
        std::filesystem::create_directories(m_home + "/labwc");
        Own(m_home + "/labwc");
        m_sway = Start({ "labwc", "-C", m_home + "/labwc" }, headless, m_home + "/sway.log");
    } else {
        m_sway = Start({ "sway", "--config", m_home + "/sway.config" },
            nested ? std::map<std::string, std::string> { { "WLR_BACKENDS", "wayland" },
                { "WLR_RENDERER", "pixman" }, { "WLR_LIBINPUT_NO_DEVICES", "1" },
                { "WLR_WL_OUTPUTS", std::to_string(m_outputs.size()) } }
                   : headless,
            m_home + "/sway.log");
    }
    if (!WaitFor([&] { return m_sway->Ended() || !FindSocket(m_runtime, outerDisplay).empty(); })
        || m_sway->Ended())
        return;
    m_display = FindSocket(m_runtime, outerDisplay);
    const std::string home = m_home, runtime = m_runtime, display = m_display;
    m_desktop = std::make_unique<x11_session::PipedChild>([&] {
        EnterSession(home, runtime, display, {});
        x11_session::Exec({ desktopClient });
    });
    const std::optional<std::string> line = m_desktop->NextLine();
    m_input = std::make_unique<x11_session::PipedChild>([&] {
        EnterSession(home, runtime, display, {});
        x11_session::Exec({ inputClient });
    });
    const std::optional<std::string> inputLine = m_input->NextLine();
    m_up = line && *line == "ready" && inputLine && *inputLine == "ready";
    if (m_labwc) {
        std::optional<Picture> first;
        m_up = m_up && WaitFor([&] { return (first = Screenshot()).has_value(); });
        if (first)
            m_outputs = { OutputSpec { 0, 0, first->width, first->height } };
    }
    // The outputs show it once the compositor has drawn a frame after it: a screenshot
    // tells (where the pointer shows, but for the pointer's few pixels).
    const size_t pointerPixels = showPointer || m_labwc ? 32 * 32 : 0;
    m_up = m_up && WaitFor([&] {
        const std::optional<Picture> shot = Screenshot();
        if (!shot)
            return false;
        for (const OutputSpec& o : m_outputs)
            if (DifferingFromDesktop(*shot, o.x, o.y, o.width, o.height) > pointerPixels)
                return false;
        return true;
    });
}

// Clients go before their compositor, and the nested compositor before the outer one it is a
// client of. Each sway gets SIGTERM and up to five seconds to leave before its object is dropped.
// The folder goes last, since the processes keep their sockets and logs in it.
Session::~Session()
{
    m_input.reset();
    m_desktop.reset();
    if (m_sway && m_sway->Started() && !m_sway->Ended()) {
        kill(m_sway->Pid(), SIGTERM);
        m_sway->WaitEnded(std::chrono::seconds(5));
    }
    m_sway.reset();
    if (m_outerSway && m_outerSway->Started() && !m_outerSway->Ended()) {
        kill(m_outerSway->Pid(), SIGTERM);
        m_outerSway->WaitEnded(std::chrono::seconds(5));
    }
    m_outerSway.reset();
    m_proxy.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
}

std::string Session::Log() const { return x11_session::FileText(m_home + "/sway.log"); }

std::unique_ptr<Child> Session::Start(const std::vector<std::string>& words,
    const std::map<std::string, std::string>& env, const std::string& log) const
{
    const std::string home = m_home, runtime = m_runtime, display = m_display;
    return std::make_unique<Child>([&] {
        // Opened while the child still has the test's rights. The file is emptied at every start,
        // so a log that several starts share, such as vortel.err, tells only of the latest one.
        const int out = log.empty() ? open("/dev/null", O_WRONLY)
                                    : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, 1);
        dup2(out, 2);
        // As root the new file would belong to root, so it is handed to the session's user while
        // the child still may do that.
        if (!log.empty())
            (void)!fchown(out, AsNobody() ? Nobody : geteuid(), AsNobody() ? Nobody : getegid());
        EnterSession(home, runtime, display, env);
        x11_session::Exec(words);
    });
}

bool Session::Run(const std::vector<std::string>& words) const
{
    std::unique_ptr<Child> child = Start(words);
    return child->WaitEnded() && child->EndedCleanly();
}

std::unique_ptr<Child> Session::StartVortel(
    const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env) const
{
    std::vector<std::string> words { m_vortel };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> all = env;
    // emplace leaves an existing entry alone, so a display the caller names wins over the proxy's.
    if (!m_vortelDisplay.empty())
        all.emplace("WAYLAND_DISPLAY", m_vortelDisplay);
    return Start(words, all, m_home + "/vortel.err");
}

// Only StartVortel goes through the proxy. grim, wtype and the helper clients keep the direct
// connection, so screenshots still work when the program is denied screencopy. The proxy says
// "ready" only once it listens, so a start right after this call finds its socket.
bool Session::HideGlobals(const std::vector<std::string>& interfaces)
{
    const std::string home = m_home, runtime = m_runtime, display = m_display;
    const std::string name = "vortel-proxy";
    m_proxy = std::make_unique<x11_session::PipedChild>([&] {
        EnterSession(home, runtime, display, {});
        RunHidingProxy(runtime + "/" + name, runtime + "/" + display, interfaces);
    });
    const std::optional<std::string> line = m_proxy->NextLine();
    if (!line || *line != "ready")
        return false;
    m_vortelDisplay = name;
    return true;
}

std::string Session::OutputName(size_t index) const
{
    return (m_outerSway ? "WL-" : "HEADLESS-") + std::to_string(index + 1);
}

bool Session::RemoveOutput(size_t index) const
{
    if (m_unplugs)
        return Swaymsg({ "output", "HEADLESS-" + std::to_string(index + 1), "unplug" })
            != "\1failed";
    // The nested compositor's output goes with its window.
    return m_outerSway
        && Swaymsg({ "[title=\"wlroots - WL-" + std::to_string(index + 1) + "\"]", "kill" }, true)
        != "\1failed";
}

int Session::VortelsRunning() const
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::error_code ignored;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ignored);
        // A process that has ended but is not reaped yet has no exe: it runs no more. The
        // saver makes itself undumpable, so a user other than root cannot read its exe: its
        // command line (empty once it has ended) names it then.
        const std::string command
            = ignored ? x11_session::FileText((entry.path() / "cmdline").string()) : std::string();
        count += ignored ? command.c_str() == m_vortel : exe == m_vortel;
    }
    return count;
}

std::unique_ptr<x11_session::PipedChild> Session::StartClient(
    const std::function<int()>& body) const
{
    const std::string home = m_home, runtime = m_runtime, display = m_display;
    return std::make_unique<x11_session::PipedChild>([&] {
        EnterSession(home, runtime, display, { { "VORTEL_BACKEND", "wayland" } });
        // The body runs in the forked copy of the test process, without exec. _exit keeps that
        // copy from running the test program's exit handlers, but it does not flush stdio either,
        // so the body must flush what it prints.
        _exit(body());
    });
}

std::string Session::VortelErrors() const { return x11_session::FileText(m_home + "/vortel.err"); }

std::optional<Picture> Session::Screenshot() const
{
    const std::string path = m_home + "/shot.ppm";
    std::error_code ignored;
    // Without this, a grim that wrote nothing could leave an earlier picture to be read as the
    // current one.
    std::filesystem::remove(path, ignored);
    if (!Run({ "grim", "-t", "ppm", path }))
        return std::nullopt;
    return ReadPpm(path);
}

bool Session::Input(const std::string& command) const
{
    // One command, one answer: reading the "done" here keeps later answers in step with their
    // commands.
    if (!m_input || !m_input->Send(command))
        return false;
    const std::optional<std::string> answer = m_input->NextLine();
    return answer && *answer == "done";
}

bool Session::MovePointer(int moves) const { return Input("move " + std::to_string(moves)); }

bool Session::PointerTo(int x, int y) const
{
    const OutputSpec& o = m_outputs[0];
    return Input("to " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(o.width)
        + " " + std::to_string(o.height));
}

bool Session::Click() const { return Input("click"); }

bool Session::Press() const { return Input("press"); }

bool Session::Release() const { return Input("release"); }

bool Session::OpenWindow(const std::string& title) const { return Input("window " + title); }

bool Session::TypeKey(const std::string& key) const { return Run({ "wtype", "-k", key }); }

bool Session::TypeText(const std::string& text) const { return Run({ "wtype", text }); }

bool Session::HoldKey(const std::string& key, int ms) const
{
    // Press, wait, release in one wtype call, so this blocks for at least the time the key is
    // held.
    return Run({ "wtype", "-P", key, "-s", std::to_string(ms), "-p", key });
}

bool Session::TypeChord(const std::string& modifier, const std::string& key) const
{
    return Run({ "wtype", "-M", modifier, key, "-m", modifier });
}

namespace {

// The evdev code of a lower-case letter, a digit or '\n' on the default (US) keymap; 0: none.
int KeyCode(char c)
{
    static const char* const rows[] = { "1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm" };
    static const int firsts[] = { 2, 16, 30, 44 };
    if (c == '\n')
        return 28;
    for (int row = 0; row < 4; ++row)
        if (const char* at = std::strchr(rows[row], c); at && c)
            return firsts[row] + int(at - rows[row]);
    return 0;
}

} // namespace

bool Session::TypeSteadily(const std::string& text) const
{
    for (char c : text) {
        const int code = KeyCode(c);
        if (!code || !Input("key " + std::to_string(code) + " 1")
            || !Input("key " + std::to_string(code) + " 0"))
            return false;
    }
    return true;
}

bool Session::SuperChord(char letter) const
{
    const std::string code = std::to_string(KeyCode(letter));
    // Super is Mod4 (0x40) in the default keymap.
    return KeyCode(letter) && Input("key 125 1") && Input("mods 64") && Input("key " + code + " 1")
        && Input("key " + code + " 0") && Input("key 125 0") && Input("mods 0");
}

std::string Session::Swaymsg(const std::vector<std::string>& words, bool outer) const
{
    // Each compositor's socket has its process id in its name.
    const Child* sway = outer ? m_outerSway.get() : m_sway.get();
    if (!sway || m_labwc) // labwc has no such commands
        return "\1failed";
    const std::string socket = m_runtime + "/sway-ipc."
        + std::to_string(AsNobody() ? Nobody : geteuid()) + "." + std::to_string(sway->Pid())
        + ".sock";
    const std::string path = m_home + "/swaymsg.out";
    std::vector<std::string> command { "swaymsg" };
    command.insert(command.end(), words.begin(), words.end());
    std::unique_ptr<Child> child = Start(command, { { "SWAYSOCK", socket } }, path);
    if (!child->WaitEnded() || !child->EndedCleanly())
        return "\1failed";
    return x11_session::FileText(path);
}

std::string Session::WindowTree() const
{
    const std::string tree = Swaymsg({ "-t", "get_tree" });
    // An empty tree holds no window, so Focused answers false for it.
    return tree == "\1failed" ? "" : tree;
}

bool Session::Command(const std::vector<std::string>& words) const
{
    return Swaymsg(words) != "\1failed";
}

// Picture and pattern are compared at the same coordinates, those of the whole screenshot rather
// than of one output. The area is cut at the right and bottom edges: columns 480 to 799 of a
// picture 640 wide compare only 160 columns. Callers pass no negative corner.
size_t DifferingFromDesktop(const Picture& shot, int x, int y, int width, int height)
{
    size_t differing = 0;
    for (int j = y; j < y + height && j < shot.height; ++j)
        for (int i = x; i < x + width && i < shot.width; ++i)
            differing += shot.At(i, j) != DesktopPixel(i, j);
    return differing;
}

bool Focused(const std::string& tree, const std::string& title)
{
    return NodeSays(tree, title, "\"focused\": true");
}

bool Urgent(const std::string& tree, const std::string& title)
{
    return NodeSays(tree, title, "\"urgent\": true");
}

bool NodeSays(const std::string& tree, const std::string& title, const std::string& member)
{
    const size_t name = tree.find("\"name\": \"" + title + "\"");
    if (name == std::string::npos)
        return false;
    // The node's own object: back to its opening brace, then forward to its end, looking at
    // its own members only (not those of the objects inside it).
    int depth = 0;
    size_t open = name;
    while (open > 0) {
        --open;
        if (tree[open] == '}')
            ++depth;
        else if (tree[open] == '{' && depth-- == 0)
            break;
    }
    depth = 0;
    for (size_t i = open; i < tree.size(); ++i) {
        if (tree[i] == '{' || tree[i] == '[')
            ++depth;
        else if (tree[i] == '}' || tree[i] == ']') {
            if (--depth == 0)
                break;
        } else if (depth == 1 && tree.compare(i, member.size(), member) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace wayland_session

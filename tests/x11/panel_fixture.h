// panel_fixture.h: what the panel's x11 tests share: a real panel process on an X server of
// the test's own with a window manager (openbox), the places of its controls, and what the
// tests read back (the check box's tick, Apply's state, its preview and children).
// Include after <gtest/gtest.h>, the program's headers and x11_session.h.
#pragma once

#include <X11/keysym.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace panel_x11 {

using namespace x11_session;

// Places in the panel's client area (pixels at 96 DPI, as on the test's server).
struct Spot {
    int x, y;
};
constexpr Spot SettingsBtn { 263, 247 };
constexpr Spot PreviewBtn { 343, 247 };
constexpr Spot PasswordBox { 36, 277 };
constexpr Spot ChangeBtn { 263, 277 };
constexpr Spot WaitUpArrow { 118, 299 };
// Inside Wait's number, left of its text: the label's background.
constexpr Spot WaitValueBack { 71, 299 };
constexpr Spot ApplyBtn { 360, 421 };
constexpr Spot PageBackground { 200, 395 }; // between the session frame and the page's edge
// On the page's face, left of the saver frame: painted in every layout.
constexpr Spot SaverFrameAt { 12, 120 };
// The monitor's screen, where the preview runs.
constexpr Spot ScreenAt { 126, 53 };
constexpr int ScreenW = 152, ScreenH = 112;
// The face of the password check box, inside its sunken rim.
constexpr Spot PasswordFace { 32, 273 };
constexpr int FaceSize = 9;

inline std::string HashOf(const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::HashPassword(secret).value_or("");
}

// What a command printed on its standard output.
inline std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

class PanelX11 : public ::testing::Test {
public:
    // A panel process on `display` with the settings folder `config`.
    static std::unique_ptr<Child> LaunchPanel(const std::string& display, const std::string& config,
        const std::map<std::string, std::string>& env = {})
    {
        return std::make_unique<Child>([&] {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            Exec({ VORTEL_PANEL_EXE });
        });
    }
    // The panel's window on `server` once it shows and is painted (0 when it does not come).
    static Window WaitPanel(const Server& server)
    {
        const Window panel = server.WaitViewable(names::kHostCaption);
        // Painted, from top to bottom (a first present can reach the screen in parts): the
        // page's face by the saver frame and under the session frame, and the password check
        // box's face, not the black of a fresh window; and placed: where the window manager
        // put it, the same at two looks.
        if (panel) {
            Geometry last {};
            WaitFor([&] {
                const Geometry g = server.RootGeometry(panel);
                const auto lit = [&](Spot at) {
                    return (server.Pixel(g.x + at.x, g.y + at.y) & 0xFFFFFF) != 0;
                };
                int black = 0;
                for (std::uint32_t p :
                    server.Grab(g.x + PasswordFace.x, g.y + PasswordFace.y, FaceSize, FaceSize))
                    black += (p & 0xFFFFFF) == 0 ? 1 : 0;
                const bool settled = g.x == last.x && g.y == last.y;
                last = g;
                return settled && lit(SaverFrameAt) && lit(PageBackground)
                    && black < FaceSize * FaceSize;
            });
        }
        return panel;
    }

protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_own.Name().empty()) << "Xvfb did not start";
        m_server = std::make_unique<Server>(m_own.Name().c_str());
        ASSERT_NE(m_server->D(), nullptr);
        ASSERT_TRUE(m_own.StartWindowManager(*m_server)) << "openbox did not start";
    }
    void TearDown() override
    {
        // A watcher the panel started is nobody's child: its window's end ends it.
        for (Window w : m_server->FindByCaption(names::kWatcherCaption))
            XDestroyWindow(m_server->D(), w);
        XSync(m_server->D(), False);
    }

    // Starts the panel (with more environment); its window once it shows (0 when it does
    // not come).
    Window StartPanel(const std::map<std::string, std::string>& env = {})
    {
        m_panel = LaunchPanel(m_own.Name(), m_config.Path(), env);
        return WaitPanel(*m_server);
    }
    std::uint32_t Pixel(Window panel, Spot at) const
    {
        const Geometry g = m_server->RootGeometry(panel);
        return m_server->Pixel(g.x + at.x, g.y + at.y) & 0xFFFFFF;
    }
    void Click(Window panel, Spot at)
    {
        const Geometry g = m_server->RootGeometry(panel);
        m_server->Click(g.x + at.x, g.y + at.y);
    }
    // The panel's picture box on the monitor's screen (0 when there is none).
    Window PreviewBox(Window panel) const
    {
        for (Window child : m_server->Children(panel)) {
            const Geometry g = m_server->RootGeometry(child);
            const Geometry p = m_server->RootGeometry(panel);
            if (g.x - p.x == ScreenAt.x && g.y - p.y == ScreenAt.y && g.width == ScreenW
                && g.height == ScreenH)
                return child;
        }
        return 0;
    }
    // The preview's window inside the picture box, once there is exactly one.
    Window PreviewWindow(Window box) const
    {
        Window found = 0;
        WaitFor([&] {
            const std::vector<Window> inside = m_server->Children(box);
            found = inside.size() == 1 ? inside[0] : 0;
            return found != 0;
        });
        return found;
    }
    // The processes of the previews on the server (by their hidden forms).
    std::vector<pid_t> PreviewProcesses() const
    {
        std::vector<pid_t> pids;
        for (Window w : m_server->FindByCaption(names::kPreviewCaption))
            pids.push_back(PidOf(w));
        return pids;
    }
    pid_t PidOf(Window w) const
    {
        const std::vector<long> pid = m_server->Longs(w, "_NET_WM_PID");
        return pid.empty() ? 0 : pid_t(pid[0]);
    }
    // Presses the preview button and says whether a saver came; ends it when one did.
    bool PreviewStartsASaver(Window panel, Clock::duration patience)
    {
        Click(panel, PreviewBtn);
        const bool came
            = WaitFor([&] { return m_server->Viewable(names::kSaverCaption) != 0; }, patience);
        for (Window saver : m_server->FindByCaption(names::kSaverCaption))
            if (const pid_t pid = PidOf(saver))
                kill(pid, SIGTERM);
        EXPECT_TRUE(m_server->WaitGone(names::kSaverCaption));
        return came;
    }
    // Ink in the password check box's face: its tick.
    int TickPixels(Window panel) const
    {
        const Geometry g = m_server->RootGeometry(panel);
        int ink = 0;
        for (std::uint32_t p :
            m_server->Grab(g.x + PasswordFace.x, g.y + PasswordFace.y, FaceSize, FaceSize))
            ink += (p & 0xFFFFFF) == 0 ? 1 : 0;
        return ink;
    }
    // White pixels in Apply's caption: the embossing of a disabled caption.
    int ApplyHighlights(Window panel) const
    {
        const Geometry g = m_server->RootGeometry(panel);
        int white = 0;
        for (std::uint32_t p : m_server->Grab(g.x + 334, g.y + 414, 52, 15))
            white += (p & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
        return white;
    }
    std::string AutostartPath() const
    {
        return m_config.Path() + "/autostart/vortel-watch.desktop";
    }
    // Focus on the panel (openbox gives it the window clicked).
    void Focus(Window panel) { Click(panel, PageBackground); }
    bool PanelEnded() { return m_panel->WaitEnded(); }

    OwnServer m_own;
    std::unique_ptr<Server> m_server;
    // The previews run at full speed: at speed 1 a preview this small can show no change
    // for longer than a wait (while a funnel forms).
    ConfigHome m_config { 9 };
    std::unique_ptr<Child> m_panel;
};

} // namespace panel_x11

// trace_session.cpp: the headless canvas, private store and virtual clock of an engine run.
#include "trace_session.h"

#include "app/speed.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "toolkit/pump.h"
#include "toolkit/rnd.h"
#include "toolkit/screen.h"
#include "toolkit/settings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tracetool {
namespace {

// The canvas: a borderless top-level form whose drawing area is W x H pixels.
class SessionCanvas final : public toolkit::Form {
public:
    SessionCanvas(int width, int height)
        : Form("TraceCanvas")
    {
        SetScaleMode(toolkit::ScaleMode::Pixels);
        SetBorderStyle(toolkit::BorderStyle::None);
        SetShowInTaskbar(false);
        Move(0, 0, float(width) * toolkit::Screen::TwipsPerPixelX(),
            float(height) * toolkit::Screen::TwipsPerPixelY());
    }
};

} // namespace

std::shared_ptr<toolkit::Form> MakeCanvas(int width, int height)
{
    auto canvas = std::make_shared<SessionCanvas>(width, height);
    // Loaded, not shown: a mapped canvas would cover the desktop that the set-up captures.
    canvas->LoadForm();
    return canvas;
}

// The settings folder of the session; the previous XDG_CONFIG_HOME comes back after.
class Session::PrivateStore {
public:
    PrivateStore()
    {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            m_previous = previous;
        // In TMPDIR when it names a folder, as temporary files go.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern
            = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vortel-trace-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    ~PrivateStore()
    {
        if (m_folder.empty())
            return;
        if (m_previous)
            setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    bool Ok() const { return !m_folder.empty(); }
    const std::string& Folder() const { return m_folder; }

private:
    std::optional<std::string> m_previous;
    std::string m_folder;
};

Session::Session(const SessionOptions& options)
{
    m_backend = &platform::UseHeadlessBackend(options.screenWidth, options.screenHeight);
    // The engine reads the program's draw speed, from the private store below.
    engine::SetSpeedSource(&app::SpeedForTheEngine());
    m_store = std::make_unique<PrivateStore>();
    m_ok = m_store->Ok();
    if (m_ok)
        toolkit::SaveSetting(
            names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, options.speed);
    toolkit::SetRandomizeSeed(options.seed);
    if (options.configureWindowOpen) {
        platform::WindowDesc desc;
        desc.caption = names::kConfigureCaption;
        desc.width = 300;
        desc.height = 200;
        m_backend->CreateForeignWindow(desc);
    }
    const std::uint32_t tickStart = options.tickStart;
    platform::SetClock([this, tickStart] { return std::uint32_t(tickStart + m_pumps); });
    toolkit::SetPumpObserver([this] {
        ++m_pumps;
        if (onPump)
            onPump(m_pumps);
        if (!m_closed && m_pumps == m_closeAt)
            Close();
    });

    m_canvas = MakeCanvas(options.width, options.height);
}

Session::~Session()
{
    toolkit::SetPumpObserver({});
    platform::SetClock({});
    toolkit::SetRandomizeSeed(std::nullopt);
    // A session that ended before its run (a bad desktop picture) still has its canvas.
    if (m_canvas && m_canvas->IsLoaded())
        toolkit::Unload(*m_canvas);
    m_canvas.reset();
}

const std::string& Session::StoreFolder() const { return m_store->Folder(); }

void Session::Close()
{
    m_closed = true;
    if (beforeClose)
        beforeClose();
    platform::Backend().DestroyWindow(m_canvas->hwnd());
}

void Session::Run(const engine::RunHooks& hooks)
{
    engine::Run run(*m_canvas, hooks);
    run.Animate();
}

} // namespace tracetool

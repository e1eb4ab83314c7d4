// headless_fixture.cpp: the headless test fixture.
#include "headless_fixture.h"

#include "app/main.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/win32.h"
#include "toolkit/application.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vortel_test {

void HeadlessTest::SetUp()
{
    m_backend = &platform::UseHeadlessBackend(1024, 768);
    app::ConnectLayers();
    char pattern[] = "/tmp/vortel-unit-XXXXXX";
    const char* made = mkdtemp(pattern);
    // A failure ends SetUp here, before the assignment below could build a string from a null
    // pointer.
    ASSERT_NE(made, nullptr);
    m_configHome = made;
    UseFreshSettingsStore();
}

void HeadlessTest::UseFreshSettingsStore()
{
    // The number goes up at each call, store1 then store2, so settings written earlier in the same
    // test are not seen again.
    platform::registry::SetPath(
        m_configHome + "/store" + std::to_string(++m_stores) + "/registry.reg");
}

void HeadlessTest::TearDown()
{
    // Goes first, since the sink may hold this fixture and unloading the forms below could still
    // trace into m_trace.
    platform::trace::SetSink({});
    // Forms a failed test left loaded, running timers, the pump's observer and hook would
    // leak into the next test. Forms are asked first as code closes them, then as a signal.
    for (const auto& form : toolkit::LoadedForms())
        toolkit::Unload(*form);
    toolkit::App().Reset();
    platform::registry::SetPath("");
    std::error_code ignored;
    std::filesystem::remove_all(m_configHome, ignored);
}

void HeadlessTest::CaptureTrace()
{
    m_trace.clear();
    platform::trace::SetSink([this](std::string_view line) { m_trace.emplace_back(line); });
}

void HeadlessTest::PushMouseMove(win32::HWND hwnd, int x, int y)
{
    platform::Event event;
    event.type = platform::EventType::MouseMove;
    event.hwnd = hwnd;
    event.x = x;
    event.y = y;
    m_backend->PushEvent(event);
}

void HeadlessTest::PushMouseDown(win32::HWND hwnd, int button)
{
    platform::Event event;
    event.type = platform::EventType::MouseDown;
    event.hwnd = hwnd;
    event.button = button;
    m_backend->PushEvent(event);
}

void HeadlessTest::PushKeyDown(win32::HWND hwnd, unsigned key)
{
    platform::Event event;
    event.type = platform::EventType::KeyDown;
    event.hwnd = hwnd;
    event.key = key;
    m_backend->PushEvent(event);
}

void VirtualClockTest::SetUp()
{
    HeadlessTest::SetUp();
    // The clock reads now through this fixture, so a change to it shows at the next call. TearDown
    // has to take the clock out before the fixture goes.
    platform::SetClock([this] { return now; });
}

void VirtualClockTest::TearDown()
{
    platform::SetClock({});
    HeadlessTest::TearDown();
}

void CloseEveryForm()
{
    for (const auto& form : toolkit::LoadedForms())
        toolkit::Unload(*form, toolkit::UnloadFromTaskManager);
}

PumpWatchdog::PumpWatchdog(long limit, std::string what)
    : m_limit(limit)
    , m_what(std::move(what))
{
}

bool PumpWatchdog::Expired()
{
    ++m_pumps;
    // With a limit of 5, pumps 1 to 5 pass and the sixth is the first to expire.
    if (m_pumps <= m_limit)
        return false;
    if (!m_fired) {
        m_fired = true;
        ADD_FAILURE() << m_what << " (still running after " << m_limit << " pumps)";
    }
    // Repeated at every pump past the limit, unlike the failure above, since a form may have been
    // loaded in the meantime.
    CloseEveryForm();
    // Closing every form ends every loop the toolkit runs; one that goes on is a fault of
    // its own, and the test cannot end.
    if (m_pumps > m_limit + 100000) {
        std::fprintf(stderr, "*** %s: still pumping 100000 pumps after every form was closed\n",
            m_what.c_str());
        std::fflush(stderr);
        std::abort();
    }
    return true;
}

void WatchPumps(long limit, std::string what, std::function<void()> each)
{
    // Copies of the observer share one counter through the pointer, and a lambda that is not
    // mutable can still count through it.
    auto watchdog = std::make_shared<PumpWatchdog>(limit, std::move(what));
    toolkit::SetPumpObserver([watchdog, each = std::move(each)] {
        if (!watchdog->Expired() && each)
            each();
    });
}

int CursorCount()
{
    // ShowCursor returns the count after its change: from 0 it answers 1, less 1 is 0, and the
    // second call puts the count back.
    const int count = win32::ShowCursor(win32::TRUE) - 1;
    win32::ShowCursor(win32::FALSE);
    return count;
}

void SetCursorCount(int count)
{
    // Each pass moves the count by one, and at most one of the two loops runs: from 2 to 0 the
    // second runs twice.
    while (CursorCount() < count)
        win32::ShowCursor(win32::TRUE);
    while (CursorCount() > count)
        win32::ShowCursor(win32::FALSE);
}

} // namespace vortel_test

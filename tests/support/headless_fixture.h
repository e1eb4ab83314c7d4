// headless_fixture.h: a test fixture with the headless backend, a private settings store
// and no trace sink, pump observer or pump hook left over from another test; the same on a
// virtual GetTickCount clock; the pump watchdog that ends a run going on too long; and the
// cursor's display count.
#pragma once

#include "platform/headless.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vortel_test {

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::HeadlessBackend& Backend() { return *m_backend; }
    // Points the registry at a new, empty file in the test's private folder.
    void UseFreshSettingsStore();
    // Collects trace lines from now on.
    void CaptureTrace();
    std::vector<std::string> m_trace;

    // Events as the X11 backend would queue them.
    void PushMouseMove(win32::HWND hwnd, int x, int y);
    void PushMouseDown(win32::HWND hwnd, int button);
    void PushKeyDown(win32::HWND hwnd, unsigned key);

private:
    platform::HeadlessBackend* m_backend = nullptr;
    std::string m_configHome;
    int m_stores = 0;
};

// Closes every loaded form as the task manager would (a signal): every run and modal loop
// then returns.
void CloseEveryForm();

// Ends a run that goes on too long. Expired() is called once a pump (from the pump
// observer): past `limit` pumps it records one failure naming `what`, closes every loaded
// form (CloseEveryForm) and answers true from then on, so the observer stops driving the run
// and the loops return. A run that still pumps long after that ends the test program with a
// message: an ASSERT inside an observer only returns from the observer, and a run that goes
// on records a failure every pump.
class PumpWatchdog {
public:
    PumpWatchdog(long limit, std::string what);
    bool Expired();
    bool Fired() const { return m_fired; }
    long Pumps() const { return m_pumps; }

private:
    long m_limit;
    std::string m_what;
    long m_pumps = 0;
    bool m_fired = false;
};

// Sets the pump observer to `each`, guarded by a watchdog of `limit` pumps (see PumpWatchdog):
// once it expires, `each` is no longer called.
void WatchPumps(long limit, std::string what, std::function<void()> each);

// GetTickCount answers `now`, which only the test moves.
class VirtualClockTest : public HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::uint32_t now = 0;
};

// The cursor's display count (ShowCursor's), read without changing it, and set to a value.
int CursorCount();
void SetCursorCount(int count);

} // namespace vortel_test

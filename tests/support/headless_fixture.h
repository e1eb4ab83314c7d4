// headless_fixture.h: a test fixture with the headless backend, a private settings store
// and no trace sink, pump observer or pump hook left over from another test; the same on a
// virtual GetTickCount clock; and the cursor's display count.
#pragma once

#include "platform/headless.h"

#include <cstdint>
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

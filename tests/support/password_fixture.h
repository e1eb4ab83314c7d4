// password_fixture.h: what the password tests share: a headless fixture with a private
// registry file, no modules registered, the saver's signal state reset and a pump clock,
// events typed as the X11 backend reports them, and helpers for secrets and the stored hash.
#pragma once

#include "platform/password_store.h"
#include "platform/registry.h"
#include "platform/secret.h"
#include "support/headless_fixture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vortel_test {

void SetSecret(platform::Secret& secret, std::string_view text);
std::string FileText(const std::string& path);
// A hash made the way the change dialog makes it.
std::string HashOf(std::string_view text);
// The stored hash's text, and whether `text` matches it; the stored switch's number.
std::optional<std::string> StoredHash();
bool HashMatches(std::string_view text);
std::optional<std::uint32_t> StoredSwitch();

class PasswordFixture : public HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The registry file with these lines under Control Panel\Desktop.
    void PutDesktop(const std::string& lines, const char* section = "Control Panel\\Desktop");
    // A clock that moves `step` ms at every pump. m_onPump, then m_onPumpExtra, run at every
    // pump, under a watchdog (PumpWatchdog) that ends the run after `limit` pumps, failing
    // with `what`.
    void UsePumpClock(win32::DWORD step, long limit = 1000000,
        std::string what = "the run did not end", win32::DWORD start = 1000);

public:
    void PushChar(win32::HWND hwnd, char c);
    void PushKey(win32::HWND hwnd, unsigned key, unsigned shift = 0);
    // Types UTF-8 text as the backends report it: a KeyDown, then the character's bytes.
    void Type(win32::HWND hwnd, std::string_view text);

protected:
    win32::DWORD m_now = 0;
    std::function<void()> m_onPump;
    std::function<void()> m_onPumpExtra;
};

} // namespace vortel_test

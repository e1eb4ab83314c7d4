// password_fixture.cpp: the password tests' fixture and helpers.
#include "support/password_fixture.h"

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/modules.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "saver/vortel_svr.h"
#include "toolkit/pump.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vortel_test {

namespace store = platform::password;
using platform::Secret;

void SetSecret(Secret& secret, std::string_view text)
{
    secret.Clear();
    for (char c : text)
        secret.Append(c);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A hash made the way the change dialog makes it.
std::string HashOf(std::string_view text)
{
    Secret secret;
    SetSecret(secret, text);
    // A failed hash comes back as an empty string.
    return store::HashPassword(secret).value_or("");
}

std::optional<std::string> StoredHash()
{
    // Every state other than Hash comes back as nothing, so a caller cannot tell them apart here.
    const store::Stored stored = store::ReadStored();
    if (stored.state != store::StoredState::Hash)
        return std::nullopt;
    return stored.hash;
}

std::optional<std::uint32_t> StoredSwitch()
{
    auto value = platform::registry::Read(store::DesktopKey, store::SwitchValueName);
    if (!value || value->data.size() != 4)
        return std::nullopt;
    // The four bytes are stored lowest first: 01 00 00 00 gives 1. A value of another size was
    // already answered with nothing.
    return value->data[0] | value->data[1] << 8 | value->data[2] << 16 | value->data[3] << 24;
}

// False also when no hash is stored.
bool HashMatches(std::string_view text)
{
    Secret secret;
    SetSecret(secret, text);
    const auto hash = StoredHash();
    return hash && store::Matches(secret, *hash);
}

void PasswordFixture::SetUp()
{
    HeadlessTest::SetUp();
    SetCursorCount(0);
    platform::ClearModules();
    saver::SetEndWithoutAsking(false);
}

void PasswordFixture::TearDown()
{
    HeadlessTest::TearDown();
    saver::VortelSvr.Reset();
    platform::ClearModules();
    // Drops the clock set by UsePumpClock, which reads m_now through `this` and must not be called
    // once the fixture is gone.
    platform::SetClock({});
    saver::SetEndWithoutAsking(false);
    SetCursorCount(0);
}

// Replaces the whole registry file, so keys from an earlier call are gone. `lines` goes in
// unchanged and must already be in the file's own value syntax.
void PasswordFixture::PutDesktop(const std::string& lines, const char* section)
{
    const std::filesystem::path path = platform::registry::Path();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::trunc);
    file << "REGEDIT4\n\n[HKEY_CURRENT_USER\\" << section << "]\n" << lines << "\n";
}

// Time stands still between pumps. With start 1000 and step 50, the callbacks of the third pump
// see 1150. Both callbacks are looked up at each pump, so a test may set or change them after this
// call; once the watchdog expires, neither they nor the clock move on.
void PasswordFixture::UsePumpClock(
    win32::DWORD step, long limit, std::string what, win32::DWORD start)
{
    m_now = start;
    platform::SetClock([this] { return m_now; });
    WatchPumps(limit, std::move(what), [this, step] {
        m_now += step;
        if (m_onPump)
            m_onPump();
        if (m_onPumpExtra)
            m_onPumpExtra();
    });
}

void PasswordFixture::PushChar(win32::HWND hwnd, char c)
{
    platform::Event event;
    event.type = platform::EventType::KeyChar;
    event.hwnd = hwnd;
    event.ch = c;
    Backend().PushEvent(event);
}

void PasswordFixture::PushKey(win32::HWND hwnd, unsigned key, unsigned shift)
{
    platform::Event event;
    event.type = platform::EventType::KeyDown;
    event.hwnd = hwnd;
    event.key = key;
    event.shift = shift;
    Backend().PushEvent(event);
}

// Typing "a" queues KeyDown 65 (the capital's code) and then the character 'a'; a two-byte letter
// queues one VK_UNMAPPED KeyDown and two KeyChar events.
void PasswordFixture::Type(win32::HWND hwnd, std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // One key a character: its KeyDown (no virtual key for a letter beyond ASCII), then
        // each byte of its UTF-8 form.
        const char c = text[at];
        // Where char is signed, a byte from 0x80 up is negative and would pass for ASCII without
        // the cast.
        const bool ascii = static_cast<unsigned char>(c) < 0x80;
        PushKey(
            hwnd, ascii ? unsigned(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : win32::VK_UNMAPPED);
        // The first byte is sent before the test, so the outer loop moves on even when the text
        // starts with a continuation byte.
        do
            PushChar(hwnd, text[at++]);
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
}

} // namespace vortel_test

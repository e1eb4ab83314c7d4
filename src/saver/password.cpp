// password.cpp: the saver's password switch, the gate at its close, and the change-password
// mode.
#include "saver/password.h"

#include "platform/backend.h"
#include "platform/names.h"
#include "platform/password_store.h"
#include "platform/win32.h"
#include "saver/password_services.h"
#include "saver/vortel_svr.h"
#include "toolkit/command_line.h"
#include "toolkit/pump.h"

namespace saver {
namespace {

bool g_endWithoutAsking = false;

} // namespace

void ReadPasswordSwitch(VortelSvrForm& form)
{
    ForgetWrongPasswords(); // a new run

    win32::OSVERSIONINFOA version {};
    version.dwOSVersionInfoSize = sizeof version; // 148, the record's ANSI form
    win32::GetVersionExA(&version);
    form.PlatformId = static_cast<std::int32_t>(version.dwPlatformId);

    form.UsePassword = 0;
    win32::DWORD size = 4;
    win32::BYTE buffer[4] = { 0, 0, 0, 0 };
    win32::DWORD type = 0;
    win32::HKEY key = 0;
    win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, names::kDesktopKey, &key);
    if (win32::RegQueryValueExA(key, names::kUsePasswordValue, nullptr, &type, buffer, &size)
        == win32::ERROR_SUCCESS) {
        const std::uint32_t value = std::uint32_t(buffer[0]) | (std::uint32_t(buffer[1]) << 8)
            | (std::uint32_t(buffer[2]) << 16) | (std::uint32_t(buffer[3]) << 24);
        form.UsePassword = value == 1 ? -1 : 0;
    }
    // A file that is there but cannot be read, or a damaged switch line next to a hash,
    // may well have said "on": fail closed.
    if (platform::password::SwitchFailsClosed())
        form.UsePassword = -1;
    win32::RegCloseKey(key);
    // With the password on, the window holds the session as a locker does, where the
    // display can (a compositor's session lock): nothing else sees input or the screen.
    platform::Backend().HoldSession(form.hwnd(), form.UsePassword != 0 && form.PlatformId != 2);
}

void PasswordGate(VortelSvrForm& form, std::int16_t& cancel)
{
    if (form.UsePassword == 0 || form.PlatformId == 2 || g_endWithoutAsking)
        return;
    // The pointer is shown while the password is asked for; this loop pumps nothing.
    while (win32::ShowCursor(win32::TRUE) <= 0) { }
    const win32::HMODULE module = win32::LoadLibraryA("password.cpl");
    const auto verify = reinterpret_cast<win32::VerifyScreenSavePwdProc>(
        win32::GetProcAddress(module, "VerifyScreenSavePwd"));
    const win32::BOOL accepted = verify ? verify(form.hwnd()) : win32::FALSE;
    // A signal that came while the prompt was up ends the saver all the same.
    if (accepted != win32::FALSE || g_endWithoutAsking) {
        toolkit::DoEvents();
        return;
    }
    HideCursorLoop();
    // A signal handled in those pumps: the saver ends after all.
    if (g_endWithoutAsking)
        return;
    form.MouseMoves = 0;
    cancel = -1;
}

void SetEndWithoutAsking(bool on) { g_endWithoutAsking = on; }

bool EndingWithoutAsking() { return g_endWithoutAsking; }

void ChangePassword(std::string_view argumentText)
{
    const std::int32_t handle = toolkit::HandleArgument(argumentText).value_or(0);
    const win32::HMODULE module = win32::LoadLibraryA("mpr");
    const auto change = reinterpret_cast<win32::PwdChangePasswordAProc>(
        win32::GetProcAddress(module, "PwdChangePasswordA"));
    if (change)
        change("SCRSAVE", static_cast<win32::HWND>(handle), 0, 0);
}

} // namespace saver

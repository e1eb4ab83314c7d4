// password.cpp: the saver's password switch and the gate at its close.
#include "saver/password.h"

#include "platform/names.h"
#include "platform/win32.h"
#include "saver/vortel_svr.h"

namespace saver {

void ReadPasswordSwitch(VortelSvrForm& form)
{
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
    win32::RegCloseKey(key);
}

void PasswordGate(VortelSvrForm& form, std::int16_t& cancel)
{
    if (form.UsePassword == 0 || form.PlatformId == 2)
        return;
    // Verification by the platform's password service is not part of the program yet:
    // with the switch on, the close goes on as without it.
    (void)cancel;
}

} // namespace saver

// password.h: the saver's password switch and the gate at its close.
#pragma once

#include <cstdint>

namespace saver {

class VortelSvrForm;

// Reads the platform id (GetVersionExA) and the password switch, the registry value
// "ScreenSaveUsePassword" under HKEY_CURRENT_USER\Control Panel\Desktop read into a
// 4-byte buffer: on only when the read succeeds and the number is 1.
void ReadPasswordSwitch(VortelSvrForm& form);

// Decides at a close request whether the close may go on; sets `cancel` to stop it.
void PasswordGate(VortelSvrForm& form, std::int16_t& cancel);

} // namespace saver

// password.h: the saver's password switch, the gate at its close, and the change-password
// mode.
//
// The password itself is never seen here: verifying and changing it are the platform's
// two password services (password_services.h), looked up by module and export name.
#pragma once

#include <cstdint>
#include <string_view>

namespace saver {

class VortelSvrForm;

// Reads the platform id (GetVersionExA) and the password switch, the registry value
// "ScreenSaveUsePassword" under HKEY_CURRENT_USER\Control Panel\Desktop read into a
// 4-byte buffer: on when the read succeeds and the number is 1, and when the registry file
// exists but cannot be read (it fails closed: the prompt then refuses every password).
void ReadPasswordSwitch(VortelSvrForm& form);

// Decides at a close request whether the close may go on: with the switch on (and a
// platform id other than 2) it shows the cursor, has VerifyScreenSavePwd of
// "password.cpl" decide, and on a refusal hides the cursor again, sets MouseMoves to 0 and
// sets `cancel`. A service that cannot be found refuses.
void PasswordGate(VortelSvrForm& form, std::int16_t& cancel);

// An ending signal (SIGTERM, SIGINT, SIGHUP) came in: from now on the gate lets every
// close go on without asking, also a close whose verification is on screen at the moment.
// Such signals come only from the user's own processes or root, which could end the
// saver with SIGKILL anyway.
void SetEndWithoutAsking(bool on);
bool EndingWithoutAsking();

// The "/a" mode: calls PwdChangePasswordA of "mpr" with "SCRSAVE", the handle argument of
// `argumentText` (0 when there is none), 0 and 0, and returns when it has.
void ChangePassword(std::string_view argumentText);

} // namespace saver

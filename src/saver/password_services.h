// password_services.h: the two screen-saver password services, VerifyScreenSavePwd
// ("password.cpl") and PwdChangePasswordA ("mpr"), that the saver finds through
// LoadLibraryA / GetProcAddress.
//
// The decisions are here, apart from the windows that ask: VerifyWith and ChangeWith take
// the window as an interface, so tests can hand in a scripted one. The password is checked
// against the stored yescrypt hash (platform/password_store.h) and only an exact match
// accepts: a damaged or unreadable hash, a prompt that could not grab the input or hit an
// X error, Esc, Cancel and the 30 s timeout all refuse. With no hash stored at all, no
// password is set and the verification accepts at once without showing anything.
//
// The change rule doubles as the switch: a new password also switches the password on
// ("ScreenSaveUsePassword" = 1), an empty one removes the hash and switches it off.
#pragma once

#include "platform/secret.h"
#include "platform/win32.h"

namespace saver {

// How the verification prompt ended.
enum class PromptResult : unsigned char {
    Entered, // OK or Enter: the text is in `typed`
    Cancelled, // Esc or Cancel
    TimedOut, // 30 s without input
    Failed, // the input could not be grabbed, or the display failed
};

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Shows the prompt over the window `over` and waits for it to end.
    virtual PromptResult Ask(win32::HWND over, platform::Secret& typed) = 0;
    // The password was wrong: says so; the prompt stays up, ignoring input, until Close.
    virtual void ShowRefusal() = 0;
    // Takes the prompt down (also when Ask did not show it).
    virtual void Close() = 0;
};

// A wrong password is refused only after this delay, with the prompt up.
constexpr win32::DWORD WrongPasswordDelayMs = 1000;
// The prompt refuses after this long without input.
constexpr win32::DWORD PromptIdleLimitMs = 30000;

win32::BOOL VerifyWith(PasswordPrompt& prompt, win32::HWND hwnd);

// What the change dialog has to say after an OK that changed nothing.
enum class ChangeProblem : unsigned char {
    WrongOldPassword,
    ConfirmationDiffers,
    CannotStore, // the registry file could not be written
};

struct ChangeRequest {
    platform::Secret oldPassword;
    platform::Secret newPassword;
    platform::Secret confirmation;
};

class ChangeDialog {
public:
    virtual ~ChangeDialog() = default;
    // Shows the dialog (asking for the old password when `askOld`) or, after a problem,
    // keeps it up with the fields cleared; false on Esc, Cancel or a failure.
    virtual bool Ask(win32::HWND owner, bool askOld, ChangeRequest& request) = 0;
    // Says what was wrong; the next Ask lets the user try again.
    virtual void ShowProblem(ChangeProblem problem) = 0;
    virtual void Close() = 0;
};

// The result of PwdChangePasswordA: 0 when a password was stored or removed.
constexpr win32::DWORD ErrorCancelled = 1223;
win32::DWORD ChangeWith(ChangeDialog& dialog, win32::HWND owner);

// The exports themselves, over the windows of password_prompt.h and password_change.h.
win32::BOOL VerifyScreenSavePwd(win32::HWND hwnd);
win32::DWORD PwdChangePasswordA(
    const char* provider, win32::HWND owner, win32::DWORD reserved1, win32::DWORD reserved2);

// Puts both into the platform's table of built-in modules.
void RegisterPasswordServices();

} // namespace saver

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
// ("ScreenSaveUsePassword" = 1), an empty one removes the hash and switches it off, but
// only when both new fields were left empty as typed: an OK after a character was refused
// changes nothing.
#pragma once

#include "platform/secret.h"
#include "platform/win32.h"

#include <functional>
#include <optional>

namespace saver {

// How the verification prompt ended.
enum class PromptResult : unsigned char {
    Accepted, // a typed password passed the check
    Refused, // a typed password failed it (the real prompt stays up after one instead)
    Cancelled, // Esc, Cancel, or the window closed from outside
    TimedOut, // 30 s without input
    Failed, // the input could not be grabbed, or the display reported an error
};

// Decides about a typed password (on Enter or OK); true accepts it.
using PasswordCheck = std::function<bool(const platform::Secret& typed)>;

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Shows the prompt over the window `over`, runs it until it ends and takes it down.
    virtual PromptResult Run(win32::HWND over, const PasswordCheck& check) = 0;
};

// A wrong password is refused only after a delay, with the prompt up: this long for the
// first wrong one of a saver run, twice as long for each further one, at most the longest.
constexpr win32::DWORD WrongPasswordDelayMs = 1000;
constexpr win32::DWORD LongestWrongPasswordDelayMs = 30000;
// The delay after the wrong passwords checked so far in this run (WrongPasswordDelayMs
// before any).
win32::DWORD RetryDelayMs();
// A new saver run: the delay starts again from WrongPasswordDelayMs.
void ForgetWrongPasswords();
// The prompt refuses after this long without input.
constexpr win32::DWORD PromptIdleLimitMs = 30000;

win32::BOOL VerifyWith(PasswordPrompt& prompt, win32::HWND hwnd);

// What the change dialog has to say after an OK that changed nothing.
enum class ChangeProblem : unsigned char {
    WrongOldPassword,
    ConfirmationDiffers,
    CannotStore, // the registry file could not be written
    RefusedText, // a field refused a typed character since the last OK
};

struct ChangeRequest {
    platform::Secret oldPassword;
    platform::Secret newPassword;
    platform::Secret confirmation;
    // A character typed into one of the fields was not taken: what they hold is not what was
    // typed, so the OK changes nothing (least of all switches the password off).
    bool refusedText = false;
};

// Carries out an OK: nothing when the change was made, else what was wrong.
using ChangeApply = std::function<std::optional<ChangeProblem>(const ChangeRequest& request)>;

class ChangeDialog {
public:
    virtual ~ChangeDialog() = default;
    // Shows the dialog (with the old password's field when `askOld`) and runs it: each OK
    // calls `apply`; a problem is said in the window, which stays up with its fields
    // cleared. True when an OK went through; false on Esc, Cancel or a failure.
    virtual bool Run(win32::HWND owner, bool askOld, const ChangeApply& apply) = 0;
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

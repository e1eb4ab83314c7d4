// password_services.cpp: what VerifyScreenSavePwd and PwdChangePasswordA decide, and
// their registration in the table of built-in modules.
#include "saver/password_services.h"

#include "platform/modules.h"
#include "platform/password_store.h"
#include "platform/trace.h"
#include "saver/password_windows.h"

#include <algorithm>
#include <memory>

namespace saver {
namespace {

namespace store = platform::password;
using platform::trace::Hex;
using platform::trace::Line;
using platform::trace::Quote;
using platform::trace::Scope;

int g_wrongPasswords = 0; // checked and refused in this run

// Any state other than Hash refuses every typed text, so a store that could not be read never lets
// a password through.
bool MatchesStored(const store::Stored& stored, const platform::Secret& typed)
{
    return stored.state == store::StoredState::Hash && store::Matches(typed, stored.hash);
}

// Stores what an accepted request asks for, hash and switch in one write; false (the file
// as it was) when the registry file refused.
bool Apply(const platform::Secret& newPassword)
{
    if (newPassword.empty())
        return store::RemovePassword();
    const std::optional<std::string> hash = store::HashPassword(newPassword);
    return hash && store::SetPassword(*hash);
}

} // namespace

win32::BOOL VerifyWith(PasswordPrompt& prompt, win32::HWND hwnd)
{
    const store::Stored stored = store::ReadStored();
    // No hash at all: no password is set, so there is nothing to ask.
    if (stored.state == store::StoredState::None)
        return win32::TRUE;
    // Accepted only when the check itself saw a match, whatever the prompt reports.
    bool matched = false;
    const PromptResult result = prompt.Run(hwnd, [&](const platform::Secret& typed) {
        matched = MatchesStored(stored, typed);
        // Counted before returning, since the prompt calls RetryDelayMs as soon as the check has
        // refused. A match resets the count, and the cap of 32 keeps it from growing without end.
        g_wrongPasswords = matched ? 0 : std::min(g_wrongPasswords + 1, 32);
        return matched;
    });
    // Both are needed: a display error after a match turns the prompt's result into Failed, and
    // that refuses.
    return result == PromptResult::Accepted && matched ? win32::TRUE : win32::FALSE;
}

win32::DWORD RetryDelayMs()
{
    win32::DWORD delay = WrongPasswordDelayMs;
    // The first wrong password gets the plain delay and each further one doubles it: with 1 s and
    // a 30 s limit, the third gives 4 s, and the sixth reaches 32 s, cut to 30 s below. Stopping
    // at the limit also keeps the product from overflowing.
    for (int i = 1; i < g_wrongPasswords && delay < LongestWrongPasswordDelayMs; ++i)
        delay *= 2;
    return std::min(delay, LongestWrongPasswordDelayMs);
}

void ForgetWrongPasswords() { g_wrongPasswords = 0; }

win32::DWORD ChangeWith(ChangeDialog& dialog, win32::HWND owner)
{
    const store::Stored stored = store::ReadStored();
    const bool askOld = stored.state != store::StoredState::None;
    const bool changed = dialog.Run(
        owner, askOld, [&](const ChangeRequest& request) -> std::optional<ChangeProblem> {
            if (request.refusedText)
                return ChangeProblem::RefusedText;
            // A file that cannot be read (or is not ours) is never written either.
            if (stored.state == store::StoredState::Unreadable)
                return ChangeProblem::CannotStore;
            if (askOld && !MatchesStored(stored, request.oldPassword))
                return ChangeProblem::WrongOldPassword;
            if (!request.newPassword.Equals(request.confirmation))
                return ChangeProblem::ConfirmationDiffers;
            if (!Apply(request.newPassword))
                return ChangeProblem::CannotStore;
            return std::nullopt;
        });
    return changed ? 0 : ErrorCancelled;
}

win32::BOOL VerifyScreenSavePwd(win32::HWND hwnd)
{
    Scope scope;
    const std::unique_ptr<PasswordPrompt> prompt = MakePasswordPrompt();
    const win32::BOOL result = VerifyWith(*prompt, hwnd);
    if (scope.Outer())
        Line("VerifyScreenSavePwd %s -> %d", Hex(hwnd).c_str(), result);
    return result;
}

win32::DWORD PwdChangePasswordA(
    const char* provider, win32::HWND owner, win32::DWORD reserved1, win32::DWORD reserved2)
{
    Scope scope;
    const std::unique_ptr<ChangeDialog> dialog = MakeChangeDialog();
    // As a modal dialog does, it keeps its owner from taking input while it is open (the
    // panel's check box and buttons among them).
    const bool disable = owner != 0 && win32::IsWindow(owner);
    const win32::BOOL wasDisabled = disable ? win32::EnableWindow(owner, win32::FALSE) : 0;
    const win32::DWORD result = ChangeWith(*dialog, owner);
    if (disable && !wasDisabled)
        win32::EnableWindow(owner, win32::TRUE);
    if (scope.Outer())
        Line("PwdChangePasswordA %s %s %u %u -> %u", Quote(provider).c_str(), Hex(owner).c_str(),
            reserved1, reserved2, result);
    return result;
}

void RegisterPasswordServices()
{
    // Module and export names must equal those PasswordGate looks up; otherwise it finds no
    // service and refuses the close.
    platform::RegisterModule("password.cpl",
        { { "VerifyScreenSavePwd", reinterpret_cast<win32::FARPROC>(&VerifyScreenSavePwd) } });
    platform::RegisterModule(
        "mpr", { { "PwdChangePasswordA", reinterpret_cast<win32::FARPROC>(&PwdChangePasswordA) } });
}

} // namespace saver

// password_services.cpp: what VerifyScreenSavePwd and PwdChangePasswordA decide, and
// their registration in the table of built-in modules.
#include "saver/password_services.h"

#include "platform/modules.h"
#include "platform/password_store.h"
#include "platform/trace.h"
#include "saver/password_windows.h"
#include "toolkit/pump.h"

#include <memory>

namespace saver {
namespace {

namespace store = platform::password;
using platform::trace::Hex;
using platform::trace::Line;
using platform::trace::Quote;
using platform::trace::Scope;

// Waits `ms` on the tick count, handling events meanwhile.
void Pause(win32::DWORD ms)
{
    const win32::DWORD start = win32::GetTickCount();
    while (win32::GetTickCount() - start < ms)
        toolkit::DoEvents();
}

bool MatchesStored(const store::Stored& stored, const platform::Secret& typed)
{
    return stored.state == store::StoredState::Hash && store::Matches(typed, stored.hash);
}

// Stores what an accepted request asks for; false when the registry file refused.
bool Apply(const platform::Secret& newPassword)
{
    if (newPassword.empty())
        return store::RemoveHash() && store::SetSwitch(false);
    const std::optional<std::string> hash = store::HashPassword(newPassword);
    return hash && store::StoreHash(*hash) && store::SetSwitch(true);
}

void ClearRequest(ChangeRequest& request)
{
    request.oldPassword.Clear();
    request.newPassword.Clear();
    request.confirmation.Clear();
}

} // namespace

win32::BOOL VerifyWith(PasswordPrompt& prompt, win32::HWND hwnd)
{
    const store::Stored stored = store::ReadStored();
    // No hash at all: no password is set, so there is nothing to ask.
    if (stored.state == store::StoredState::None)
        return win32::TRUE;
    platform::Secret typed;
    const PromptResult result = prompt.Ask(hwnd, typed);
    const bool accepted = result == PromptResult::Entered && MatchesStored(stored, typed);
    typed.Clear();
    if (result == PromptResult::Entered && !accepted) {
        prompt.ShowRefusal();
        Pause(WrongPasswordDelayMs);
    }
    prompt.Close();
    return accepted ? win32::TRUE : win32::FALSE;
}

win32::DWORD ChangeWith(ChangeDialog& dialog, win32::HWND owner)
{
    const store::Stored stored = store::ReadStored();
    const bool askOld = stored.state != store::StoredState::None;
    ChangeRequest request;
    for (;;) {
        if (!dialog.Ask(owner, askOld, request)) {
            ClearRequest(request);
            dialog.Close();
            return ErrorCancelled;
        }
        ChangeProblem problem = ChangeProblem::CannotStore;
        bool done = false;
        if (askOld && !MatchesStored(stored, request.oldPassword))
            problem = ChangeProblem::WrongOldPassword;
        else if (!request.newPassword.Equals(request.confirmation))
            problem = ChangeProblem::ConfirmationDiffers;
        else
            done = Apply(request.newPassword);
        ClearRequest(request);
        if (done) {
            dialog.Close();
            return 0;
        }
        dialog.ShowProblem(problem);
    }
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
    const win32::DWORD result = ChangeWith(*dialog, owner);
    if (scope.Outer())
        Line("PwdChangePasswordA %s %s %u %u -> %u", Quote(provider).c_str(), Hex(owner).c_str(),
            reserved1, reserved2, result);
    return result;
}

void RegisterPasswordServices()
{
    platform::RegisterModule("password.cpl",
        { { "VerifyScreenSavePwd", reinterpret_cast<win32::FARPROC>(&VerifyScreenSavePwd) } });
    platform::RegisterModule(
        "mpr", { { "PwdChangePasswordA", reinterpret_cast<win32::FARPROC>(&PwdChangePasswordA) } });
}

} // namespace saver

// password_windows.h: the windows of the two password services: the prompt
// "Screen Saver Password" and the dialog "Change Screen Saver Password".
#pragma once

#include "saver/password_services.h"

#include <memory>
#include <optional>

namespace toolkit {
class Form;
enum class TextRefusal : unsigned char;
} // namespace toolkit

namespace saver {

std::unique_ptr<PasswordPrompt> MakePasswordPrompt();
std::unique_ptr<ChangeDialog> MakeChangeDialog();

// What the change dialog says about a problem, in one line.
const char* ChangeProblemText(ChangeProblem problem);
// What both windows say, in one line, when a password field refuses a typed character.
const char* RefusalText(toolkit::TextRefusal why);

// The windows' forms as they are made for the desktop's resolution (not loaded), for checks
// of their layout: the prompt as it opens or once a password was refused; the change dialog
// with or without the old password's row, saying nothing or a problem.
std::shared_ptr<toolkit::Form> MakePromptFormForLayout(bool refused);
std::shared_ptr<toolkit::Form> MakeChangeFormForLayout(
    bool askOld, std::optional<ChangeProblem> problem);

} // namespace saver

// password_windows.h: the windows of the two password services: the prompt
// "Screen Saver Password" and the dialog "Change Screen Saver Password".
#pragma once

#include "saver/password_services.h"

#include <memory>

namespace saver {

std::unique_ptr<PasswordPrompt> MakePasswordPrompt();
std::unique_ptr<ChangeDialog> MakeChangeDialog();

} // namespace saver

// modules.h: the table of built-in modules behind LoadLibraryA and GetProcAddress.
//
// A module is a name ("password.cpl", "mpr") with named exports. Module names compare
// without regard to ASCII case and without any folder; a name without an extension means
// ".dll", as on Win32, so "mpr", "MPR" and "mpr.dll" are one module. Registering a name
// again adds to (or replaces exports of) the module already there.
#pragma once

#include "platform/win32.h"

#include <initializer_list>
#include <string_view>

namespace platform {

struct ModuleExport {
    std::string_view name;
    win32::FARPROC proc;
};

void RegisterModule(std::string_view name, std::initializer_list<ModuleExport> exports);

// Forgets every registered module (tests).
void ClearModules();

} // namespace platform

// kernel32.cpp: GetVersionExA, and LoadLibraryA / GetProcAddress over the table of
// built-in modules (modules.h). GetTickCount is in clock.cpp.
#include "platform/modules.h"
#include "platform/trace.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/utsname.h>
#include <vector>

namespace platform {
namespace {

struct Module {
    std::string name;
    std::map<std::string, win32::FARPROC> exports; // export names are case-sensitive
};

std::vector<Module>& Modules()
{
    static std::vector<Module> modules;
    return modules;
}

// "C:\x\MPR" -> "mpr.dll": no folder, lower case, ".dll" when there is no extension.
std::string ModuleKey(std::string_view name)
{
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string key;
    for (char c : name)
        key += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    if (key.find('.') == std::string::npos)
        key += ".dll";
    return key;
}

constexpr win32::HMODULE kFirstModule = 0x00400000;

} // namespace

void RegisterModule(std::string_view name, std::initializer_list<ModuleExport> exports)
{
    std::string key = ModuleKey(name);
    Module* module = nullptr;
    for (Module& m : Modules())
        if (m.name == key)
            module = &m;
    if (!module)
        module = &Modules().emplace_back(Module { key, {} });
    for (const ModuleExport& e : exports)
        module->exports[std::string(e.name)] = e.proc;
}

void ClearModules() { Modules().clear(); }

} // namespace platform

namespace win32 {

using platform::trace::Hex;
using platform::trace::Line;
using platform::trace::Quote;
using platform::trace::Scope;

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    Scope scope;
    BOOL result = info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA);
    if (result) {
        // The version numbers are the running kernel's; the platform id is the one on which
        // the desktop settings decide whether the screen-saver password is in force.
        utsname system {};
        unsigned major = 0, minor = 0, patch = 0;
        if (uname(&system) == 0)
            std::sscanf(system.release, "%u.%u.%u", &major, &minor, &patch);
        info->dwMajorVersion = major;
        info->dwMinorVersion = minor;
        info->dwBuildNumber = patch;
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", system.sysname);
    }
    if (scope.Outer())
        Line("GetVersionExA %u -> %d", info ? info->dwOSVersionInfoSize : 0, result);
    return result;
}

HMODULE LoadLibraryA(const char* name)
{
    Scope scope;
    HMODULE module = 0;
    if (name) {
        std::string key = platform::ModuleKey(name);
        const auto& modules = platform::Modules();
        for (size_t i = 0; i < modules.size(); ++i)
            if (modules[i].name == key)
                module = platform::kFirstModule + HMODULE(i);
    }
    if (scope.Outer())
        Line("LoadLibraryA %s -> %s", Quote(name).c_str(), Hex(module).c_str());
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    Scope scope;
    FARPROC proc = nullptr;
    const auto& modules = platform::Modules();
    // Lookups by ordinal (a "name" below 0x10000) find nothing: the modules have none.
    bool byName = reinterpret_cast<std::uintptr_t>(name) >= 0x10000;
    if (module >= platform::kFirstModule && module - platform::kFirstModule < modules.size()
        && byName) {
        const auto& exports = modules[module - platform::kFirstModule].exports;
        auto it = exports.find(name);
        if (it != exports.end())
            proc = it->second;
    }
    if (scope.Outer())
        Line("GetProcAddress %s %s -> %d", Hex(module).c_str(), byName ? Quote(name).c_str() : "0",
            proc != nullptr);
    return proc;
}

} // namespace win32

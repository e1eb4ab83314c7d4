// Fuzzes the argument text through Main's dispatch on the headless backend: every mode,
// handle and switch spelling. A mode that would wait for its window's end (a preview, the
// password dialog, the saver) is ended after a few pumps, as its window's close would.
#include "app/main.h"
#include "platform/backend.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_settingsFolder;

// libFuzzer ends the process with exit(): the private folder goes with it.
void RemoveSettingsFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_settingsFolder, ignored);
}

// Closes every loaded form, as the task manager would: their runs then return.
void CloseEverything()
{
    for (const auto& form : toolkit::LoadedForms())
        toolkit::Unload(*form, toolkit::UnloadFromTaskManager);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Settings go to a private folder: nothing of the user's is read or written.
    char folder[] = "/tmp/vortel-fuzz-XXXXXX";
    if (mkdtemp(folder)) {
        g_settingsFolder = folder;
        std::atexit(RemoveSettingsFolder);
        setenv("XDG_CONFIG_HOME", folder, 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    // Command-line arguments hold no NUL: the shell would have split there.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    // A small screen keeps a run cheap: the dispatch is what is fuzzed.
    platform::UseHeadlessBackend(64, 48);
    int pumps = 0;
    toolkit::SetPumpObserver([&] {
        if (++pumps == 50)
            CloseEverything();
    });
    app::Main(text);
    CloseEverything();
    toolkit::SetPumpObserver({});
    return 0;
}

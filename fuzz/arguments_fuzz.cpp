// Fuzzes the argument text through Main's dispatch on the headless backend (every mode,
// handle and switch spelling), and its words through the hack switches' parse. A mode that would
// wait for its window's end (a preview, the password dialog, the saver) is ended after a few pumps,
// as its window's close would.
#include "app/main.h"
#include "app/switches.h"
#include "platform/backend.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

    // The same text as the words of XScreenSaver's hack switches.
    std::vector<std::string> words { "vortel" };
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    app::HackSwitches switches;
    std::string error;
    if (app::StartsWithHackSwitch(int(words.size()), argv.data())
        && app::ParseHackSwitches(int(words.size()), argv.data(), &switches, &error)
        && (switches.speed < 0 || switches.speed > 9 || (!switches.root && !switches.windowId)))
        std::abort(); // what it accepts is a run it can start
    return 0;
}

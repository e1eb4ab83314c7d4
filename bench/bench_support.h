// bench_support.h: what the benchmarks that start the program share: a settings store at
// a given draw speed, and a started `vortel` using it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace bench {

// A new settings folder (for XDG_CONFIG_HOME) whose store holds draw speed `speed`.
inline std::string ConfigWithSpeed(int speed)
{
    char pattern[] = "/tmp/vortel-bench-XXXXXX";
    const std::string home = mkdtemp(pattern);
    std::filesystem::create_directories(home + "/vortel");
    std::ofstream(home + "/vortel/registry.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
        << "\"Speed\"=\"" << speed << "\"\n";
    return home;
}

// Starts `vortel <argument>` with the settings folder `home`; its process id.
inline pid_t StartVortel(const std::string& home, const char* argument)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        execl(VORTEL_EXE, VORTEL_EXE, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

} // namespace bench

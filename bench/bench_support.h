// bench_support.h: what the benchmarks that start the program share: a settings store at
// a given draw speed, and a started `vortel` using it.
#pragma once

#include "support/settings_file.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace bench {

// A new settings folder (for XDG_CONFIG_HOME) whose store holds draw speed `speed`.
inline std::string ConfigWithSpeed(int speed)
{
    const std::string home = vortel_test::NewSettingsFolder("vortel-bench");
    vortel_test::WriteStore(home, vortel_test::StoreText(std::to_string(speed)));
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

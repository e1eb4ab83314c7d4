// settings_file.h: the settings store's file as another program would write it, for the x11
// tests and the benchmarks that start `vortel` with a private settings folder
// (XDG_CONFIG_HOME). Header-only: the benchmarks link none of the test support.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vortel_test {

// The text of a settings store: "Speed" under the program's key, and `desktopLines` under
// Control Panel\Desktop when there are any.
inline std::string StoreText(const std::string& speed, const std::string& desktopLines = "")
{
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\"
                       "Vortel]\n\"Speed\"=\""
        + speed + "\"\n";
    if (!desktopLines.empty())
        text += "\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n" + desktopLines + "\n";
    return text;
}

// The store's file in the settings folder `home`.
inline std::string StorePath(const std::string& home) { return home + "/vortel/registry.reg"; }

// Writes `text` as the store of the settings folder `home`, making its folder.
inline void WriteStore(const std::string& home, const std::string& text)
{
    std::filesystem::create_directories(home + "/vortel");
    std::ofstream(StorePath(home), std::ios::trunc) << text;
}

// A new settings folder under /tmp, its name starting with `prefix` ("" when none could be
// made).
inline std::string NewSettingsFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? made : "";
}

} // namespace vortel_test

// settings.h: the per-user settings store (application, section, key -> text).
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
    std::string_view defaultValue);
// True when the value was stored; false when the store could not be written (busy beyond the
// wait for its lock, not ours, unreadable), which then holds what it held.
bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
    std::string_view value);

} // namespace toolkit

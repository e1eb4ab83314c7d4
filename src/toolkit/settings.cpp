// settings.cpp: the settings store over the registry file: values are strings under
// HKEY_CURRENT_USER\Software\Program Settings\<application>\<section>.
#include "toolkit/settings.h"

#include "platform/registry.h"
#include "platform/trace.h"

namespace toolkit {
namespace {

std::string Quoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

} // namespace

std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
    std::string_view defaultValue)
{
    platform::trace::Scope scope;
    const std::optional<std::string> stored = platform::registry::ReadString(
        platform::registry::SettingsKey(application, section), key);
    std::string value = stored ? *stored : std::string(defaultValue);
    if (scope.Outer()) {
        platform::trace::Line("GetSetting %s %s %s %s -> %s", Quoted(application).c_str(),
            Quoted(section).c_str(), Quoted(key).c_str(), Quoted(defaultValue).c_str(),
            Quoted(value).c_str());
    }
    return value;
}

bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
    std::string_view value)
{
    platform::trace::Scope scope;
    if (scope.Outer()) {
        platform::trace::Line("SaveSetting %s %s %s %s", Quoted(application).c_str(),
            Quoted(section).c_str(), Quoted(key).c_str(), Quoted(value).c_str());
    }
    // A store that cannot be written loses nothing already in it; the value is not kept,
    // and a caller that stores what the user chose says so.
    return platform::registry::WriteString(
        platform::registry::SettingsKey(application, section), key, value);
}

} // namespace toolkit

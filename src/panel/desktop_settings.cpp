// desktop_settings.cpp: the autostart entry, the password switch and the server's timeout.
#include "panel/desktop_settings.h"

#include "platform/names.h"
#include "platform/password_store.h"
#include "platform/win32.h"
#include "toolkit/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace panel {
namespace {

// HasOurMark compares this text exactly, and entries on disk already carry it. If it changed,
// those entries would read as Foreign, and WriteAutostart and RemoveAutostart would leave them
// alone.
constexpr const char* OurMark = "X-Vortel-Watch=true";
constexpr const char* EntryName = "vortel-watch.desktop";

std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value counts as unset, since a relative one would make the entry's
    // place depend on the current directory.
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/autostart";
    // Empty means no known place: ReadAutostart then answers Absent and WriteAutostart false.
    return {};
}

// The file's text, at most 64 KiB (a desktop entry is small); nullopt-like false when it is
// not a regular file or cannot be read.
bool ReadSmallFile(const std::string& path, std::string* text)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO from blocking
    // here before its kind is tested.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info { };
    // The open descriptor is tested, not the path, so the answer holds for the very file that is
    // read even if the path was replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[4096];
    text->clear();
    ssize_t got;
    // Reaching the limit is no failure: the loop stops and what was read so far is the text.
    while (text->size() < 65536 && (got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        text->append(buffer, size_t(got));
    }
    close(fd);
    return true;
}

// The mark counts as a whole line: "#X-Vortel-Watch=true" and "X-Vortel-Watch=trueish" are passed
// over and the search goes on behind them. A '\r' may end the line too.
bool HasOurMark(const std::string& text)
{
    size_t at = 0;
    while ((at = text.find(OurMark, at)) != std::string::npos) {
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        const size_t end = at + std::char_traits<char>::length(OurMark);
        if (lineStart && (end == text.size() || text[end] == '\n' || text[end] == '\r'))
            return true;
        at = end;
    }
    return false;
}

bool MakeFolders(const std::string& folder)
{
    // Makes each parent in turn: "/home/u/.config" gives "/home", "/home/u", "/home/u/.config".
    // Starting at 1 skips the empty part before the leading slash.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes when a plain file has the name, so the end result is checked to be a
    // folder.
    struct stat info { };
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string AutostartPath()
{
    const std::string folder = AutostartFolder();
    return folder.empty() ? folder : folder + "/" + EntryName;
}

std::string DesktopExecArgument(std::string_view argument)
{
    // An empty argument is not plain: it becomes a pair of quotes and so remains an argument.
    const bool plain
        = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                  || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ','
                  || c == '=' || c == '@' || c == ':';
          });
    std::string quoted;
    if (plain) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string value;
    // This pass runs over the quoted text, so it doubles the backslashes added above as well: a$b
    // becomes "a\$b", then "a\\$b". One backslash in the argument ends as four.
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else if (c == '\n' || c == '\r')
            value += ' '; // a value is one line
        else
            value += c;
    }
    return value;
}

std::string AutostartEntry(std::string_view vortelPath)
{
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Vortel idle watcher\n"
                       "Comment=Starts the Vortel screen saver when the desktop is idle\n"
                       "Exec=")
        + DesktopExecArgument(vortelPath)
        + " --watch\n"
          "Icon=vortel\n"
          "Terminal=false\n"
          "NoDisplay=true\n"
        + OurMark + "\n";
}

EntryState ReadAutostart()
{
    const std::string path = AutostartPath();
    struct stat info { };
    // lstat does not follow links, so a symbolic link, even a dangling one, is Foreign and not
    // Absent. A file that cannot be read is Foreign too, which keeps it from being overwritten.
    if (path.empty() || lstat(path.c_str(), &info) != 0)
        return EntryState::Absent;
    std::string text;
    if (!S_ISREG(info.st_mode) || !ReadSmallFile(path, &text))
        return EntryState::Foreign;
    return HasOurMark(text) ? EntryState::Ours : EntryState::Foreign;
}

bool WriteAutostart(std::string_view vortelPath)
{
    const std::string path = AutostartPath();
    if (path.empty() || ReadAutostart() == EntryState::Foreign)
        return false;
    if (!MakeFolders(path.substr(0, path.rfind('/'))))
        return false;
    // The temporary file lies in the same folder because rename cannot cross file systems.
    // mkostemp writes the final name into the string, which rename and unlink use below.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string text = AutostartEntry(vortelPath);
    size_t written = 0;
    // write may take less than it was given, so the rest is offered again.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // mkostemp creates the file with mode 0600, hence the fchmod. fsync puts the text on disk
    // before the rename gives it the entry's name.
    const bool complete = written == text.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    close(fd);
    // Looked at once more just before the rename: a foreign file that appeared meanwhile
    // stays.
    if (!complete || ReadAutostart() == EntryState::Foreign
        || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool RemoveAutostart()
{
    switch (ReadAutostart()) {
    case EntryState::Absent:
    case EntryState::Foreign:
        return true;
    case EntryState::Ours:
        // ENOENT means the file went after ReadAutostart saw it, which is the result wanted.
        return unlink(AutostartPath().c_str()) == 0 || errno == ENOENT;
    }
    return false;
}

bool ReadUsePassword()
{
    win32::DWORD size = 4;
    win32::BYTE buffer[4] = { 0, 0, 0, 0 };
    win32::DWORD type = 0;
    win32::HKEY key = 0;
    win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, names::kDesktopKey, &key);
    const bool read
        = win32::RegQueryValueExA(key, names::kUsePasswordValue, nullptr, &type, buffer, &size)
        == win32::ERROR_SUCCESS;
    win32::RegCloseKey(key);
    // The bytes are joined lowest first: 01 00 00 00 gives 1. The buffer starts as zeros, so bytes
    // that the query leaves unwritten add nothing.
    const std::uint32_t value = std::uint32_t(buffer[0]) | (std::uint32_t(buffer[1]) << 8)
        | (std::uint32_t(buffer[2]) << 16) | (std::uint32_t(buffer[3]) << 24);
    return read && value == 1;
}

bool WriteUsePassword(bool on) { return platform::password::SetSwitch(on); }

int WaitMinutesFor(int timeoutSeconds)
{
    if (timeoutSeconds <= 0)
        return NoWait;
    return std::clamp((timeoutSeconds + 59) / 60, MinWaitMinutes, MaxWaitMinutes);
}

int TimeoutFor(int minutes)
{
    return minutes <= NoWait ? 0 : std::clamp(minutes, MinWaitMinutes, MaxWaitMinutes) * 60;
}

std::optional<int> ReadStoredWait()
{
    const std::string text = toolkit::GetSetting(
        names::kSettingsApplication, names::kSettingsSection, names::kWaitKey, "");
    // One or two digits, as written below; anything else is no Wait of ours.
    if (text.empty() || text.size() > 2
        || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int minutes = std::stoi(text);
    if (minutes > MaxWaitMinutes)
        return std::nullopt;
    return minutes;
}

bool WriteStoredWait(int minutes)
{
    const int value
        = minutes <= NoWait ? NoWait : std::clamp(minutes, MinWaitMinutes, MaxWaitMinutes);
    return toolkit::SaveSetting(names::kSettingsApplication, names::kSettingsSection,
        names::kWaitKey, std::to_string(value));
}

int ShownWait()
{
    if (const std::optional<int> stored = ReadStoredWait())
        return *stored;
    return WaitMinutesFor(ServerTimeoutSeconds());
}

int ServerTimeoutSeconds()
{
    int seconds = 0;
    if (!win32::SystemParametersInfoA(win32::SPI_GETSCREENSAVETIMEOUT, 0, &seconds, 0))
        return 600;
    return seconds;
}

bool SetServerTimeout(int seconds)
{
    // Negative values are turned away before the cast, which would make -1 a huge unsigned number.
    // Zero passes.
    return seconds >= 0
        && win32::SystemParametersInfoA(
            win32::SPI_SETSCREENSAVETIMEOUT, win32::UINT(seconds), nullptr, 0);
}

} // namespace panel

// registry.cpp: where the registry file is, reading it, and the locked atomic rewrite.
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {
namespace {

std::string g_override;

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry {};
    passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result)
        return result->pw_dir;
    return ".";
}

std::string Folder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes every missing folder of `folder`, each 0700 (the per-user configuration rule).
bool MakeFolders(const std::string& folder)
{
    struct stat info { };
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (folder != Folder(folder) && !MakeFolders(Folder(folder)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The whole file; a missing file reads as empty. False when it exists but cannot be read.
bool ReadAll(const std::string& path, std::string* text)
{
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text->append(buffer, size_t(n));
    }
    close(fd);
    return true;
}

bool WriteAllAndSync(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return fsync(fd) == 0;
}

// Replaces `path` with `text`: a temporary file beside it, synced, then renamed over it.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    std::string folder = Folder(path);
    std::string temp = folder + "/.registry.reg.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && WriteAllAndSync(fd, text);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// An exclusive lock on the file beside the registry, held for a whole read-modify-write.
class WriteLock {
public:
    explicit WriteLock(const std::string& path)
        : m_fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

std::string Path()
{
    if (!g_override.empty())
        return g_override;
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config && config[0] == '/' ? config : HomeFolder() + "/.config";
    return base + "/vortel/registry.reg";
}

void SetPath(std::string path) { g_override = std::move(path); }

bool KeyExists(std::string_view key)
{
    constexpr std::string_view root = "HKEY_CURRENT_USER";
    if (key.size() == root.size() && strncasecmp(key.data(), root.data(), root.size()) == 0)
        return true;
    std::string text;
    return ReadAll(Path(), &text) && KeyInText(text, key);
}

std::optional<Value> Read(std::string_view key, std::string_view name)
{
    std::string text;
    if (!ReadAll(Path(), &text))
        return std::nullopt;
    return Find(text, key, name);
}

bool Write(std::string_view key, std::string_view name, const Value& value)
{
    std::string path = Path();
    if (!MakeFolders(Folder(path)))
        return false;
    WriteLock lock(path);
    std::string before;
    if (!lock.Held() || !ReadAll(path, &before))
        return false; // never overwrite what could not be read
    std::string after = WithValue(before, key, name, value);
    return after == before || ReplaceFile(path, after);
}

std::optional<std::string> ReadString(std::string_view key, std::string_view name)
{
    std::optional<Value> value = Read(key, name);
    if (!value || value->type != win32::REG_SZ)
        return std::nullopt;
    std::string text(value->data.begin(), value->data.end());
    return text.substr(0, text.find('\0'));
}

bool WriteString(std::string_view key, std::string_view name, std::string_view text)
{
    Value value { win32::REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end()) };
    value.data.push_back(0);
    return Write(key, name, value);
}

std::string SettingsKey(std::string_view application, std::string_view section)
{
    return "HKEY_CURRENT_USER\\Software\\Program Settings\\" + std::string(application) + "\\"
        + std::string(section);
}

} // namespace platform::registry

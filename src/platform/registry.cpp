// registry.cpp: where the registry file is, reading it (regular files only, size-capped,
// parsed once while unchanged), and the locked atomic rewrite through symlinks.
#include "platform/registry.h"

#include "platform/backend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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

// Whether nobody but us (and root) can have put the file there: its owner and that of every
// folder above it is us or root. A folder of another user's lets that user replace the
// file (and so remove the password); such a file is neither read nor written.
bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

bool TrustedFolders(const std::string& folder)
{
    // The real folders, links resolved: those are what an owner can change.
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return false;
    std::string current = real;
    std::free(real);
    for (;;) {
        struct stat info { };
        if (stat(current.c_str(), &info) != 0 || !TrustedOwner(info.st_uid))
            return false;
        if (current == "/")
            return true;
        current = Folder(current);
    }
}

// The deepest folder of `folder` that exists (a writer makes the rest).
std::string ExistingFolder(std::string folder)
{
    struct stat info { };
    while (stat(folder.c_str(), &info) != 0 && folder != Folder(folder))
        folder = Folder(folder);
    return folder;
}

// What a read of the file found.
enum class Found { Text, Missing, Refused };

// The file's identity: a rewrite (always a rename of a new file) changes it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    bool operator==(const Identity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Identity IdentityOf(const struct stat& info)
{
    return Identity { info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
}

// The last file read, parsed: repeated reads of an unchanged file cost one stat.
struct Snapshot {
    std::string path;
    Identity identity;
    std::optional<Text> text;
};
Snapshot g_snapshot;
int g_fileReads = 0;
std::function<void()> g_beforeRename;

// Reads a regular file of at most kMaxFileBytes, without blocking on whatever sits at the
// path. `info` gets the file's status.
Found ReadRegular(const std::string& path, std::string* bytes, struct stat* info)
{
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Missing from another user's folder: that user may have taken it away.
        if (errno == ENOENT)
            return TrustedFolders(ExistingFolder(Folder(path))) ? Found::Missing : Found::Refused;
        return Found::Refused;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || info->st_size > kMaxFileBytes
        || !TrustedOwner(info->st_uid) || !TrustedFolders(Folder(path))) {
        close(fd);
        return Found::Refused;
    }
    ++g_fileReads;
    bytes->reserve(size_t(info->st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes->size() + size_t(std::max<ssize_t>(n, 0)) > size_t(kMaxFileBytes)) {
            close(fd);
            return Found::Refused; // unreadable, or grown past the limit meanwhile
        }
        if (n == 0)
            break;
        bytes->append(buffer, size_t(n));
    }
    close(fd);
    return Found::Text;
}

// The parsed file for the readers; nullopt when it cannot be read. A missing file is empty.
std::optional<Text> Load(const std::string& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && g_snapshot.text
        && g_snapshot.path == path && g_snapshot.identity == IdentityOf(info)
        && TrustedFolders(Folder(path)))
        return g_snapshot.text;
    std::string bytes;
    switch (ReadRegular(path, &bytes, &info)) {
    case Found::Missing:
        return Text("");
    case Found::Refused:
        return std::nullopt;
    case Found::Text:
        break;
    }
    g_snapshot = Snapshot { path, IdentityOf(info), Text(bytes) };
    return g_snapshot.text;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a write goes: the path itself, or the file its chain of symlinks ends at.
bool ResolveTarget(const std::string& path, std::string* target)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info { };
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = current;
            return true;
        }
        char link[4096];
        ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
        if (n <= 0)
            return false;
        std::string next(link, size_t(n));
        current = next.front() == '/' ? next : Folder(current).append("/").append(next);
    }
    return false; // a loop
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

// A temporary file of ours: `.<name>.` and the six characters mkstemp chose.
bool IsOurTemporary(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// Removes temporary files that a writer left when it died before its rename. Called under
// the lock, so no writer of ours is between its mkstemp and its rename now.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        struct stat info { };
        if (IsOurTemporary(file, name)
            && fstatat(dirfd(dir), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode) && info.st_uid == geteuid())
            unlinkat(dirfd(dir), file.c_str(), 0);
    }
    closedir(dir);
}

// Replaces `target` with `text`: a temporary file beside it with `mode`, synced, renamed
// over it.
bool ReplaceFile(const std::string& target, const std::string& text, mode_t mode)
{
    const std::string folder = Folder(target);
    const std::string name = BaseName(target);
    RemoveStaleTemporaries(folder, name);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0 && WriteAllAndSync(fd, text);
    ok = close(fd) == 0 && ok;
    if (ok && g_beforeRename)
        g_beforeRename();
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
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

void SleepMs(int ms)
{
    timespec pause { 0, long(ms) * 1000000L };
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) { }
}

long NowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// An exclusive lock on the file beside the registry, held for a whole read-modify-write.
// It waits kLockPatienceMs at most, and not at all while our input grab is held: then no
// pump runs, so a wait would freeze the desktop. A writer that gives up changes nothing.
class WriteLock {
public:
    explicit WriteLock(const std::string& path)
        : m_fd(open((path + ".lock").c_str(),
            O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0600))
    {
        struct stat info { };
        if (m_fd >= 0 && (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            Release();
            return;
        }
        const long deadline = NowMs() + (InputGrabbed() || ServerHeld() ? 0 : kLockPatienceMs);
        while (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || NowMs() >= deadline)
                Release();
            else
                SleepMs(2);
        }
    }
    ~WriteLock() { Release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    void Release()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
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

int FileReads() { return g_fileReads; }

void SetBeforeRenameHook(std::function<void()> hook) { g_beforeRename = std::move(hook); }

bool KeyExists(std::string_view key)
{
    constexpr std::string_view root = "HKEY_CURRENT_USER";
    if (key.size() == root.size() && strncasecmp(key.data(), root.data(), root.size()) == 0)
        return true;
    std::optional<Text> text = Load(Path());
    return text && text->HasKey(key);
}

std::optional<Value> Read(std::string_view key, std::string_view name)
{
    return ReadChecked(key, name).value;
}

Lookup ReadChecked(std::string_view key, std::string_view name)
{
    std::optional<Text> text = Load(Path());
    if (!text)
        return {};
    return { true, text->Find(key, name), text->HasDamaged(key, name), text->Count(key, name) };
}

// The locked read-modify-write behind Write and Remove: `change` makes the new text from
// the old one. `ownerOnly` takes every group and other permission off the file.
bool Rewrite(const std::function<std::string(const Text&)>& change, bool ownerOnly = false)
{
    std::string path = Path();
    // Nothing is made or written in another user's folder.
    if (!TrustedFolders(ExistingFolder(Folder(path))) || !MakeFolders(Folder(path)))
        return false;
    WriteLock lock(path);
    std::string target;
    if (!lock.Held() || !ResolveTarget(path, &target) || !TrustedFolders(Folder(target)))
        return false;
    std::string before;
    struct stat info { };
    mode_t mode = 0600;
    bool tighten = false; // an existing file loses group and other permissions
    switch (ReadRegular(target, &before, &info)) {
    case Found::Refused:
        return false; // never overwrite what could not be read
    case Found::Missing:
        break;
    case Found::Text:
        // Not ours, or made read-only by its owner: left alone (ReadRegular refused a
        // file of another user's already).
        if (info.st_uid != geteuid() || !(info.st_mode & S_IWUSR))
            return false;
        mode = info.st_mode & (ownerOnly ? 07700 : 07777);
        tighten = mode != (info.st_mode & 07777);
        break;
    }
    std::string after = change(Text(before));
    if (after == before && !tighten) {
        // Nothing to write; the temporaries of a writer that died still go.
        RemoveStaleTemporaries(Folder(target), BaseName(target));
        return true;
    }
    return ReplaceFile(target, after, mode);
}

bool Write(std::string_view key, std::string_view name, const Value& value)
{
    return Rewrite([&](const Text& text) { return text.WithValue(key, name, value); });
}

bool WriteOwnerOnly(std::string_view key, std::string_view name, const Value& value)
{
    return Rewrite([&](const Text& text) { return text.WithValue(key, name, value); }, true);
}

bool WriteValues(std::string_view key, const std::vector<ValueChange>& changes, bool ownerOnly)
{
    return Rewrite(
        [&](const Text& text) {
            Text current = text;
            std::string out;
            for (const auto& [name, value] : changes) {
                out = value ? current.WithValue(key, name, *value)
                            : current.WithoutValue(key, name);
                current = Text(out);
            }
            return out;
        },
        ownerOnly);
}

bool Remove(std::string_view key, std::string_view name)
{
    // Nothing to remove: no write at all (also none into a file that is not ours).
    const Lookup lookup = ReadChecked(key, name);
    if (lookup.readable && !lookup.value)
        return true;
    return Rewrite([&](const Text& text) { return text.WithoutValue(key, name); });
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

// registry.h: the per-user registry file behind advapi32 and the toolkit's settings store.
//
// One text file per user, `$XDG_CONFIG_HOME/vortel/registry.reg` (by default
// `~/.config/vortel/registry.reg`), in the REGEDIT4 format:
//
//     REGEDIT4
//
//     [HKEY_CURRENT_USER\Control Panel\Desktop]
//     "ScreenSaveUsePassword"=dword:00000001
//     "Name"="text with \\ and \" escaped"
//     "Blob"=hex:01,00
//
// Value types are kept: strings (REG_SZ), dwords (REG_DWORD), binary (REG_BINARY) and any
// other type as hex(N):. Key and value names compare without regard to ASCII case, as on
// Win32. A write is a read-modify-write under an exclusive flock on `registry.reg.lock`
// (waited for about 2 s at most), and replaces the file atomically: a temporary file
// `.registry.reg.XXXXXX` in the same folder, fsync, rename. A new file is mode 0600 in a
// folder made 0700; an existing one keeps its mode. A symlink is written through: its
// target is replaced, in the target's folder. Lines that do not parse are kept as they are:
// a write changes only the one value it is about. Reads take no lock: the file is always
// whole.
//
// Only a regular file of at most 4 MB is read, opened without blocking (a FIFO or a device
// in its place reads as no values at once). A file that cannot be read, is not ours, or has
// no write permission for its owner is never rewritten; temporary files of ours left by a
// writer that died are removed by the next write.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::registry {

struct Value {
    win32::DWORD type = win32::REG_NONE;
    std::vector<std::uint8_t> data {}; // as RegQueryValueExA returns it (a string ends in NUL)
};

// The file in use. SetPath overrides it (tests, vortel-trace); an empty path restores the
// per-user default.
std::string Path();
void SetPath(std::string path);

// True when the key exists: it has a section in the file, or a section below it does.
// HKEY_CURRENT_USER always exists.
bool KeyExists(std::string_view key);

// `key` is a full path such as "HKEY_CURRENT_USER\Control Panel\Desktop"; an empty value
// name is the key's default value (written @=).
std::optional<Value> Read(std::string_view key, std::string_view name);
// The same, telling a missing value from a file that exists but could not be read (a
// reader that must fail closed, such as the password check, needs the difference).
struct Lookup {
    bool readable = false;
    std::optional<Value> value {};
    bool damaged = false; // a line names the value but does not parse (see Text::HasDamaged)
    int lines = 0; // lines that set it (more than one: which was meant is not known)
};
Lookup ReadChecked(std::string_view key, std::string_view name);
// Creates the key's section when needed. False (file unchanged) when the file could not be
// read or written.
bool Write(std::string_view key, std::string_view name, const Value& value);
// Write, and the file becomes readable and writable by its owner only (its group and
// other permissions go, in the same atomic replacement): for values such as a password's
// hash that nobody else may read.
bool WriteOwnerOnly(std::string_view key, std::string_view name, const Value& value);
// Sets (a value) or removes (nullopt) several values of one key in one rewrite: all of them
// or, when the file could not be written, none. `ownerOnly` as for WriteOwnerOnly.
using ValueChange = std::pair<std::string, std::optional<Value>>;
bool WriteValues(std::string_view key, const std::vector<ValueChange>& changes, bool ownerOnly);
// Removes the value (every line that sets it); the key's section stays. True when the value
// is gone afterwards, also when it was not there.
bool Remove(std::string_view key, std::string_view name);

// Strings, for the settings store: a REG_SZ value's text (up to its first NUL); nullopt
// when missing or of another type.
std::optional<std::string> ReadString(std::string_view key, std::string_view name);
bool WriteString(std::string_view key, std::string_view name, std::string_view text);

// Where the toolkit keeps GetSetting/SaveSetting values:
// HKEY_CURRENT_USER\Software\Program Settings\<application>\<section>.
std::string SettingsKey(std::string_view application, std::string_view section);

// ---- The text format ----
// The file's text, parsed once (in time linear in its length, whatever it holds). A UTF-8
// byte order mark at its start is kept once, and a file whose lines end in CR LF gets its
// new and changed lines the same way.
class Text {
public:
    explicit Text(std::string_view text);
    std::optional<Value> Find(std::string_view key, std::string_view name) const;
    // A line of the key's section that names the value but does not parse (a quote
    // missing, text after the data), or any line naming it after a section header that
    // does not parse (its section is not known): kept as it is, and Find does not see it.
    bool HasDamaged(std::string_view key, std::string_view name) const;
    // How many lines of the key's section set the value (Find takes the last).
    int Count(std::string_view key, std::string_view name) const;
    bool HasKey(std::string_view key) const; // the key's section, or one below it
    // The text with one value set, everything else unchanged.
    std::string WithValue(std::string_view key, std::string_view name, const Value& value) const;
    // The text without the value's lines, everything else unchanged.
    std::string WithoutValue(std::string_view key, std::string_view name) const;

private:
    struct Parsed;
    std::shared_ptr<const Parsed> m_parsed;
};

// The same on plain text, for tests.
std::string WithValue(
    std::string_view text, std::string_view key, std::string_view name, const Value& value);
std::optional<Value> Find(std::string_view text, std::string_view key, std::string_view name);
std::string WithoutValue(std::string_view text, std::string_view key, std::string_view name);
bool KeyInText(std::string_view text, std::string_view key);

// ---- For tests ----
// The largest file that is read; a larger one reads as holding no values and is never
// rewritten.
constexpr std::int64_t kMaxFileBytes = std::int64_t(4) << 20;
// How long a write waits for another writer's lock before it gives up, in milliseconds.
// While our window holds the pointer and keyboard grab a write does not wait at all.
constexpr int kLockPatienceMs = 2000;
// How many times the file's bytes have been read since the process started (a read of an
// unchanged file is served from the last one).
int FileReads();
// Called after the new text is written and synced, before the rename (to test a kill).
void SetBeforeRenameHook(std::function<void()> hook);

} // namespace platform::registry

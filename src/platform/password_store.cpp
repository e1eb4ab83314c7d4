// password_store.cpp: yescrypt hashes through libxcrypt's crypt_r and crypt_gensalt_rn,
// kept in the registry file.
#include "platform/password_store.h"

#include "platform/registry.h"
#include "platform/trace.h"

#include <crypt.h>
#include <cstring>
#include <memory>
#include <string.h>

namespace platform::password {
namespace {

constexpr std::string_view YescryptPrefix = "$y$";

// crypt_r's working state holds key material while it runs: it is zeroed before the first
// use (libxcrypt asks for that) and wiped after the last.
class CryptState {
public:
    CryptState()
        : m_data(std::make_unique<crypt_data>())
    {
    }
    ~CryptState() { explicit_bzero(m_data.get(), sizeof(crypt_data)); }
    CryptState(const CryptState&) = delete;
    CryptState& operator=(const CryptState&) = delete;
    crypt_data* get() { return m_data.get(); }

private:
    std::unique_ptr<crypt_data> m_data;
};

// libxcrypt reports failure as a null pointer or as a string that starts with '*'.
bool CryptFailed(const char* out) { return out == nullptr || out[0] == '*'; }

bool SameBytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The text of a plain string value (one NUL, at the end); empty for anything else.
std::string StringText(const registry::Value& value)
{
    const auto& data = value.data;
    if (value.type != win32::REG_SZ || data.empty() || data.back() != 0)
        return {};
    std::string text(data.begin(), data.end() - 1);
    if (text.find('\0') != std::string::npos)
        return {};
    return text;
}

// The Latin-1 form of UTF-8 text whose characters are all below U+0100 and not all ASCII:
// what earlier versions, which typed Latin-1, hashed for the same keys. False when there is
// no such form (ASCII alone, a character above U+00FF, or bytes that are no UTF-8).
bool Latin1Form(const Secret& utf8, Secret* latin1)
{
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.c_str());
    bool wide = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            latin1->Append(char(c));
            continue;
        }
        // Two bytes, 110000xx 10xxxxxx, for U+0080 to U+00FF.
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size() || (text[i + 1] & 0xC0) != 0x80)
            return false;
        latin1->Append(char(((c & 0x03) << 6) | (text[i + 1] & 0x3F)));
        ++i;
        wide = true;
    }
    return wide;
}

bool HashOfIs(const char* text, std::string_view hash)
{
    const std::string setting(hash);
    CryptState state;
    const char* out = crypt_r(text, setting.c_str(), state.get());
    return !CryptFailed(out) && SameBytes(out, hash);
}

} // namespace

namespace {

// A hash is there, in a line that parses or not.
bool HashThere(const registry::Lookup& hash) { return hash.value || hash.damaged; }

// The switch's line (or the header of its section) does not parse, or is there twice:
// whether the password was meant to be on is not known.
bool SwitchDamaged(const registry::Lookup& flag) { return flag.damaged || flag.lines > 1; }

} // namespace

Stored ReadStored()
{
    const registry::Lookup lookup = registry::ReadChecked(DesktopKey, HashValueName);
    if (!lookup.readable)
        return { StoredState::Unreadable, {} };
    // A line of the hash that no longer parses, two of them (which one is meant?), or a
    // damaged switch beside it is a damaged hash, not "no password": it refuses everything.
    if (lookup.damaged || lookup.lines > 1
        || (HashThere(lookup) && SwitchDamaged(registry::ReadChecked(DesktopKey, SwitchValueName))))
        return { StoredState::Hash, {} };
    if (!lookup.value)
        return { StoredState::None, {} };
    return { StoredState::Hash, StringText(*lookup.value) };
}

bool StoreUnreadable() { return !registry::ReadChecked(DesktopKey, SwitchValueName).readable; }

bool SwitchFailsClosed()
{
    const registry::Lookup flag = registry::ReadChecked(DesktopKey, SwitchValueName);
    if (!flag.readable)
        return true;
    return SwitchDamaged(flag) && HashThere(registry::ReadChecked(DesktopKey, HashValueName));
}

std::optional<std::string> HashPassword(const Secret& secret)
{
    trace::Scope scope;
    std::optional<std::string> hash;
    char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // No random bytes passed: the library takes them from the kernel. Count 0: its
    // default cost.
    if (crypt_gensalt_rn(YescryptPrefix.data(), 0, nullptr, 0, setting, sizeof setting)) {
        CryptState state;
        const char* out = crypt_r(secret.c_str(), setting, state.get());
        if (!CryptFailed(out) && std::string_view(out).starts_with(YescryptPrefix))
            hash = out;
    }
    if (scope.Outer())
        trace::Line("HashPassword %s -> %d", TypedTextPlaceholder, hash.has_value());
    return hash;
}

bool Matches(const Secret& secret, std::string_view hash)
{
    trace::Scope scope;
    bool match = false;
    if (hash.starts_with(YescryptPrefix) && hash.size() < CRYPT_OUTPUT_SIZE
        && hash.find('\0') == std::string_view::npos) {
        match = HashOfIs(secret.c_str(), hash);
        // A password set by an earlier version, which took the keyboard's text as Latin-1,
        // was hashed in that form: it still ends the saver when typed now.
        Secret latin1;
        if (!match && Latin1Form(secret, &latin1))
            match = HashOfIs(latin1.c_str(), hash);
    }
    if (scope.Outer())
        trace::Line("CheckPassword %s -> %d", TypedTextPlaceholder, match);
    return match;
}

bool StoreHash(std::string_view hash)
{
    // Nobody else may read the hash (it could be attacked offline): the file becomes 0600.
    registry::Value value { win32::REG_SZ, std::vector<std::uint8_t>(hash.begin(), hash.end()) };
    value.data.push_back(0);
    return registry::WriteOwnerOnly(DesktopKey, HashValueName, value);
}

bool RemoveHash() { return registry::Remove(DesktopKey, HashValueName); }

bool SetPassword(std::string_view hash)
{
    registry::Value value { win32::REG_SZ, std::vector<std::uint8_t>(hash.begin(), hash.end()) };
    value.data.push_back(0);
    return registry::WriteValues(DesktopKey,
        { { HashValueName, value },
            { SwitchValueName, registry::Value { win32::REG_DWORD, { 1, 0, 0, 0 } } } },
        true);
}

bool RemovePassword()
{
    return registry::WriteValues(DesktopKey,
        { { HashValueName, std::nullopt },
            { SwitchValueName, registry::Value { win32::REG_DWORD, { 0, 0, 0, 0 } } } },
        false);
}

bool SetSwitch(bool on)
{
    const std::uint8_t value = on ? 1 : 0;
    return registry::Write(DesktopKey, SwitchValueName, { win32::REG_DWORD, { value, 0, 0, 0 } });
}

} // namespace platform::password

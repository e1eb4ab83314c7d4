// advapi32.cpp: RegOpenKeyA, RegQueryValueExA, RegSetValueExA and RegCloseKey over the
// registry file. An open key is a handle to its path; every query reads the file afresh,
// so a value written by another process is seen at once.
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace win32 {
namespace {

using platform::trace::Hex;
using platform::trace::Line;
using platform::trace::Quote;
using platform::trace::Scope;

constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr char kCurrentUser[] = "HKEY_CURRENT_USER";

std::map<HKEY, std::string> g_keys;
// Counts up with each successful open. A closed handle is not given to the next key, so using it
// again yields ERROR_INVALID_HANDLE.
HKEY g_nextKey = 0x00000010;

// The path of an open key, or nullptr when `key` is not one.
const std::string* KeyPath(HKEY key)
{
    // HKEY_CURRENT_USER is never in g_keys. Its path is static because callers receive a pointer
    // to it.
    static const std::string currentUser = kCurrentUser;
    if (key == HKEY_CURRENT_USER)
        return &currentUser;
    // A pointer into the map stays valid while other keys are opened or closed, until this key
    // itself is erased.
    auto it = g_keys.find(key);
    return it == g_keys.end() ? nullptr : &it->second;
}

LONG OpenKey(HKEY key, const char* subKey, HKEY* result)
{
    const std::string* base = KeyPath(key);
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!base)
        return ERROR_INVALID_HANDLE;
    // Works on a copy, since the base key's stored path must not change.
    std::string path = *base;
    std::string sub = subKey ? subKey : "";
    // Trailing backslashes are dropped so that "A\B\" and "A\B" give the same path. A null or
    // empty subkey opens the base key again under a new handle.
    while (!sub.empty() && sub.back() == '\\')
        sub.pop_back();
    if (!sub.empty())
        path += "\\" + sub;
    // Opening does not create a key. On this and the earlier failures `*result` is left untouched.
    if (!platform::registry::KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    *result = g_nextKey++;
    g_keys[*result] = path;
    return ERROR_SUCCESS;
}

LONG QueryValue(
    HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize)
{
    const std::string* path = KeyPath(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // A buffer without its size could not be bounded, so it is refused. A size without a buffer is
    // a valid query.
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    // A null name and an empty one select the same value.
    auto value = platform::registry::Read(*path, valueName ? valueName : "");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    // Set before the size check, so the caller learns the type even when the buffer turns out too
    // small.
    if (type)
        *type = value->type;
    // Without a size pointer there is no buffer either, so the call only tells whether the value
    // exists and its type.
    if (!dataSize)
        return ERROR_SUCCESS;
    DWORD size = DWORD(value->data.size());
    // No buffer: a size query. A buffer too small: the size needed, nothing copied.
    LONG status = ERROR_SUCCESS;
    // For a 4-byte value, a 2-byte buffer gets ERROR_MORE_DATA and a size of 4; a null buffer gets
    // ERROR_SUCCESS and the same 4.
    if (data && *dataSize < size)
        status = ERROR_MORE_DATA;
    else if (data && size)
        std::memcpy(data, value->data.data(), size);
    *dataSize = size;
    return status;
}

} // namespace

LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result)
{
    Scope scope;
    LONG status = OpenKey(key, subKey, result);
    // `*result` is read only on success; after a failure it may be a null pointer or never set.
    if (scope.Outer())
        Line("RegOpenKeyA %s %s -> %d %s", Hex(key).c_str(), Quote(subKey).c_str(), status,
            Hex(status == ERROR_SUCCESS ? *result : 0).c_str());
    return status;
}

LONG RegQueryValueExA(
    HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize)
{
    Scope scope;
    // Saved first because QueryValue overwrites `*dataSize`; the trace line shows both the size
    // offered and the size returned.
    DWORD sizeIn = dataSize ? *dataSize : 0;
    LONG status = QueryValue(key, valueName, reserved, type, data, dataSize);
    if (scope.Outer())
        Line("RegQueryValueExA %s %s %u -> %d %u", Hex(key).c_str(), Quote(valueName).c_str(),
            sizeIn, status, dataSize ? *dataSize : 0);
    return status;
}

LONG RegSetValueExA(
    HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    Scope scope;
    const std::string* path = KeyPath(key);
    LONG status = ERROR_SUCCESS;
    // The handle is checked before the arguments, and nothing is written unless both pass. Null
    // data with size 0 is allowed and stores an empty value. Whatever makes the write fail, the
    // caller sees ERROR_ACCESS_DENIED.
    if (!path)
        status = ERROR_INVALID_HANDLE;
    else if (reserved || (!data && dataSize))
        status = ERROR_INVALID_PARAMETER;
    else if (!platform::registry::Write(*path, valueName ? valueName : "",
                 { type, std::vector<BYTE>(data, data + dataSize) }))
        status = ERROR_ACCESS_DENIED;
    if (scope.Outer())
        Line("RegSetValueExA %s %s %u %u -> %d", Hex(key).c_str(), Quote(valueName).c_str(), type,
            dataSize, status);
    return status;
}

LONG RegCloseKey(HKEY key)
{
    Scope scope;
    LONG status = ERROR_INVALID_HANDLE;
    // Closing HKEY_CURRENT_USER succeeds but changes nothing, so it stays usable. For other
    // handles erase returns 0 when the key is not open, so a second close fails.
    if (key == HKEY_CURRENT_USER || g_keys.erase(key))
        status = ERROR_SUCCESS;
    if (scope.Outer())
        Line("RegCloseKey %s -> %d", Hex(key).c_str(), status);
    return status;
}

} // namespace win32

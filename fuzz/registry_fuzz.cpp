// Fuzzes the registry file's text: parse, set one value, parse again. The value set reads
// back exactly, every other value reads as before, and setting it again changes nothing.
#include "platform/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace reg = platform::registry;

constexpr const char* kKeys[] = { "HKEY_CURRENT_USER\\Control Panel\\Desktop",
    "HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel", "HKEY_CURRENT_USER\\K" };
constexpr const char* kNames[] = { "ScreenSaveUsePassword", "Speed", "", "B", "S", "Fuzz" };

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Same(const std::optional<reg::Value>& a, const std::optional<reg::Value>& b)
{
    return a.has_value() == b.has_value() && (!a || (a->type == b->type && a->data == b->data));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The last bytes choose the value written: its key, its type, its data.
    if (size < 3)
        return 0;
    const std::size_t dataSize = std::min<std::size_t>(data[size - 1] % 32, size - 3);
    const std::string text(reinterpret_cast<const char*>(data), size - 3 - dataSize);
    const char* key = kKeys[data[size - 2] % 3];
    const std::uint8_t kinds[] = { 1, 1, 1, 3, 4, 4, 7, 0xFF };
    reg::Value value { kinds[data[size - 3] % 8],
        std::vector<std::uint8_t>(data + size - 3 - dataSize, data + size - 3) };
    if (value.type == 1 && (value.data.empty() || value.data.back() != 0))
        value.data.push_back(0);

    const reg::Text before(text);
    const std::string written = before.WithValue(key, "Fuzz", value);
    const reg::Text after(written);
    Check(Same(after.Find(key, "Fuzz"), value));
    for (const char* k : kKeys)
        for (const char* n : kNames)
            if (!(k == key && std::string(n) == "Fuzz"))
                Check(Same(after.Find(k, n), before.Find(k, n)));
    Check(after.HasKey(key));
    Check(after.WithValue(key, "Fuzz", value) == written);
    return 0;
}

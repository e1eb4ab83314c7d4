// bmp_patch: writes a copy of a file with a few bytes changed, for the tests that feed
// damaged BMP files to the resource checks.
//
//   bmp_patch IN OUT [EDIT...]
// EDIT is one of
//   truncate:N      keep only the first N bytes
//   append:N        add N zero bytes at the end
//   u8:OFFSET:V     set the byte at OFFSET
//   u16:OFFSET:V    set a little-endian 16-bit number
//   u32:OFFSET:V    set a little-endian 32-bit number (V may be negative)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool Apply(const std::string& edit, std::vector<std::uint8_t>& bytes)
{
    const auto colon = edit.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string kind = edit.substr(0, colon);
    const std::string rest = edit.substr(colon + 1);
    if (kind == "truncate" || kind == "append") {
        const std::size_t n = std::strtoull(rest.c_str(), nullptr, 0);
        if (kind == "truncate")
            bytes.resize(n < bytes.size() ? n : bytes.size());
        else
            bytes.resize(bytes.size() + n, 0);
        return true;
    }
    const auto second = rest.find(':');
    if (second == std::string::npos)
        return false;
    const std::size_t offset = std::strtoull(rest.substr(0, second).c_str(), nullptr, 0);
    const auto value
        = static_cast<std::uint32_t>(std::strtoll(rest.substr(second + 1).c_str(), nullptr, 0));
    const int size = kind == "u8" ? 1 : kind == "u16" ? 2 : kind == "u32" ? 4 : 0;
    if (size == 0 || offset + size > bytes.size())
        return false;
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bmp_patch IN OUT [EDIT...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bmp_patch: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 3; i < argc; ++i) {
        if (!Apply(argv[i], bytes)) {
            std::fprintf(stderr, "bmp_patch: bad edit %s\n", argv[i]);
            return 2;
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}

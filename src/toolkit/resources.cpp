// resources.cpp: the program's bitmap resources and icon, from the bytes embedded at build
// time (resources/resource_data.h).
#include "toolkit/resources.h"

#include "platform/bmp.h"
#include "resource_data.h"

#include <algorithm>
#include <array>

namespace toolkit {

std::span<const std::uint8_t> ResourceBmp(int id) { return resources::EmbeddedBmp(id); }

std::span<const std::uint32_t> ProgramIcon()
{
    constexpr int kSize = 32;
    // Decoded once; the build checked that the file is a 32 x 32, 32 bpp BMP.
    static const std::array<std::uint32_t, kSize* kSize> icon = [] {
        std::array<std::uint32_t, kSize * kSize> pixels {};
        platform::bmp::ReadResult read = platform::bmp::Read(resources::EmbeddedIcon());
        if (read.ok() && read.image.width == kSize && read.image.height == kSize)
            std::copy(read.image.pixels.begin(), read.image.pixels.end(), pixels.begin());
        return pixels;
    }();
    return icon;
}

} // namespace toolkit

// resources.cpp: the program's bitmap resources and icon, from the bytes embedded at build
// time (resources/resource_data.h).
//
// LoadResPicture makes a new bitmap from a resource at every call: a 1 bpp resource becomes a
// monochrome bitmap (CreateBitmap), a 24 bpp one a bottom-up 24 bpp DIB section, as the file
// stores it.
#include "toolkit/resources.h"

#include "platform/bmp.h"
#include "platform/trace.h"
#include "resource_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace toolkit {
namespace {

using platform::bmp::Image;

// CreateBitmap's layout: rows padded to 16 bits, first row on top, leftmost pixel in the
// high bit, 1 for white and 0 for any other colour.
win32::HBITMAP MonoBitmap(const Image& image)
{
    const std::size_t stride = std::size_t((image.width + 15) / 16) * 2;
    std::vector<std::uint8_t> bits(stride * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = bits.data() + stride * y;
        for (int x = 0; x < image.width; ++x) {
            if (image.Rgb(x, y) == 0xFFFFFF)
                row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
    }
    return win32::CreateBitmap(image.width, image.height, 1, 1, bits.data());
}

// A bottom-up 24 bpp DIB section (positive biHeight) holding the rows as a BMP stores them:
// bottom row first, bytes blue, green, red, each row padded to 4 bytes.
win32::HBITMAP ColourBitmap(const Image& image)
{
    const std::size_t stride = std::size_t(platform::bmp::Stride(image.width, 24));
    win32::BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(win32::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = win32::BI_RGB;
    info.bmiHeader.biSizeImage = win32::DWORD(stride * image.height);
    void* bits = nullptr;
    const win32::HBITMAP bitmap
        = win32::CreateDIBSection(0, &info, win32::DIB_RGB_COLORS, &bits, 0, 0);
    if (!bitmap || !bits)
        return bitmap;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = out + stride * (image.height - 1 - y);
        std::memset(row, 0, stride);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t rgb = image.Rgb(x, y);
            row[3 * x] = std::uint8_t(rgb);
            row[3 * x + 1] = std::uint8_t(rgb >> 8);
            row[3 * x + 2] = std::uint8_t(rgb >> 16);
        }
    }
    return bitmap;
}

win32::HBITMAP MakeBitmap(int id)
{
    const std::span<const std::uint8_t> bytes = resources::EmbeddedBmp(id);
    if (bytes.empty())
        return 0;
    const platform::bmp::ReadResult read = platform::bmp::Read(bytes);
    if (!read.ok())
        return 0;
    return read.image.bitCount == 1 ? MonoBitmap(read.image) : ColourBitmap(read.image);
}

} // namespace

win32::HBITMAP LoadResPicture(int id)
{
    platform::trace::Scope scope;
    const win32::HBITMAP bitmap = MakeBitmap(id);
    if (scope.Outer())
        platform::trace::Line("LoadResPicture %d -> 0x%08X", id, bitmap);
    return bitmap;
}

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

// bmp.h: reading and writing uncompressed BMP files.
//
// The reader takes the file's bytes and gives a decoded image, or an error text saying why
// it refused them: truncated data, a missing "BM" magic, an info header other than the
// 40-byte BITMAPINFOHEADER, compression, a depth other than 1, 24 or 32 bits, or a size that
// is zero, negative or too large. Rows may be stored bottom-up (positive height) or
// top-down (negative height). Nothing here depends on the display.
//
// The writer makes bottom-up files with a 40-byte header, rows padded to 4 bytes; the
// reader reads everything it writes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::bmp {

// Larger images are refused: a side of more than kMaxSide pixels or more than kMaxPixels.
constexpr int kMaxSide = 32768;
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

struct Image {
    int width = 0;
    int height = 0; // number of rows, always positive once read
    int bitCount = 0; // 1, 24 or 32
    // 1 bpp: the colours (0x00RRGGBB) of palette index 0 and 1.
    std::array<std::uint32_t, 2> palette {};
    // width * height values, top row first. 1 bpp: the palette index, 0 or 1. 24 bpp:
    // 0x00RRGGBB. 32 bpp: 0xAARRGGBB, the file's fourth byte of each pixel as alpha.
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    // The pixel's colour, 0x00RRGGBB (1 bpp through the palette, 32 bpp without alpha).
    std::uint32_t Rgb(int x, int y) const
    {
        std::uint32_t v = At(x, y);
        return bitCount == 1 ? palette[v & 1] : v & 0x00FFFFFF;
    }
};

struct ReadResult {
    Image image;
    std::string error; // why the bytes were refused; empty when they were read
    bool ok() const { return error.empty(); }
};

ReadResult Read(std::span<const std::uint8_t> bytes);
// The largest file ReadFile reads: the largest image with its headers and row padding.
constexpr std::int64_t kMaxFileBytes = 4 * kMaxPixels + 4 * kMaxSide + 1024;

// Reads a regular file of at most kMaxFileBytes, opened without blocking; anything else,
// and an unreadable file, is an error like any other. Errors start with the path.
ReadResult ReadFile(const std::string& path);

// A bottom-up BMP of the image at its own depth (1, 24 or 32 bits).
std::vector<std::uint8_t> Write(const Image& image);
// A bottom-up 24 bpp BMP of XRGB pixels (0x00RRGGBB), `stride` pixels from row to row.
std::vector<std::uint8_t> Write24(int width, int height, const std::uint32_t* xrgb, int stride);
// Writes bytes to a file; false with a reason in *error when it cannot.
bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error);

// Bytes from row to row in a BMP of this width and depth: padded to 4.
constexpr std::int64_t Stride(std::int64_t width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace platform::bmp

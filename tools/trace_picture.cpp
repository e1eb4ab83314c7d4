// trace_picture.cpp: reading the desktop BMP and keeping and writing the canvas's image.
#include "trace_picture.h"

#include "platform/bmp.h"
#include "platform/gdi.h"

#include <cstring>

namespace tracetool {

// On a failed read the backend is left untouched.
bool LoadDesktop(const std::string& path, platform::HeadlessBackend& backend, std::string* error)
{
    const platform::bmp::ReadResult result = platform::bmp::ReadFile(path);
    if (!result.ok()) {
        *error = result.error; // it names the path
        return false;
    }
    const platform::bmp::Image& image = result.image;
    // Widened before multiplying, so the product can't overflow an int.
    std::vector<std::uint32_t> pixels(std::size_t(image.width) * std::size_t(image.height));
    // Rows are packed without padding: in a picture 3 wide, pixel (2, 1) lands at index 5.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] = image.Rgb(x, y);
    backend.SetScreenImage(pixels.data(), image.width, image.height, image.width);
    return true;
}

// A refused bitmap leaves the picture as it was; if nothing was taken before, Write reports that.
void Picture::Take(win32::HBITMAP bitmap)
{
    platform::gdi::BitmapInfo info;
    if (!platform::gdi::GetBitmapInfo(bitmap, &info)
        || info.format != platform::gdi::Format::Xrgb32)
        return;
    m_width = info.width;
    m_height = info.height;
    m_pixels.resize(std::size_t(m_width) * std::size_t(m_height));
    for (int y = 0; y < m_height; ++y) {
        // Rows are kept top first. In a bottom-up bitmap 4 high, row 0 comes from stored row 3.
        const int stored = info.topDown ? y : m_height - 1 - y;
        // The stride counts bytes and may exceed the row's pixels, so each row is copied
        // separately, without its padding.
        std::memcpy(&m_pixels[std::size_t(y) * std::size_t(m_width)],
            info.bits + std::ptrdiff_t(stored) * info.stride,
            std::size_t(m_width) * sizeof(std::uint32_t));
    }
}

bool Picture::Write(const std::string& path, std::string* error) const
{
    if (m_pixels.empty()) {
        *error = "the canvas had no image to write";
        return false;
    }
    // The last argument is the row length in pixels, equal to the width because Take packs the
    // rows.
    const std::vector<std::uint8_t> bytes
        = platform::bmp::Write24(m_width, m_height, m_pixels.data(), m_width);
    return platform::bmp::WriteFile(path, bytes, error);
}

} // namespace tracetool

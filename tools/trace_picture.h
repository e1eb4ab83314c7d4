// trace_picture.h: vortel-trace's pictures: the desktop it shows and the image it writes.
#pragma once

#include "platform/headless.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tracetool {

// Makes the BMP file the headless screen's picture (from the top-left corner, unscaled).
bool LoadDesktop(const std::string& path, platform::HeadlessBackend& backend, std::string* error);

// A copy of a colour bitmap, written out later as a 24 bpp BMP.
class Picture {
public:
    // Copies the bitmap's pixels now (a 32 bpp bitmap; anything else is refused at Write).
    void Take(win32::HBITMAP bitmap);
    bool Write(const std::string& path, std::string* error) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

} // namespace tracetool

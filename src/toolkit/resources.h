// resources.h: the program's bitmap resources, embedded at build time.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <span>

namespace toolkit {

// A new bitmap handle for bitmap resource `id` (2 to 15), or 0 when there is none.
// The caller owns it and releases it with DeleteObject.
win32::HBITMAP LoadResPicture(int id);

// The embedded BMP file of resource `id`; empty when there is none.
std::span<const std::uint8_t> ResourceBmp(int id);

// The 32 x 32 program icon, ARGB, row-major.
std::span<const std::uint32_t> ProgramIcon();

} // namespace toolkit

// resource_data.h: the bitmap resources and the icon as embedded at build time.
//
// The bytes are the committed .bmp files, unchanged, checked at configure time: an
// uncompressed bottom-up BMP each, of the size and depth its id needs. The toolkit's
// resources.h builds bitmaps and the icon from them.
#pragma once

#include <cstdint>
#include <span>

namespace resources {

// The BMP file of bitmap resource `id` (2 to 15); empty for any other id.
std::span<const std::uint8_t> EmbeddedBmp(int id);

// The program icon's BMP file: 32 x 32, 32 bpp, alpha in the fourth byte of each pixel.
std::span<const std::uint8_t> EmbeddedIcon();

} // namespace resources

// Fuzzes the BMP reader: whatever it accepts is a whole image that writes and reads back
// the same.
#include "platform/bmp.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Aborts instead of using assert, so a failed check still stops a build with NDEBUG and libFuzzer
// keeps the input.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const platform::bmp::ReadResult result = platform::bmp::Read({ data, size });
    // A refused input is a normal outcome; only accepted ones must hold what follows.
    if (!result.ok())
        return 0;
    const platform::bmp::Image& image = result.image;
    Check(image.width > 0 && image.height > 0);
    // The sign check comes first: a negative side cast to size_t would become huge.
    Check(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height));
    const std::vector<std::uint8_t> bytes = platform::bmp::Write(image);
    const platform::bmp::ReadResult again = platform::bmp::Read(bytes);
    // The second read is compared with the first image, not with the input's bytes.
    Check(again.ok());
    Check(again.image.width == image.width && again.image.height == image.height);
    Check(again.image.bitCount == image.bitCount && again.image.pixels == image.pixels);
    // At other depths a palette difference passes unnoticed.
    if (image.bitCount == 1)
        Check(again.image.palette == image.palette);
    return 0;
}

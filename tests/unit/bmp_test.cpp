// The BMP reader and writer: exact decoding of hand-made files, round trips, and the
// refusal of damaged or unsupported input.
#include "platform/bmp.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::bmp::Image;
using Bytes = std::vector<std::uint8_t>;

// Stores the value low byte first over four bytes that already exist: 0x12345678 goes in as 78 56
// 34 12. The vector is not grown, so `at + 3` must lie inside it.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Keeps just the low 16 bits of `v`, again low byte first, and needs `at + 1` inside the vector.
void Put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Headers for a file of `bits` per pixel with the pixel data at `offset`, data bytes after.
Bytes Headers(int width, int height, int bits, std::size_t offset, std::size_t dataSize)
{
    // The buffer starts as zeros, so fields not set below, such as compression at 30 and the
    // palette count at 46, stay zero. The caller fills in palette and pixels.
    Bytes b(offset + dataSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, std::uint32_t(offset));
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(width));
    // A negative height wraps on the cast: -2 is stored as 0xFFFFFFFE, which marks the rows as
    // running top to bottom.
    Put32(b, 22, std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, std::uint32_t(bits));
    return b;
}

// A 3 x 2, 24 bpp file written byte by byte: each row 9 bytes of pixels, 3 of padding.
Bytes Hand24(bool topDown)
{
    // Two rows of 12 bytes give the 24 data bytes, straight after the 54 bytes of headers.
    Bytes b = Headers(3, topDown ? -2 : 2, 24, 54, 24);
    const std::uint8_t top[] = { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09 };
    const std::uint8_t bottom[] = { 0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xC1, 0xC2, 0xC3 };
    // The row at 54 comes first in the file: the upper one when top-down, the lower one otherwise.
    // The second starts 12 bytes on, at 66, and the padding between stays zero.
    std::copy(std::begin(topDown ? top : bottom), std::end(topDown ? top : bottom), &b[54]);
    std::copy(std::begin(topDown ? bottom : top), std::end(topDown ? bottom : top), &b[66]);
    return b;
}

TEST(Bmp, Reads24BitRowsInEitherOrder)
{
    // Both files hold the same picture, so the expectations do not depend on the order; y = 0 is
    // the upper row either way.
    for (bool topDown : { false, true }) {
        platform::bmp::ReadResult r = platform::bmp::Read(Hand24(topDown));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.image.width, 3);
        EXPECT_EQ(r.image.height, 2);
        EXPECT_EQ(r.image.bitCount, 24);
        // Bytes are blue, green, red.
        EXPECT_EQ(r.image.At(0, 0), 0x030201u) << topDown;
        EXPECT_EQ(r.image.At(2, 0), 0x090807u) << topDown;
        EXPECT_EQ(r.image.At(0, 1), 0xA3A2A1u) << topDown;
        EXPECT_EQ(r.image.Rgb(2, 1), 0xC3C2C1u) << topDown;
    }
}

TEST(Bmp, Reads1BitRowsHighBitFirstWithThePalette)
{
    // 10 x 2: a row is 2 bytes of bits padded to 4. Palette (blue, green, red, 0): index 0
    // red, index 1 blue.
    Bytes b = Headers(10, 2, 1, 62, 8);
    // The palette fills bytes 54 to 61, four per entry, which is why the pixels start at 62. The
    // fourth byte of each entry keeps its zero.
    b[54] = 0x00, b[55] = 0x00, b[56] = 0xFF;
    b[58] = 0xFF, b[59] = 0x00, b[60] = 0x00;
    // 0x40 has only its second-highest bit set, and in a row's second byte that is x = 8 + 1 = 9.
    b[62] = 0x00, b[63] = 0x40; // bottom row: only x = 9 is set
    // 0x81 sets the first and last bits of its byte, x = 0 and 7. 0xBF is 10111111: x = 8 set, x =
    // 9 clear, and six ones beyond the width of 10.
    b[66] = 0x81, b[67] = 0xBF; // top row: x = 0, 7, 8 set; the padding bits are ignored
    platform::bmp::ReadResult r = platform::bmp::Read(b);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.image.palette[0], 0xFF0000u);
    EXPECT_EQ(r.image.palette[1], 0x0000FFu);
    const std::uint32_t top[] = { 1, 0, 0, 0, 0, 0, 0, 1, 1, 0 };
    const std::uint32_t bottom[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    for (int x = 0; x < 10; ++x) {
        // At gives the palette index for a 1-bit image; Rgb, checked below, gives the colour that
        // index selects.
        EXPECT_EQ(r.image.At(x, 0), top[x]) << x;
        EXPECT_EQ(r.image.At(x, 1), bottom[x]) << x;
    }
    EXPECT_EQ(r.image.Rgb(0, 0), 0x0000FFu);
    EXPECT_EQ(r.image.Rgb(1, 0), 0xFF0000u);
}

TEST(Bmp, Reads32BitPixelsWithAlpha)
{
    Bytes b = Headers(1, 1, 32, 54, 4);
    // One pixel of four bytes fills its row without padding. At keeps the fourth byte as the top
    // eight bits, and Rgb drops it.
    b[54] = 0x10, b[55] = 0x20, b[56] = 0x30, b[57] = 0x80;
    platform::bmp::ReadResult r = platform::bmp::Read(b);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.image.At(0, 0), 0x80302010u);
    EXPECT_EQ(r.image.Rgb(0, 0), 0x302010u);
}

// Builds a repeatable image, rows from the top down: the same arguments give the same pixels, so a
// test can call it again to get the expected values.
Image Pattern(int width, int height, int bits)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bitCount = bits;
    image.palette = { 0x000000, 0xFFFFFF };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps, and the products are formed before the exclusive or. At x
            // = 1, y = 0 the value is 0x9E3779B1.
            const std::uint32_t v = std::uint32_t(x * 2654435761u ^ y * 40503u);
            // Values are cut to what the depth can store, or a round trip could not return them
            // equal. 0x9E3779B1 gives 1 at 1 bit, 0x3779B1 at 24 bits and itself at 32.
            image.pixels.push_back(bits == 1 ? (v >> 7) & 1 : bits == 24 ? v & 0xFFFFFF : v);
        }
    }
    return image;
}

TEST(Bmp, WriteThenReadGivesTheSameImage)
{
    struct Case {
        int width, height, bits;
    };
    // Odd widths exercise the row padding at every depth.
    const Case cases[] = { { 1, 1, 1 }, { 47, 52, 1 }, { 33, 3, 1 }, { 121, 79, 24 }, { 5, 4, 24 },
        { 32, 32, 32 }, { 3, 7, 32 } };
    for (const Case& c : cases) {
        const Image image = Pattern(c.width, c.height, c.bits);
        const Bytes bytes = platform::bmp::Write(image);
        // 54 bytes of headers, 8 more for a two-colour palette, then whole padded rows. A row of
        // 121 pixels at 24 bits has 363 bytes of colour, so it needs one byte of padding.
        EXPECT_EQ(bytes.size(),
            54u + (c.bits == 1 ? 8u : 0u)
                + std::size_t(platform::bmp::Stride(c.width, c.bits)) * c.height);
        // The height is put together from its bytes because Read accepts both row orders, so the
        // round trip alone would not show which one Write chose.
        const std::int32_t storedHeight
            = std::int32_t(bytes[22] | bytes[23] << 8 | bytes[24] << 16 | bytes[25] << 24);
        EXPECT_EQ(storedHeight, c.height) << "written bottom-up";
        platform::bmp::ReadResult r = platform::bmp::Read(bytes);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.image.width, c.width);
        EXPECT_EQ(r.image.height, c.height);
        EXPECT_EQ(r.image.bitCount, c.bits);
        EXPECT_EQ(r.image.pixels, image.pixels) << c.width << "x" << c.height << "x" << c.bits;
    }
}

TEST(Bmp, Write24TakesRowsAtAStride)
{
    // 2 x 2 pixels in a buffer 3 pixels wide; the third column must not be written.
    const std::uint32_t buffer[] = { 0x112233, 0x445566, 0xDEAD00, 0x778899, 0xAABBCC, 0xDEAD00 };
    // The stride of 3 counts pixels of the buffer, not bytes: the second row starts at buffer[3].
    platform::bmp::ReadResult r = platform::bmp::Read(platform::bmp::Write24(2, 2, buffer, 3));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(
        r.image.pixels, (std::vector<std::uint32_t> { 0x112233, 0x445566, 0x778899, 0xAABBCC }));
}

TEST(Bmp, FilesRoundTripAndMissingFilesAreNamed)
{
    const std::string path = ::testing::TempDir() + "bmp_test_roundtrip.bmp";
    const Bytes bytes = platform::bmp::Write(Pattern(9, 4, 24));
    std::string error;
    ASSERT_TRUE(platform::bmp::WriteFile(path, bytes, &error)) << error;
    platform::bmp::ReadResult r = platform::bmp::ReadFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.image.pixels, Pattern(9, 4, 24).pixels);
    // Besides cleaning up, this makes the path a missing file for the second half of the test.
    std::remove(path.c_str());

    r = platform::bmp::ReadFile(path);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    EXPECT_FALSE(platform::bmp::WriteFile("/nonexistent-dir/x.bmp", bytes, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.bmp"), std::string::npos) << error;
}

struct Refusal {
    const char* name;
    // Changes a copy of a good file in place, and may shorten it.
    std::function<void(Bytes&)> damage;
    const char* error; // the start of the error text
};

TEST(Bmp, RefusesDamagedAndUnsupportedFiles)
{
    const Refusal cases[] = {
        { "empty", [](Bytes& b) { b.clear(); }, "truncated" },
        { "cut inside the file header", [](Bytes& b) { b.resize(10); }, "truncated" },
        { "cut inside the info header", [](Bytes& b) { b.resize(40); }, "truncated" },
        { "cut inside the palette", [](Bytes& b) { b.resize(58); }, "truncated" },
        { "cut inside the pixels", [](Bytes& b) { b.resize(b.size() - 1); }, "truncated" },
        { "cut but claiming its size",
            [](Bytes& b) {
                // The size field is made to agree with the shortened file, so comparing the two
                // cannot reveal the cut. The intact file has 62 + 52 rows of 8 = 478 bytes.
                b.resize(200);
                Put32(b, 2, 200);
            },
            "truncated" },
        { "bad magic",
            [](Bytes& b) {
                b[0] = 'M';
                b[1] = 'B';
            },
            "not a BMP file" },
        { "core header of 12 bytes", [](Bytes& b) { Put32(b, 14, 12); },
            "info header of 12 bytes" },
        { "version 4 header", [](Bytes& b) { Put32(b, 14, 108); }, "info header of 108 bytes" },
        { "run-length compressed", [](Bytes& b) { Put32(b, 30, 1); }, "compressed" },
        { "bit fields", [](Bytes& b) { Put32(b, 30, 3); }, "compressed" },
        { "8 bits per pixel", [](Bytes& b) { Put16(b, 28, 8); }, "8 bits per pixel" },
        { "16 bits per pixel", [](Bytes& b) { Put16(b, 28, 16); }, "16 bits per pixel" },
        { "no bits", [](Bytes& b) { Put16(b, 28, 0); }, "0 bits per pixel" },
        { "two planes", [](Bytes& b) { Put16(b, 26, 2); }, "2 planes" },
        { "zero width", [](Bytes& b) { Put32(b, 18, 0); }, "width 0" },
        { "negative width", [](Bytes& b) { Put32(b, 18, std::uint32_t(-5)); }, "width -5" },
        { "zero height", [](Bytes& b) { Put32(b, 22, 0); }, "height 0" },
        { "huge width", [](Bytes& b) { Put32(b, 18, 100000); }, "100000 x 52 pixels: too large" },
        { "most negative height", [](Bytes& b) { Put32(b, 22, 0x80000000u); }, "47 x 2147483648" },
        { "too many pixels",
            [](Bytes& b) {
                // The file is far too short for 900 million pixels, yet the expected text is about
                // size: the dimensions have to be judged before the length.
                Put32(b, 18, 30000);
                Put32(b, 22, 30000);
            },
            "30000 x 30000 pixels: too large" },
        { "three palette colours", [](Bytes& b) { Put32(b, 46, 3); }, "a palette of 3 colours" },
        { "pixels inside the headers", [](Bytes& b) { Put32(b, 10, 20); },
            "the pixel data starts" },
        { "pixel offset past the end", [](Bytes& b) { Put32(b, 10, 0x7FFFFFF0); }, "truncated" },
        { "size field past the end", [](Bytes& b) { Put32(b, 2, std::uint32_t(b.size() + 1)); },
            "truncated" },
    };
    Image mask = Pattern(47, 52, 1);
    const Bytes good = platform::bmp::Write(mask);
    // The undamaged file must be readable, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(platform::bmp::Read(good).ok());
    for (const Refusal& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        platform::bmp::ReadResult r = platform::bmp::Read(bytes);
        EXPECT_FALSE(r.ok()) << c.name;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the error begins with the expected text.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.name << ": " << r.error;
        EXPECT_TRUE(r.image.pixels.empty()) << c.name;
    }
}

TEST(Bmp, RefusesEveryTruncation)
{
    for (int bits : { 1, 24, 32 }) {
        const Bytes good = platform::bmp::Write(Pattern(13, 5, bits));
        // Tries each length from empty to one byte short, while any size field that survives still
        // claims the full length.
        for (std::size_t n = 0; n < good.size(); ++n) {
            const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(platform::bmp::Read(cut).ok()) << bits << " bpp cut to " << n;
        }
    }
}

TEST(Bmp, DamagedHeadersNeverReadOutOfBounds)
{
    // Seeded random damage to the headers; whatever the verdict, an image that is read has
    // exactly its pixels (the sanitizer build also watches every access).
    const Bytes good = platform::bmp::Write(Pattern(19, 7, 1));
    // The fixed seed makes the damage the same on each run, so a failing round can be repeated.
    std::uint32_t state = 12345;
    // The assignment yields the new state, so each call both advances the sequence and returns its
    // next number, wrapping at 32 bits.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes = good;
        // One to three edits, which may hit the same byte. The range of 62 covers the 54 bytes of
        // headers and the 8 of palette, never the pixels.
        for (int edits = 1 + next() % 3; edits > 0; --edits)
            bytes[next() % 62] = std::uint8_t(next() >> 24);
        const platform::bmp::ReadResult r = platform::bmp::Read(bytes);
        if (r.ok()) {
            ++read;
            // The cast comes before the multiplication, so the product is formed in size_t rather
            // than int.
            EXPECT_EQ(r.image.pixels.size(), std::size_t(r.image.width) * r.image.height);
        } else {
            EXPECT_TRUE(r.image.pixels.empty());
        }
    }
    EXPECT_GT(read, 0); // damage to unchecked fields leaves a readable file
}

} // namespace

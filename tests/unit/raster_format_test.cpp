// Bitmap storage: 24 bpp DIB sections (both row orders, stride, the bits pointer), mono
// bitmaps from bits (16-bit row padding, bit order), 32 bpp bitmaps, zero fill, and
// GetPixel/SetPixel colour order.
#include "raster_fixture.h"

namespace {

using namespace rastertest;

class RasterFormat : public RasterTest { };

// A positive biHeight describes a bottom-up DIB and a negative one a top-down DIB, so callers
// choose the row order by the sign they pass. All other header fields stay zero. The failure cases
// below take this valid header and spoil one property at a time.
BITMAPINFO DibHeader(int width, int height, WORD bitCount = 24)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

struct StrideCase {
    int width;
    // Rows are rounded up to four bytes: width 5 needs 15 bytes and takes 16, while width 4 needs
    // exactly 12 and has no padding.
    int stride; // DwordAlign(width * 3)
};

TEST_F(RasterFormat, DibSectionLayoutTopDownAndBottomUp)
{
    // The widths leave every possible amount of row padding: 1, 2, 3, 0, 1 and 1 bytes in the
    // order listed.
    const StrideCase cases[]
        = { { 1, 4 }, { 2, 8 }, { 3, 12 }, { 4, 12 }, { 5, 16 }, { 801, 2404 } };
    for (const auto& c : cases)
        for (bool topDown : { true, false }) {
            const int height = 3;
            const HDC dc = CreateCompatibleDC(0);
            BITMAPINFO info = DibHeader(c.width, topDown ? -height : height);
            // Starts as a junk non-null value, so the comparison with got.bits further down fails
            // if the call leaves the pointer unwritten.
            void* bits = reinterpret_cast<void*>(1);
            const HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
            ASSERT_NE(dib, 0u);
            ASSERT_NE(bits, nullptr);
            platform::gdi::BitmapInfo got;
            ASSERT_TRUE(platform::gdi::GetBitmapInfo(dib, &got));
            EXPECT_EQ(got.format, Format::Bgr24);
            EXPECT_EQ(got.stride, c.stride) << c.width;
            EXPECT_EQ(got.bits, bits);
            EXPECT_EQ(got.topDown, topDown);
            EXPECT_EQ(got.height, height);

            // A pixel written by SetPixel lands at its documented address...
            const HGDIOBJ old = SelectObject(dc, dib);
            // The last pixel of the top row sits right before the row padding, where a wrong
            // stride or row order would put it at another address.
            const int x = c.width - 1, y = 0;
            EXPECT_EQ(SetPixel(dc, x, y, RGB(0x11, 0x22, 0x33)), RGB(0x11, 0x22, 0x33));
            const auto* bytes = static_cast<const std::uint8_t*>(bits);
            // Bottom-up storage begins with the lowest row, so y = 0 is stored row 2 of 3. With
            // width 5 the pixel then starts at byte 2 * 16 + 3 * 4 = 44.
            const int storedRow = topDown ? y : height - 1 - y;
            const std::uint8_t* p = bytes + storedRow * c.stride + 3 * x;
            EXPECT_EQ(p[0], 0x33); // blue
            EXPECT_EQ(p[1], 0x22); // green
            EXPECT_EQ(p[2], 0x11); // red
            // ... and bytes written through the pointer are what GetPixel reads.
            auto* first = static_cast<std::uint8_t*>(bits); // the first stored row
            // For width 1 stored top-down these are the very bytes checked above, so this half has
            // to come after those checks.
            first[0] = 0xA0;
            first[1] = 0xB0;
            first[2] = 0xC0;
            EXPECT_EQ(GetPixel(dc, 0, topDown ? 0 : height - 1), RGB(0xC0, 0xB0, 0xA0));
            // The bitmap is taken out of the DC first, because GDI does not delete a bitmap that
            // is still selected.
            SelectObject(dc, old);
            DeleteObject(dib);
            DeleteDC(dc);
        }
}

// The last pixel in memory of a DIB whose rows fill whole pages (1024 x 3 bytes x 4 rows)
// reads right, also as a blit source (the sanitizer build checks the reads stay inside).
TEST_F(RasterFormat, LastPixelsOfAPageSizedDibSection)
{
    for (bool topDown : { true, false }) {
        Surface dib(Format::Bgr24, 1024, 4, topDown), dst(Format::Xrgb32, 2, 2);
        // The stride is 3072 bytes with no padding, so four rows take 12288 bytes, exactly three
        // pages of 4096, and the last pixel ends on the final byte.
        ASSERT_EQ(dib.Info().stride * 4 % 4096, 0);
        // Rows 0 and 3 are both written because the last row in memory is y = 3 when stored
        // top-down and y = 0 when stored bottom-up.
        SetPixel(dib.dc(), 1023, 0, RGB(1, 2, 3));
        SetPixel(dib.dc(), 1023, 3, RGB(4, 5, 6));
        EXPECT_EQ(BitBlt(dst.dc(), 0, 0, 1, 1, dib.dc(), 1023, 0, SRCCOPY), TRUE);
        // SRCPAINT ORs the source into the destination, which is still black here, so the source
        // colour comes through unchanged.
        EXPECT_EQ(BitBlt(dst.dc(), 1, 1, 1, 1, dib.dc(), 1023, 3, SRCPAINT), TRUE);
        // Shrinks the 2 x 2 corner block to one pixel. Three of its pixels are black and one is
        // RGB(4, 5, 6), so combining them with AND gives 0.
        EXPECT_EQ(StretchBlt(dst.dc(), 1, 0, 1, 1, dib.dc(), 1022, 2, 2, 2, SRCCOPY), TRUE);
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(1, 2, 3));
        EXPECT_EQ(GetPixel(dst.dc(), 1, 1), RGB(4, 5, 6));
        EXPECT_EQ(GetPixel(dst.dc(), 1, 0), 0u); // AND with black neighbours
        EXPECT_EQ(GetPixel(dib.dc(), 1023, 3), RGB(4, 5, 6));
    }
}

TEST_F(RasterFormat, UnsupportedDibSectionsFailAndClearTheBitsPointer)
{
    struct Case {
        const char* name;
        BITMAPINFO info;
        UINT usage;
        HANDLE section;
    };
    BITMAPINFO bits32 = DibHeader(4, 4, 32), bits8 = DibHeader(4, 4, 8);
    BITMAPINFO compressed = DibHeader(4, 4), planes = DibHeader(4, 4), small = DibHeader(4, 4);
    compressed.bmiHeader.biCompression = 1;
    planes.bmiHeader.biPlanes = 2;
    // Anything below sizeof(BITMAPINFOHEADER) means the later header fields cannot be relied on.
    small.bmiHeader.biSize = 12;
    // Each case departs from a supported call in one respect, so a failure points at one check.
    // The huge one needs 120000 * 40000 = 4,800,000,000 bytes, more than 32 bits can count, so a
    // size computed in 32 bits would wrap to a smaller, plausible value.
    const Case cases[] = {
        { "32 bpp", bits32, DIB_RGB_COLORS, 0 },
        { "8 bpp", bits8, DIB_RGB_COLORS, 0 },
        { "compressed", compressed, DIB_RGB_COLORS, 0 },
        { "two planes", planes, DIB_RGB_COLORS, 0 },
        { "short header", small, DIB_RGB_COLORS, 0 },
        { "zero width", DibHeader(0, 4), DIB_RGB_COLORS, 0 },
        { "negative width", DibHeader(-4, 4), DIB_RGB_COLORS, 0 },
        { "zero height", DibHeader(4, 0), DIB_RGB_COLORS, 0 },
        { "huge", DibHeader(40000, -40000), DIB_RGB_COLORS, 0 },
        { "palette usage", DibHeader(4, 4), 1, 0 },
        { "file mapping", DibHeader(4, 4), DIB_RGB_COLORS, 5 },
    };
    for (const auto& c : cases) {
        // Reset to non-null for each case, so a null afterwards proves that the failing call
        // cleared it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(0, &c.info, c.usage, &bits, c.section, 0), 0u) << c.name;
        EXPECT_EQ(bits, nullptr) << c.name;
    }
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(0, nullptr, DIB_RGB_COLORS, &bits, 0, 0), 0u);
}

TEST_F(RasterFormat, MonoRowsArePaddedTo16BitsHighBitFirstTopRowFirst)
{
    struct Case {
        int width;
        int rowBytes;
    };
    // A row takes (width + 15) / 16 * 2 bytes. Width 17 would fit in 3 bytes but takes 4, and 33
    // would fit in 5 but takes 6, which tells 16-bit padding from byte padding.
    const Case cases[]
        = { { 1, 2 }, { 8, 2 }, { 15, 2 }, { 16, 2 }, { 17, 4 }, { 33, 6 }, { 47, 6 } };
    for (const auto& c : cases) {
        const int height = 3;
        // Row y has its pixel x = (y * 5) % width set, everything else (padding too) clear,
        // except the padding bits of row 1, which are all set and must not show.
        std::vector<std::uint8_t> bits(std::size_t(c.rowBytes) * height, 0);
        for (int y = 0; y < height; ++y) {
            const int x = (y * 5) % c.width;
            // The leftmost pixel is the high bit of its byte. At width 17, row 2 sets x = 10,
            // which is bit 0x20 of byte 2 * 4 + 1 = 9.
            bits[std::size_t(y) * c.rowBytes + x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
        // At width 17 this sets bits 17 to 31 of row 1. Widths 16 and 8 differ: the first has no
        // padding and the second has a whole spare byte.
        for (int x = c.width; x < c.rowBytes * 8; ++x)
            bits[std::size_t(c.rowBytes) + x / 8] |= std::uint8_t(0x80 >> (x % 8));
        const HBITMAP bitmap = CreateBitmap(c.width, height, 1, 1, bits.data());
        ASSERT_NE(bitmap, 0u);
        platform::gdi::BitmapInfo info;
        ASSERT_TRUE(platform::gdi::GetBitmapInfo(bitmap, &info));
        EXPECT_EQ(info.stride, c.rowBytes);
        const HDC dc = CreateCompatibleDC(0);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(GetPixel(dc, x, y), x == (y * 5) % c.width ? 0xFFFFFFu : 0u)
                    << "width " << c.width << " at " << x << "," << y;
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
}

TEST_F(RasterFormat, ThirtyTwoBitBitmapsFromBitsClearTheUnusedByte)
{
    // Words are 0x00RRGGBB, with differing top bytes to show that their value does not affect the
    // colour read back.
    const std::uint32_t bits[] = { 0xFF112233, 0x00445566, 0x12FFFFFF, 0x00000000 };
    const HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, bits);
    ASSERT_NE(bitmap, 0u);
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x44, 0x55, 0x66));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0xFF, 0xFF, 0xFF));
    platform::gdi::BitmapInfo info;
    platform::gdi::GetBitmapInfo(bitmap, &info);
    EXPECT_EQ(info.format, Format::Xrgb32);
    EXPECT_EQ(info.stride, 8);
    std::uint32_t first;
    // A COLORREF from GetPixel cannot show what the unused byte holds, so the stored word itself
    // is read: 0xFF112233 must have become 0x00112233.
    std::memcpy(&first, info.bits, 4);
    EXPECT_EQ(first, 0x00112233u);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // Pairs of plane count and bits per pixel; only one plane with 1 or 32 bits is accepted in
    // this test.
    const UINT unsupported[][2] = { { 1, 8 }, { 1, 16 }, { 1, 24 }, { 2, 1 }, { 0, 32 } };
    for (const auto& u : unsupported)
        EXPECT_EQ(CreateBitmap(2, 2, u[0], u[1], bits), 0u) << u[0] << " " << u[1];
}

TEST_F(RasterFormat, NewBitmapsAreBlack)
{
    const Format formats[] = { Format::Mono1, Format::Xrgb32, Format::Bgr24 };
    for (Format f : formats)
        for (bool topDown : { true, false }) {
            // Width 13 leaves padding in two of the formats: 3 spare bits in a mono row and one
            // spare byte after the 39 bytes of a 24 bpp row.
            Surface s(f, 13, 5, topDown);
            const Pixels p = s.Read();
            EXPECT_TRUE(std::all_of(p.v.begin(), p.v.end(), [](auto v) { return v == 0; }))
                << FormatName(f);
            const auto info = s.Info();
            const std::uint8_t* bytes = info.bits;
            // Covers whole rows with their padding, which the pixel values from Read do not
            // include.
            const std::size_t size = std::size_t(info.stride) * info.height;
            EXPECT_TRUE(std::all_of(bytes, bytes + size, [](auto b) { return b == 0; }));
        }
}

TEST_F(RasterFormat, PixelsUseColorrefOrderAndMonoIsBlackOrWhite)
{
    Surface colour(Format::Xrgb32, 3, 2), mono(Format::Mono1, 3, 2), dib(Format::Bgr24, 3, 2);
    for (const Surface* s : { &colour, &dib }) {
        EXPECT_EQ(SetPixel(s->dc(), 2, 1, 0x00332211), 0x00332211u);
        EXPECT_EQ(GetPixel(s->dc(), 2, 1), 0x00332211u);
        EXPECT_EQ(s->Read().At(2, 1), 0x112233u); // stored as 0x00RRGGBB
        // SetPixel returns the colour it stored, so the ignored top byte is missing from the
        // result too.
        EXPECT_EQ(SetPixel(s->dc(), 0, 0, 0xFF010203), 0x00010203u); // top byte ignored
    }
    EXPECT_EQ(SetPixel(mono.dc(), 1, 0, RGB(255, 255, 255)), 0xFFFFFFu);
    // Only pure white sets a mono pixel; a single channel one step lower already gives black.
    EXPECT_EQ(SetPixel(mono.dc(), 2, 0, RGB(255, 255, 254)), 0u);
    EXPECT_EQ(GetPixel(mono.dc(), 1, 0), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(mono.dc(), 2, 0), 0u);
    // One step past each of the four edges of the 3 x 2 surfaces. CLR_INVALID has its top byte
    // set, so it cannot be mistaken for a pixel colour.
    const int outside[][2] = { { -1, 0 }, { 0, -1 }, { 3, 0 }, { 0, 2 } };
    for (const Surface* s : { &colour, &mono, &dib })
        for (const auto& o : outside) {
            EXPECT_EQ(GetPixel(s->dc(), o[0], o[1]), CLR_INVALID);
            EXPECT_EQ(SetPixel(s->dc(), o[0], o[1], 0), CLR_INVALID);
        }
}

} // namespace

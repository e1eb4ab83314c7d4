// The embedded sprite set and icon: ids, sizes, depths, palettes, the mask convention and
// the shapes' rough form.
#include "platform/bmp.h"
#include "platform/gdi.h"
#include "platform/trace.h"
#include "platform/win32.h"
#include "toolkit/resources.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::bmp::Image;

// Checks the embedded bitmaps and the icon at three levels: the raw BMP bytes, the decoded Image,
// and the GDI bitmap LoadResPicture builds. The table drives the header test and the
// pixel-by-pixel comparison, so an id's expected format is stated once. Decoded turns an id into
// an Image for the tests, and Inside and FilledFraction read such an Image as a shape. The handle
// tests own the bitmaps they load and delete them, since one test compares the number of live
// bitmaps.
struct Format {
    int id, width, height, bits;
};

constexpr Format kSet[] = {
    { 2, 121, 79, 1 },
    { 3, 121, 79, 24 },
    { 4, 47, 52, 1 },
    { 5, 47, 52, 24 },
    { 6, 47, 52, 1 },
    { 7, 47, 52, 1 },
    { 8, 47, 52, 1 },
    { 9, 47, 52, 1 },
    { 10, 47, 52, 1 },
    { 11, 47, 52, 1 },
    { 12, 47, 52, 1 },
    { 13, 47, 52, 1 },
    { 14, 47, 52, 1 },
    { 15, 47, 52, 1 },
};

// Assembles four bytes, lowest first, whatever the host's byte order: 4F 00 00 00 gives 79. It
// does no bounds check, so the caller makes sure that at + 3 is within the span.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
        | std::uint32_t(b[at + 3]) << 24;
}

Image Decoded(int id)
{
    platform::bmp::ReadResult r = platform::bmp::Read(toolkit::ResourceBmp(id));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns an Image. After a failure the caller still gets r.image
    // as it stands.
    EXPECT_TRUE(r.ok()) << id << ": " << r.error;
    return r.image;
}

// In a mask, index 0 (black) is inside the shape.
bool Inside(const Image& mask, int x, int y) { return mask.At(x, y) == 0; }

double FilledFraction(const Image& mask)
{
    int inside = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            inside += Inside(mask, x, y);
    // The conversion to double comes before the division, which would otherwise truncate to 0 for
    // a partly filled mask. In a 47 x 52 box of 2444 pixels, 1222 inside give 0.5.
    return double(inside) / (mask.width * mask.height);
}

TEST(Resources, EveryIdHasItsSizeDepthAndLayout)
{
    for (const Format& f : kSet) {
        std::span<const std::uint8_t> bytes = toolkit::ResourceBmp(f.id);
        // 54 bytes are the 14-byte file header plus the 40-byte info header. This must stop the
        // test when it fails, as the Le32 reads below reach byte 33 unchecked.
        ASSERT_GE(bytes.size(), 54u) << f.id;
        EXPECT_EQ(Le32(bytes, 14), 40u) << f.id << ": BITMAPINFOHEADER";
        // A BMP marks top-down rows with a negative height, which would read here as 0xFFFFFFB1
        // for 79 rows. Equality with the plain height therefore also proves the row order.
        EXPECT_EQ(Le32(bytes, 22), std::uint32_t(f.height)) << f.id << ": bottom-up";
        EXPECT_EQ(Le32(bytes, 30), 0u) << f.id << ": uncompressed";
        const Image image = Decoded(f.id);
        EXPECT_EQ(image.width, f.width) << f.id;
        EXPECT_EQ(image.height, f.height) << f.id;
        EXPECT_EQ(image.bitCount, f.bits) << f.id;
        if (f.bits == 1) {
            EXPECT_EQ(image.palette[0], 0x000000u) << f.id << ": index 0 black";
            EXPECT_EQ(image.palette[1], 0xFFFFFFu) << f.id << ": index 1 white";
        }
    }
}

TEST(Resources, OtherIdsHaveNoBitmap)
{
    // 1 and 16 are the direct neighbours of the valid range 2 to 15, so an off-by-one at either
    // end shows up.
    for (int id : { -1, 0, 1, 16, 100 })
        EXPECT_TRUE(toolkit::ResourceBmp(id).empty()) << id;
}

TEST(Resources, EachImageIsBlackOutsideItsMaskAndNotBlackInside)
{
    for (auto [maskId, imageId] : { std::pair { 2, 3 }, std::pair { 4, 5 } }) {
        const Image mask = Decoded(maskId);
        const Image image = Decoded(imageId);
        // The loops below use the mask's coordinates to read the picture, so both sizes must agree
        // first.
        ASSERT_EQ(mask.width, image.width);
        ASSERT_EQ(mask.height, image.height);
        int insideBlack = 0;
        for (int y = 0; y < mask.height; ++y) {
            for (int x = 0; x < mask.width; ++x) {
                // Outside the shape the picture has to be pure black, since ORing zero leaves the
                // background unchanged. Any other value there would leave stray pixels around the
                // sprite.
                if (Inside(mask, x, y))
                    insideBlack += image.Rgb(x, y) == 0;
                else
                    ASSERT_EQ(image.Rgb(x, y), 0u) << imageId << " at " << x << "," << y;
            }
        }
        // ORed into the hole its mask cut, the picture shows everywhere inside the shape.
        EXPECT_EQ(insideBlack, 0) << imageId;
    }
}

TEST(Resources, MasksFillAReasonablePartOfTheirBox)
{
    struct Range {
        int id;
        double low, high;
    };
    // Bounds are fractions of the whole box. For ids 6 to 15 they allow 1222 to 2199 of the 2444
    // pixels; a mask with its two colours swapped would also fail the centre and corner checks.
    const Range ranges[] = { { 2, 0.65, 0.95 }, { 4, 0.35, 0.75 }, { 6, 0.5, 0.9 }, { 7, 0.5, 0.9 },
        { 8, 0.5, 0.9 }, { 9, 0.5, 0.9 }, { 10, 0.5, 0.9 }, { 11, 0.5, 0.9 }, { 12, 0.5, 0.9 },
        { 13, 0.5, 0.9 }, { 14, 0.5, 0.9 }, { 15, 0.5, 0.9 } };
    for (const Range& r : ranges) {
        const Image mask = Decoded(r.id);
        const double filled = FilledFraction(mask);
        EXPECT_GE(filled, r.low) << r.id;
        EXPECT_LE(filled, r.high) << r.id;
        // Every shape is a solid body: its centre is inside, its box's corners outside.
        EXPECT_TRUE(Inside(mask, mask.width / 2, mask.height / 2)) << r.id;
        EXPECT_FALSE(Inside(mask, 0, 0)) << r.id;
        EXPECT_FALSE(Inside(mask, mask.width - 1, 0)) << r.id;
        EXPECT_FALSE(Inside(mask, 0, mask.height - 1)) << r.id;
        EXPECT_FALSE(Inside(mask, mask.width - 1, mask.height - 1)) << r.id;
    }
}

TEST(Resources, StormSkyMaskIsABlockWithARaggedLowerEdge)
{
    const Image mask = Decoded(2);
    // The top row is solid apart from the rounded corners.
    int topRow = 0;
    for (int x = 0; x < mask.width; ++x)
        topRow += Inside(mask, x, 0);
    // Integer arithmetic: 121 * 3 / 4 is 90, so 90 to 120 inside pixels pass.
    EXPECT_GE(topRow, mask.width * 3 / 4);
    EXPECT_LT(topRow, mask.width);
    // The shape's lowest row differs from column to column.
    int lowestMin = mask.height, lowestMax = 0;
    // Ten columns at each side are left out, so the shape's side edges do not count as raggedness.
    // For a width of 121 this scans x from 10 to 110.
    for (int x = 10; x < mask.width - 10; ++x) {
        // A column with no inside pixel keeps 0, which then fails the check on lowestMin below.
        int lowest = 0;
        for (int y = 0; y < mask.height; ++y)
            if (Inside(mask, x, y))
                lowest = y;
        lowestMin = std::min(lowestMin, lowest);
        lowestMax = std::max(lowestMax, lowest);
    }
    EXPECT_GE(lowestMax - lowestMin, 8);
    // Even the shortest column must reach row 39 of 79, so the ragged edge stays in the lower
    // half.
    EXPECT_GE(lowestMin, mask.height / 2);
}

TEST(Resources, TheTenDebrisMasksAreDifferentClods)
{
    std::vector<Image> masks;
    for (int id = 6; id <= 15; ++id)
        masks.push_back(Decoded(id));
    for (std::size_t a = 0; a < masks.size(); ++a) {
        // Starting at a + 1 compares each pair once and no mask with itself: 45 pairs for ten
        // masks.
        for (std::size_t b = a + 1; b < masks.size(); ++b) {
            int differ = 0;
            for (std::size_t i = 0; i < masks[a].pixels.size(); ++i)
                differ += masks[a].pixels[i] != masks[b].pixels[i];
            // At least 2% of the box.
            EXPECT_GE(differ, 49) << "bitmap" << a + 6 << " and bitmap" << b + 6;
        }
    }
}

TEST(Resources, ProgramIconIs32By32WithTransparentCorners)
{
    std::span<const std::uint32_t> icon = toolkit::ProgramIcon();
    ASSERT_EQ(icon.size(), 32u * 32u);
    // Pixels are stored row by row with alpha in the top byte, so (16, 16) is element 528.
    auto alpha = [&](int x, int y) { return icon[std::size_t(y) * 32 + x] >> 24; };
    EXPECT_EQ(alpha(0, 0), 0u);
    EXPECT_EQ(alpha(31, 31), 0u);
    EXPECT_EQ(alpha(16, 16), 255u);
    // A picture, not a flat tile: the opaque pixels take many colours.
    std::vector<std::uint32_t> colours;
    // Only fully opaque pixels are compared, so two different values always differ in colour and
    // not just in alpha.
    for (std::uint32_t p : icon)
        if (p >> 24 == 255 && std::find(colours.begin(), colours.end(), p) == colours.end())
            colours.push_back(p);
    EXPECT_GE(colours.size(), 100u);
}

// 0x00RRGGBB -> COLORREF 0x00BBGGRR.
win32::COLORREF ColourRef(std::uint32_t rgb)
{
    // Each BYTE cast keeps the low eight bits, dropping the channels above: 0x123456 gives 0x12,
    // 0x34 and 0x56, packed as 0x00563412.
    return win32::RGB(win32::BYTE(rgb >> 16), win32::BYTE(rgb >> 8), win32::BYTE(rgb));
}

TEST(LoadResPicture, EveryPixelIsThePixelOfTheFile)
{
    for (const Format& f : kSet) {
        const Image expected = Decoded(f.id);
        const win32::HBITMAP bitmap = toolkit::LoadResPicture(f.id);
        ASSERT_NE(bitmap, 0u) << f.id;
        platform::gdi::BitmapInfo info;
        ASSERT_TRUE(platform::gdi::GetBitmapInfo(bitmap, &info));
        EXPECT_EQ(
            info.format, f.bits == 1 ? platform::gdi::Format::Mono1 : platform::gdi::Format::Bgr24)
            << f.id;
        EXPECT_EQ(info.width, f.width);
        EXPECT_EQ(info.height, f.height);
        if (f.bits == 24) {
            EXPECT_FALSE(info.topDown) << f.id << ": stored bottom-up, as in the file";
        }

        const win32::HDC dc = win32::CreateCompatibleDC(0);
        const win32::HGDIOBJ old = win32::SelectObject(dc, bitmap);
        ASSERT_NE(old, 0u);
        // Mismatches are counted and checked once, so a wrong bitmap gives one failure with a
        // total instead of one for each pixel.
        int wrong = 0;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                // A mask's index 0 reads as black and index 1 as white.
                wrong += win32::GetPixel(dc, x, y) != ColourRef(expected.Rgb(x, y));
            }
        }
        EXPECT_EQ(wrong, 0) << f.id;
        // The old bitmap goes back first, because in Win32 a bitmap cannot be deleted while it is
        // selected into a DC. The DeleteObject check below depends on this order.
        win32::SelectObject(dc, old);
        win32::DeleteDC(dc);
        EXPECT_EQ(win32::DeleteObject(bitmap), win32::TRUE);
    }
}

TEST(LoadResPicture, EachCallMakesANewBitmapAndUnknownIdsMakeNone)
{
    // Counting from a baseline keeps bitmaps that were already alive out of the result.
    const int before = platform::gdi::LiveBitmaps();
    const win32::HBITMAP a = toolkit::LoadResPicture(7);
    const win32::HBITMAP b = toolkit::LoadResPicture(7);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::gdi::LiveBitmaps(), before + 2);
    for (int id : { 0, 1, 16, -3 })
        EXPECT_EQ(toolkit::LoadResPicture(id), 0u) << id;
    EXPECT_EQ(platform::gdi::LiveBitmaps(), before + 2);
    win32::DeleteObject(a);
    win32::DeleteObject(b);
    EXPECT_EQ(platform::gdi::LiveBitmaps(), before);
}

TEST(LoadResPicture, TracesOneLineWithoutTheCallsInside)
{
    std::vector<std::string> lines;
    platform::trace::SetSink([&](std::string_view line) { lines.emplace_back(line); });
    const win32::HBITMAP mask = toolkit::LoadResPicture(2);
    const win32::HBITMAP image = toolkit::LoadResPicture(3);
    const win32::HBITMAP none = toolkit::LoadResPicture(99);
    // The sink holds a reference to the local vector, so it is removed before the test can return,
    // including through the ASSERT below. It also keeps the deletes out of the count.
    platform::trace::SetSink({});
    // Three calls, three lines: a GDI call traced from within LoadResPicture would raise the
    // count.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "LoadResPicture 2 -> " + platform::trace::Hex(mask));
    EXPECT_EQ(lines[1], "LoadResPicture 3 -> " + platform::trace::Hex(image));
    EXPECT_EQ(lines[2], "LoadResPicture 99 -> 0x00000000");
    EXPECT_EQ(none, 0u);
    win32::DeleteObject(mask);
    win32::DeleteObject(image);
}

} // namespace

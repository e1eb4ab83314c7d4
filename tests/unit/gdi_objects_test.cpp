// The gdi32 objects: selection, the stock bitmap, deletion rules, the compatible-bitmap
// format, live counts, stale handles and trace lines.
#include "platform/trace.h"
#include "raster_fixture.h"

#include <cstdio>

namespace {

using namespace rastertest;
using platform::gdi::LiveBitmaps;
using platform::gdi::LiveDCs;
using platform::gdi::SelectedBitmap;

// Exercises the bitmap and device context calls through their return values and through the
// helpers that report the selected bitmap, bitmap details and live counts. Tests create objects,
// select bitmaps into contexts, and check that wrong, stale or busy handles are refused without
// changing anything. A bitmap has to be selected out of its context before it can be deleted, so
// the order of the cleanup lines matters. The last test compares the trace text of a whole
// sequence of calls.
class GdiObjects : public RasterTest { };

// Uses EXPECT because Google Test's ASSERT macros return from the function without a value, which
// does not compile in one that returns a Format.
Format FormatOf(HBITMAP bitmap)
{
    platform::gdi::BitmapInfo info;
    EXPECT_TRUE(platform::gdi::GetBitmapInfo(bitmap, &info));
    return info.format;
}

TEST_F(GdiObjects, FreshDcHoldsTheSharedStockBitmap)
{
    const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(a);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const HBITMAP stock = SelectedBitmap(a);
    EXPECT_NE(stock, 0u);
    EXPECT_EQ(SelectedBitmap(b), stock);
    platform::gdi::BitmapInfo info;
    ASSERT_TRUE(platform::gdi::GetBitmapInfo(stock, &info));
    EXPECT_EQ(info.format, Format::Mono1);
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 1);
    EXPECT_EQ(GetPixel(a, 0, 0), 0u); // black

    // Never deleted, never written, not counted.
    const int bitmaps = LiveBitmaps();
    EXPECT_EQ(DeleteObject(stock), FALSE);
    EXPECT_EQ(SelectedBitmap(a), stock);
    // The two write calls answer differently on the stock bitmap: BitBlt reports success and
    // changes nothing, while SetPixel returns CLR_INVALID.
    EXPECT_EQ(BitBlt(a, 0, 0, 1, 1, 0, 0, 0, BLACKNESS), TRUE);
    EXPECT_EQ(SetPixel(a, 0, 0, RGB(255, 255, 255)), CLR_INVALID);
    Surface white(Format::Xrgb32, 1, 1);
    SetPixel(white.dc(), 0, 0, RGB(255, 255, 255));
    EXPECT_EQ(BitBlt(a, 0, 0, 1, 1, white.dc(), 0, 0, SRCCOPY), TRUE);
    // Read through the other context: the bitmap is shared, so a white pixel written through a
    // would show here as well.
    EXPECT_EQ(GetPixel(b, 0, 0), 0u);
    EXPECT_EQ(LiveBitmaps(), bitmaps + 1); // only `white`
    EXPECT_EQ(DeleteDC(a), TRUE);
    EXPECT_EQ(DeleteDC(b), TRUE);
}

TEST_F(GdiObjects, SelectReturnsTheBitmapItReplaces)
{
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP stock = SelectedBitmap(dc);
    const HBITMAP first = CreateCompatibleBitmap(0, 4, 4);
    const HBITMAP second = CreateBitmap(4, 4, 1, 1, nullptr);
    EXPECT_EQ(SelectObject(dc, first), stock);
    EXPECT_EQ(SelectedBitmap(dc), first);
    // Selecting the bitmap a context already holds succeeds and returns that same bitmap, so the
    // result is not zero as it is for a refusal.
    EXPECT_EQ(SelectObject(dc, first), first); // already there
    EXPECT_EQ(SelectObject(dc, second), first);
    EXPECT_EQ(SelectObject(dc, stock), second);
    EXPECT_EQ(SelectedBitmap(dc), stock);
    // Not bitmaps, not DCs:
    EXPECT_EQ(SelectObject(dc, dc), 0u);
    EXPECT_EQ(SelectObject(first, second), 0u);
    EXPECT_EQ(SelectObject(0, first), 0u);
    // The three failed calls left the selection as it was.
    EXPECT_EQ(SelectedBitmap(dc), stock);
    EXPECT_EQ(DeleteObject(first), TRUE);
    EXPECT_EQ(DeleteObject(second), TRUE);
    EXPECT_EQ(DeleteDC(dc), TRUE);
}

TEST_F(GdiObjects, ABitmapIsSelectedIntoOneDcAtATime)
{
    const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateCompatibleBitmap(0, 2, 2);
    const HBITMAP stock = SelectObject(a, bitmap);
    // Refused while a still holds it, and b keeps its stock bitmap. Once a has its stock bitmap
    // back, the same call succeeds.
    EXPECT_EQ(SelectObject(b, bitmap), 0u);
    EXPECT_EQ(SelectedBitmap(b), stock);
    EXPECT_EQ(SelectObject(a, stock), bitmap);
    EXPECT_EQ(SelectObject(b, bitmap), stock);
    EXPECT_EQ(SelectedBitmap(b), bitmap);
    SelectObject(b, stock);
    DeleteObject(bitmap);
    DeleteDC(a);
    DeleteDC(b);
}

TEST_F(GdiObjects, SelectedBitmapCannotBeDeletedAndDeleteDcLeavesIt)
{
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateCompatibleBitmap(0, 3, 3);
    SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, RGB(10, 20, 30));
    EXPECT_EQ(DeleteObject(bitmap), FALSE);
    // Deleting the context releases the bitmap it held but does not delete it. The caller still
    // owns the bitmap and has to delete it.
    EXPECT_EQ(DeleteDC(dc), TRUE);

    // The bitmap survives with its pixels and can be selected elsewhere.
    const HDC other = CreateCompatibleDC(0);
    const HGDIOBJ stock = SelectObject(other, bitmap);
    EXPECT_NE(stock, 0u);
    EXPECT_EQ(GetPixel(other, 1, 1), RGB(10, 20, 30));
    SelectObject(other, stock);
    EXPECT_EQ(DeleteObject(bitmap), TRUE);
    EXPECT_EQ(DeleteDC(other), TRUE);
}

struct CompatibleCase {
    const char* name;
    int selected; // 0 none (fresh DC), 1 a mono bitmap, 2 a 32 bpp one, 3 a 24 bpp DIB
    bool nullDc;
    // A 24 bpp DIB gives a 32 bpp bitmap, not one of its own format, and a fresh context gives
    // mono because it holds the mono stock bitmap.
    Format expected;
};

TEST_F(GdiObjects, CompatibleBitmapTakesTheFormatTheDcDrawsOn)
{
    const CompatibleCase cases[] = {
        { "the screen (hdc 0)", 0, true, Format::Xrgb32 },
        { "fresh memory DC", 0, false, Format::Mono1 },
        { "memory DC holding mono", 1, false, Format::Mono1 },
        { "memory DC holding 32 bpp", 2, false, Format::Xrgb32 },
        { "memory DC holding 24 bpp DIB", 3, false, Format::Xrgb32 },
    };
    for (const auto& c : cases) {
        std::unique_ptr<Surface> surface;
        // fresh is set only for a context made in this loop; one that belongs to a Surface must
        // not be deleted here.
        HDC dc = 0, fresh = 0;
        if (c.selected)
            surface = std::make_unique<Surface>(c.selected == 1 ? Format::Mono1
                    : c.selected == 2                           ? Format::Xrgb32
                                                                : Format::Bgr24,
                5, 5);
        if (surface)
            dc = surface->dc();
        else if (!c.nullDc)
            dc = fresh = CreateCompatibleDC(0);
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, 120, 600);
        ASSERT_NE(bitmap, 0u) << c.name;
        EXPECT_EQ(FormatOf(bitmap), c.expected) << c.name;
        platform::gdi::BitmapInfo info;
        platform::gdi::GetBitmapInfo(bitmap, &info);
        EXPECT_EQ(info.width, 120);
        EXPECT_EQ(info.height, 600);
        DeleteObject(bitmap);
        if (fresh)
            DeleteDC(fresh);
    }
}

TEST_F(GdiObjects, CreationFailsForBadArguments)
{
    const HDC stale = CreateCompatibleDC(0);
    DeleteDC(stale);
    const HBITMAP bitmap = CreateCompatibleBitmap(0, 2, 2);
    EXPECT_EQ(CreateCompatibleDC(stale), 0u);
    // A live handle of the wrong kind is refused just like a stale one.
    EXPECT_EQ(CreateCompatibleDC(bitmap), 0u);
    EXPECT_EQ(CreateCompatibleBitmap(stale, 4, 4), 0u);
    EXPECT_EQ(CreateCompatibleBitmap(bitmap, 4, 4), 0u);
    // Zero, negative and oversized values, each in one dimension with a valid 4 in the other, so
    // either one alone is enough to fail.
    const int sizes[][2]
        = { { 0, 4 }, { 4, 0 }, { -1, 4 }, { 4, -3 }, { 100000, 4 }, { 4, 32768 } };
    for (const auto& s : sizes) {
        EXPECT_EQ(CreateCompatibleBitmap(0, s[0], s[1]), 0u) << s[0] << "x" << s[1];
        EXPECT_EQ(CreateBitmap(s[0], s[1], 1, 1, nullptr), 0u) << s[0] << "x" << s[1];
    }
    // 3.6 GB of 32 bpp pixels is more than one bitmap may take.
    EXPECT_EQ(CreateCompatibleBitmap(0, 30000, 30000), 0u);
    DeleteObject(bitmap);
}

TEST_F(GdiObjects, CountsFollowCreationAndReturnToWhereTheyWere)
{
    // Counts are compared with these starting values, not with zero, so objects that already exist
    // do no harm.
    const int dcs = LiveDCs(), bitmaps = LiveBitmaps();
    const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    const HBITMAP x = CreateCompatibleBitmap(0, 8, 8), y = CreateBitmap(8, 8, 1, 1, nullptr);
    EXPECT_EQ(LiveDCs(), dcs + 2);
    EXPECT_EQ(LiveBitmaps(), bitmaps + 2);
    const HGDIOBJ stock = SelectObject(a, x);
    EXPECT_EQ(DeleteDC(a), TRUE);
    EXPECT_EQ(LiveDCs(), dcs + 1);
    // Deleting a took one off the context count only; x was selected into it and still counts as a
    // live bitmap.
    EXPECT_EQ(LiveBitmaps(), bitmaps + 2);
    EXPECT_EQ(DeleteObject(stock), FALSE);
    EXPECT_EQ(DeleteObject(x), TRUE);
    EXPECT_EQ(DeleteObject(y), TRUE);
    EXPECT_EQ(DeleteDC(b), TRUE);
    EXPECT_EQ(LiveDCs(), dcs);
    EXPECT_EQ(LiveBitmaps(), bitmaps);
    // Failed deletions do not count.
    EXPECT_EQ(DeleteObject(x), FALSE);
    EXPECT_EQ(DeleteDC(b), FALSE);
    EXPECT_EQ(LiveDCs(), dcs);
    EXPECT_EQ(LiveBitmaps(), bitmaps);
}

TEST_F(GdiObjects, StaleHandlesFailEvenWhenTheirSlotIsReused)
{
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateCompatibleBitmap(0, 2, 2);
    ASSERT_EQ(DeleteDC(dc), TRUE);
    ASSERT_EQ(DeleteObject(bitmap), TRUE);
    // The freed slots are reused by the next objects, under new handles.
    const HDC dc2 = CreateCompatibleDC(0);
    const HBITMAP bitmap2 = CreateCompatibleBitmap(0, 2, 2);
    // Handles must differ even when the slot is the same, or the old handle would quietly act on
    // the new object.
    EXPECT_NE(dc2, dc);
    EXPECT_NE(bitmap2, bitmap);
    EXPECT_EQ(SelectObject(dc, bitmap2), 0u);
    EXPECT_EQ(SelectObject(dc2, bitmap), 0u);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, 0, 0, 0), CLR_INVALID);
    EXPECT_EQ(DeleteDC(dc), FALSE);
    EXPECT_EQ(DeleteObject(bitmap), FALSE);
    EXPECT_EQ(SelectedBitmap(dc), 0u);
    platform::gdi::BitmapInfo info;
    EXPECT_FALSE(platform::gdi::GetBitmapInfo(bitmap, &info));
    // Kinds do not mix.
    EXPECT_EQ(DeleteDC(bitmap2), FALSE);
    EXPECT_EQ(DeleteObject(dc2), FALSE);
    // ReleaseDC does not take a memory context. It returns 0 and leaves dc2 alive, as the
    // successful DeleteDC at the end shows.
    EXPECT_EQ(ReleaseDC(0, dc2), 0);
    EXPECT_EQ(DeleteObject(bitmap2), TRUE);
    EXPECT_EQ(DeleteDC(dc2), TRUE);
}

TEST_F(GdiObjects, ManyObjectsGetDistinctHandles)
{
    std::vector<HBITMAP> bitmaps;
    for (int i = 0; i < 3000; ++i)
        bitmaps.push_back(CreateBitmap(1, 1, 1, 1, nullptr));
    std::vector<HBITMAP> sorted = bitmaps;
    // Sorting puts equal handles side by side, so adjacent_find sees any duplicate. The unsorted
    // list is kept for the deletions.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), 0u), 0);
    for (HBITMAP b : bitmaps)
        EXPECT_EQ(DeleteObject(b), TRUE);
}

// Each call writes its line after its work, with handles as 0x%08X; calls made inside
// another traced call write nothing.
TEST_F(GdiObjects, TraceLines)
{
    std::vector<std::string> lines;
    // Each line is copied into a string, because a string_view does not own its text.
    platform::trace::SetSink([&](std::string_view line) { lines.emplace_back(line); });
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, 120, 600);
    const HGDIOBJ stock = SelectObject(dc, bitmap);
    BITMAPINFO info {};
    // The negative height asks for rows from the top down. The image size is 800 * 600 * 3 =
    // 1,440,000 bytes at 24 bpp, with no padding needed as 2400 bytes a row is a multiple of four.
    info.bmiHeader = BITMAPINFOHEADER { 40, 800, -600, 1, 24, 0, 1440000, 0, 0, 0, 0 };
    void* bits = nullptr;
    const HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    // A source that starts left of the bitmap still counts as success, and the trace shows the -12
    // as it was passed.
    BitBlt(dc, 0, 0, 47, 52, dc, -12, 14, SRCCOPY);
    StretchBlt(dc, 0, 0, 47, 52, dc, 0, 0, 47, 52, SRCAND);
    // An operation code the call does not support returns 0, and a failed call is traced like any
    // other.
    BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, 0x12345678);
    {
        platform::trace::Scope outer; // as if inside another traced call
        // Writes no line while outer is alive, which is why the expected list has no DeleteObject
        // of 0.
        DeleteObject(0);
    }
    // Puts the stock bitmap back first, since DeleteObject would refuse a bitmap that is still
    // selected and its line would end in 0.
    SelectObject(dc, stock);
    DeleteObject(bitmap);
    DeleteObject(dib);
    DeleteDC(dc);
    // Removes the sink, which refers to the local lines and must not be called after this test
    // returns.
    platform::trace::SetSink({});

    auto h = [](std::uint32_t v) { return platform::trace::Hex(v); };
    // Handle values differ from run to run, so the expected lines are built from the ones returned
    // above.
    const std::vector<std::string> expected = {
        "CreateCompatibleDC 0x00000000 -> " + h(dc),
        "CreateCompatibleBitmap " + h(dc) + " 120 600 -> " + h(bitmap),
        "SelectObject " + h(dc) + " " + h(bitmap) + " -> " + h(stock),
        "CreateDIBSection " + h(dc) + " 40 800 -600 1 24 0 1440000 -> " + h(dib),
        "BitBlt " + h(dc) + " 0 0 47 52 " + h(dc) + " -12 14 0x00CC0020 -> 1",
        "StretchBlt " + h(dc) + " 0 0 47 52 " + h(dc) + " 0 0 47 52 0x008800C6 -> 1",
        "BitBlt " + h(dc) + " 0 0 1 1 " + h(dc) + " 0 0 0x12345678 -> 0",
        "SelectObject " + h(dc) + " " + h(stock) + " -> " + h(bitmap),
        "DeleteObject " + h(bitmap) + " -> 1",
        "DeleteObject " + h(dib) + " -> 1",
        "DeleteDC " + h(dc) + " -> 1",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace

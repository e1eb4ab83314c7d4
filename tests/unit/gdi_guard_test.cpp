// The guard on a large bitmap's pixels (gdi.h, GuardStorage): every raster call that writes
// a guarded bitmap runs the hook first, which moves the pixels, and the write lands in the
// new memory; reads run no hook, and the guard ends with the move.
#include "raster_fixture.h"

#include <cstring>
#include <functional>
#include <sys/mman.h>

namespace {

using namespace rastertest;
using platform::gdi::FillSolidRect;

constexpr int kWidth = 512, kHeight = 256; // 512 KB: a bitmap of mapped pages
constexpr std::uint32_t kGround = 0x00102030;

struct Moved {
    int calls = 0;
    std::uint8_t* from = nullptr; // the pixels before the move, kept to look at
    std::size_t bytes = 0;
};
Moved g_moved;
HBITMAP g_bitmap = 0;

// As the display backend does: the pixels are copied into new memory that becomes the
// bitmap's; the old memory stays (here, to be looked at).
void MoveToNewMemory()
{
    ++g_moved.calls;
    platform::gdi::BitmapInfo info;
    ASSERT_TRUE(platform::gdi::GetBitmapInfo(g_bitmap, &info));
    std::size_t mapped = 0;
    ASSERT_TRUE(platform::gdi::MappedStorage(info.bits, &mapped, nullptr));
    void* memory
        = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memcpy(memory, info.bits, mapped);
    ASSERT_TRUE(platform::gdi::MoveStorage(info.bits, memory));
    g_moved.from = info.bits;
    g_moved.bytes = mapped;
}

class GdiGuard : public RasterTest {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        g_moved = Moved {};
        g_bitmap = image.bitmap();
        FillSolidRect(image.dc(), RECT { 0, 0, kWidth, kHeight }, FromXrgb(kGround));
        platform::gdi::TakeDamage(g_bitmap);
        platform::gdi::SetStorageGuardHook(&MoveToNewMemory);
    }
    void TearDown() override
    {
        platform::gdi::SetStorageGuardHook(nullptr);
        if (g_moved.from)
            munmap(g_moved.from, g_moved.bytes);
        RasterTest::TearDown();
    }
    static COLORREF FromXrgb(std::uint32_t xrgb)
    {
        return RGB((xrgb >> 16) & 0xFF, (xrgb >> 8) & 0xFF, xrgb & 0xFF);
    }
    std::uint8_t* Bits()
    {
        platform::gdi::BitmapInfo info;
        EXPECT_TRUE(platform::gdi::GetBitmapInfo(g_bitmap, &info));
        return info.bits;
    }
    static std::uint32_t PixelAt(const std::uint8_t* bits, int x, int y)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, bits + (std::size_t(y) * kWidth + x) * 4, 4);
        return v;
    }
    void Guard() { ASSERT_TRUE(platform::gdi::GuardStorage(Bits(), true)); }

    Surface image { Format::Xrgb32, kWidth, kHeight };
    Surface other { Format::Xrgb32, 64, 64 };
};

TEST_F(GdiGuard, EveryWriteMovesThePixelsFirstAndLandsInTheNewMemory)
{
    const std::uint8_t coverage[4] = { 255, 255, 255, 255 };
    FillSolidRect(other.dc(), RECT { 0, 0, 64, 64 }, RGB(0xAB, 0xCD, 0xEF));
    struct Case {
        const char* name;
        std::function<void(HDC dc, HDC source)> write; // writes pixel (10, 20)
    };
    const Case cases[] = {
        { "FillSolidRect",
            [](HDC dc, HDC) {
                FillSolidRect(dc, RECT { 10, 20, 11, 21 }, RGB(0xAB, 0xCD, 0xEF));
            } },
        { "SetPixel", [](HDC dc, HDC) { SetPixel(dc, 10, 20, RGB(0xAB, 0xCD, 0xEF)); } },
        { "BitBlt", [](HDC dc, HDC source) { BitBlt(dc, 10, 20, 1, 1, source, 0, 0, SRCCOPY); } },
        { "StretchBlt",
            [](HDC dc, HDC source) { StretchBlt(dc, 10, 20, 1, 1, source, 0, 0, 2, 2, SRCCOPY); } },
        { "BlendCoverage",
            [&](HDC dc, HDC) {
                platform::gdi::BlendCoverage(
                    dc, 10, 20, coverage, 1, 1, 1, RGB(0xAB, 0xCD, 0xEF), nullptr);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillSolidRect(image.dc(), RECT { 0, 0, kWidth, kHeight }, FromXrgb(kGround));
        if (g_moved.from)
            munmap(g_moved.from, g_moved.bytes);
        g_moved = Moved {};
        Guard();
        c.write(image.dc(), other.dc());
        ASSERT_EQ(g_moved.calls, 1);
        // The old memory (the buffer the display holds) is as it was; the bitmap's new
        // memory has the write and everything it held before.
        EXPECT_EQ(PixelAt(g_moved.from, 10, 20), kGround);
        EXPECT_NE(Bits(), g_moved.from);
        EXPECT_EQ(PixelAt(Bits(), 10, 20), 0x00ABCDEFu);
        EXPECT_EQ(PixelAt(Bits(), 11, 20), kGround);
        // The guard ended with the move: the next write goes straight in.
        c.write(image.dc(), other.dc());
        EXPECT_EQ(g_moved.calls, 1);
    }
}

TEST_F(GdiGuard, ACopyWithinTheBitmapReadsWhatItHeld)
{
    FillSolidRect(image.dc(), RECT { 0, 0, 8, 8 }, RGB(1, 2, 3));
    Guard();
    BitBlt(image.dc(), 100, 100, 8, 8, image.dc(), 0, 0, SRCCOPY);
    ASSERT_EQ(g_moved.calls, 1);
    EXPECT_EQ(PixelAt(Bits(), 107, 107), 0x00010203u);
    EXPECT_EQ(PixelAt(g_moved.from, 107, 107), kGround);
}

TEST_F(GdiGuard, ReadsRunNoHook)
{
    Guard();
    const std::uint8_t* before = Bits();
    BitBlt(other.dc(), 0, 0, 64, 64, image.dc(), 0, 0, SRCCOPY); // the bitmap as a source
    StretchBlt(other.dc(), 0, 0, 32, 32, image.dc(), 0, 0, 64, 64, SRCCOPY);
    EXPECT_EQ(GetPixel(image.dc(), 3, 3), FromXrgb(kGround));
    platform::gdi::TakeDamageList(g_bitmap);
    EXPECT_EQ(g_moved.calls, 0);
    EXPECT_EQ(Bits(), before);
}

TEST_F(GdiGuard, AMoveByTheBackendEndsTheGuard)
{
    Guard();
    MoveToNewMemory(); // a released buffer came back and the pixels moved there
    g_moved.calls = 0;
    FillSolidRect(image.dc(), RECT { 0, 0, 4, 4 }, RGB(9, 9, 9));
    EXPECT_EQ(g_moved.calls, 0);
    // And a guard ended by its owner: the same.
    Guard();
    ASSERT_TRUE(platform::gdi::GuardStorage(Bits(), false));
    FillSolidRect(image.dc(), RECT { 0, 0, 4, 4 }, RGB(9, 9, 9));
    EXPECT_EQ(g_moved.calls, 0);
}

TEST_F(GdiGuard, OnlyMappedBitmapsCanBeGuarded)
{
    platform::gdi::BitmapInfo info;
    ASSERT_TRUE(platform::gdi::GetBitmapInfo(other.bitmap(), &info)); // 16 KB: heap memory
    EXPECT_FALSE(platform::gdi::GuardStorage(info.bits, true));
    EXPECT_FALSE(platform::gdi::GuardStorage(nullptr, true));
    EXPECT_FALSE(platform::gdi::GuardStorage(Bits() + 4, true)); // not where pixels start
    FillSolidRect(image.dc(), RECT { 0, 0, 4, 4 }, RGB(9, 9, 9));
    EXPECT_EQ(g_moved.calls, 0);
}

} // namespace

// Lazy blits (gdi.h, KeepStorageLazy): seeded random sequences of raster calls into a lazy
// bitmap, with its pictures taken as a present takes them (SettleStorage, then the bits),
// give the same results, pixel reads, damage and pictures as the same sequence with every
// blit run at once; and each thing that needs the pixels (a read where a blit waits, a write
// to a source, the source's deletion, the bits handed out) sees them up to date.
#include "platform/rect.h"
#include "raster_fixture.h"

#include <functional>

namespace {

using namespace rastertest;
namespace gdi = platform::gdi;

constexpr int kW = 48, kH = 40;

// The lazy bitmap's pixels as a present reads them: settled, then straight from the bits
// (PeekBitmapInfo runs nothing itself).
std::vector<std::uint32_t> Presented(const Surface& s)
{
    gdi::BitmapInfo info;
    EXPECT_TRUE(gdi::PeekBitmapInfo(s.bitmap(), &info));
    gdi::SettleStorage(info.bits);
    std::vector<std::uint32_t> pixels(std::size_t(info.width) * info.height);
    for (int y = 0; y < info.height; ++y)
        std::memcpy(&pixels[std::size_t(y) * info.width], info.bits + std::size_t(y) * info.stride,
            std::size_t(info.width) * 4);
    return pixels;
}

void MakeLazy(const Surface& s)
{
    gdi::BitmapInfo info;
    ASSERT_TRUE(gdi::PeekBitmapInfo(s.bitmap(), &info));
    ASSERT_TRUE(gdi::KeepStorageLazy(info.bits));
}

// Everything a run of the sequence gave, in order.
struct Log {
    std::vector<std::int64_t> values; // results, pixel reads, damage rectangles
    std::vector<std::vector<std::uint32_t>> pictures;
};

int Random(std::mt19937& rng, int low, int high) // [low, high]
{
    return low + int(rng() % std::uint32_t(high - low + 1));
}

// One seeded sequence: frames that save a rectangle of the canvas, draw a masked chunk into
// it and put the rectangle back (the engine's pattern), mixed with random blits from every
// source, blits within the canvas, writes to the sources, reads and presents.
Log RunSequence(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Surface canvas(Format::Xrgb32, kW, kH), under(Format::Xrgb32, 30, 30);
    Surface colour(Format::Xrgb32, 32, 32), scene(Format::Bgr24, kW, kH),
        mask(Format::Mono1, 20, 20);
    canvas.Write(RandomPixels(rng, Format::Xrgb32, kW, kH));
    colour.Write(RandomPixels(rng, Format::Xrgb32, 32, 32));
    scene.Write(RandomPixels(rng, Format::Bgr24, kW, kH));
    mask.Write(RandomPixels(rng, Format::Mono1, 20, 20));
    MakeLazy(canvas);
    gdi::TakeDamage(canvas.bitmap());
    const HDC sources[] = { colour.dc(), scene.dc(), mask.dc(), under.dc() };
    const DWORD rops[] = { SRCCOPY, SRCAND, SRCPAINT, BLACKNESS, DSNA };
    Log log;
    auto note = [&](std::int64_t v) { log.values.push_back(v); };
    for (int step = 0; step < 400; ++step) {
        const int kind = Random(rng, 0, 11);
        const int x = Random(rng, -8, kW), y = Random(rng, -8, kH);
        const int w = Random(rng, 1, 30), h = Random(rng, 1, 30);
        if (kind <= 3) { // a frame: save, chunk, put back
            note(BitBlt(under.dc(), 0, 0, w, h, canvas.dc(), x, y, SRCCOPY));
            const int n = Random(rng, 1, 4);
            for (int i = 0; i < n; ++i) {
                const int cx = x + Random(rng, -4, w), cy = y + Random(rng, -4, h);
                note(StretchBlt(canvas.dc(), cx, cy, Random(rng, 1, 16), Random(rng, 1, 16),
                    mask.dc(), Random(rng, 0, 10), 0, Random(rng, 1, 10), 20, SRCAND));
                note(BitBlt(canvas.dc(), cx, cy, Random(rng, 1, 16), Random(rng, 1, 16),
                    colour.dc(), 0, 0, SRCPAINT));
            }
            if (Random(rng, 0, 3) == 0)
                log.pictures.push_back(Presented(canvas));
            note(BitBlt(canvas.dc(), x, y, w, h, under.dc(), 0, 0, SRCCOPY));
        } else if (kind <= 6) { // a blit from any source, stretched or not
            const HDC src = sources[Random(rng, 0, 3)];
            const DWORD rop = rops[Random(rng, 0, 4)];
            if (Random(rng, 0, 1))
                note(StretchBlt(canvas.dc(), x, y, w, h, src, Random(rng, -2, 10),
                    Random(rng, -2, 10), Random(rng, 1, 25), Random(rng, 1, 25), rop));
            else
                note(BitBlt(
                    canvas.dc(), x, y, w, h, src, Random(rng, -2, 10), Random(rng, -2, 10), rop));
        } else if (kind == 7) { // within the canvas
            note(BitBlt(canvas.dc(), x, y, w, h, canvas.dc(), Random(rng, 0, 20),
                Random(rng, 0, 20), SRCCOPY));
        } else if (kind == 8) { // a source changes
            if (Random(rng, 0, 1))
                note(BitBlt(scene.dc(), x, y, w, h, colour.dc(), 0, 0, SRCCOPY));
            else
                note(
                    gdi::FillSolidRect(colour.dc(), RECT { x, y, x + w, y + h }, rng() & 0xFFFFFF));
        } else if (kind == 9) { // reads and paints of the canvas
            note(GetPixel(canvas.dc(), Random(rng, 0, kW - 1), Random(rng, 0, kH - 1)));
            if (Random(rng, 0, 1))
                note(gdi::FillSolidRect(canvas.dc(), RECT { x, y, x + 4, y + 4 }, 0x123456));
        } else { // a present takes the damage and the picture
            const RECT damage = gdi::TakeDamage(canvas.bitmap());
            for (const LONG v : { damage.left, damage.top, damage.right, damage.bottom })
                note(v);
            log.pictures.push_back(Presented(canvas));
        }
    }
    // The canvas handed out at the end: its bits are up to date without a settle.
    log.pictures.push_back(canvas.Read().v);
    return log;
}

TEST(RasterLazy, RandomSequencesGiveTheSameResultsAndPicturesAsBlitsRunAtOnce)
{
    const std::uint64_t droppedBefore = gdi::LazyBlitsDropped();
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        gdi::KeepBlitsLazy(false);
        const std::uint64_t eagerBefore = gdi::LazyBlitsDropped();
        const Log eager = RunSequence(seed);
        EXPECT_EQ(gdi::LazyBlitsDropped(), eagerBefore) << "nothing waits when switched off";
        gdi::KeepBlitsLazy(true);
        const Log lazy = RunSequence(seed);
        ASSERT_EQ(lazy.values, eager.values) << "seed " << seed;
        ASSERT_EQ(lazy.pictures.size(), eager.pictures.size()) << "seed " << seed;
        for (std::size_t i = 0; i < lazy.pictures.size(); ++i)
            ASSERT_TRUE(lazy.pictures[i] == eager.pictures[i])
                << "seed " << seed << ", picture " << i;
    }
    // The chunks that a frame put back before any present were never drawn.
    EXPECT_GT(gdi::LazyBlitsDropped(), droppedBefore);
}

// Each thing that needs the canvas's pixels sees the blit that waits for it.
TEST(RasterLazy, WhatNeedsThePixelsSeesTheBlitsThatWait)
{
    gdi::KeepBlitsLazy(true);
    struct Case {
        const char* what;
        // Does the thing after a white blit waited at (2, 2, 4, 4) of the black canvas; gives
        // the canvas pixel (3, 3) as that thing saw it.
        std::function<std::uint32_t(Surface& canvas, Surface& white)> seen;
    };
    const Case cases[] = {
        { "GetPixel", [](Surface& c, Surface&) { return std::uint32_t(GetPixel(c.dc(), 3, 3)); } },
        { "a copy out of it",
            [](Surface& c, Surface&) {
                Surface copy(Format::Xrgb32, 8, 8);
                BitBlt(copy.dc(), 0, 0, 8, 8, c.dc(), 0, 0, SRCCOPY);
                return std::uint32_t(GetPixel(copy.dc(), 3, 3));
            } },
        { "the source written after it",
            [](Surface& c, Surface& white) {
                gdi::FillSolidRect(white.dc(), RECT { 0, 0, 8, 8 }, 0);
                return c.Read().At(3, 3);
            } },
        { "the bits handed out", [](Surface& c, Surface&) { return c.Read().At(3, 3); } },
        { "a present", [](Surface& c, Surface&) { return Presented(c)[3 * 8 + 3]; } },
    };
    for (const Case& c : cases) {
        Surface canvas(Format::Xrgb32, 8, 8), white(Format::Xrgb32, 8, 8);
        gdi::FillSolidRect(white.dc(), RECT { 0, 0, 8, 8 }, 0xFFFFFF);
        MakeLazy(canvas);
        ASSERT_EQ(BitBlt(canvas.dc(), 2, 2, 4, 4, white.dc(), 0, 0, SRCCOPY), TRUE);
        EXPECT_EQ(c.seen(canvas, white) & 0xFFFFFF, 0xFFFFFFu) << c.what;
    }
    // A source deleted while a blit reads it: the blit ran before it went.
    Surface canvas(Format::Xrgb32, 8, 8);
    MakeLazy(canvas);
    {
        Surface white(Format::Xrgb32, 8, 8);
        gdi::FillSolidRect(white.dc(), RECT { 0, 0, 8, 8 }, 0xFFFFFF);
        BitBlt(canvas.dc(), 0, 0, 8, 8, white.dc(), 0, 0, SRCPAINT);
    }
    EXPECT_EQ(Presented(canvas)[0], 0xFFFFFFu);
}

} // namespace

namespace {

bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Where the lazy canvas's pixels were written since the last take: all of it at first and
// after its bits were handed out; then only where calls ran, not where a blit was dropped
// or a put-back of unchanged pixels skipped.
TEST(RasterLazy, TheWrittenRectanglesLeaveOutWhatNoCallChanged)
{
    gdi::KeepBlitsLazy(true);
    Surface canvas(Format::Xrgb32, 64, 64), under(Format::Xrgb32, 16, 16),
        white(Format::Xrgb32, 16, 16);
    gdi::FillSolidRect(white.dc(), RECT { 0, 0, 16, 16 }, 0xFFFFFF);
    MakeLazy(canvas);
    gdi::BitmapInfo info;
    ASSERT_TRUE(gdi::PeekBitmapInfo(canvas.bitmap(), &info));
    platform::DamageList written;
    ASSERT_TRUE(gdi::TakeWrittenStorage(info.bits, &written));
    EXPECT_TRUE(platform::Area(written.Bounds()) == 64 * 64) << "all of it at first";

    // A frame no present shows: save, chunk, put back. Nothing of it was written.
    BitBlt(under.dc(), 0, 0, 16, 16, canvas.dc(), 10, 10, SRCCOPY);
    BitBlt(canvas.dc(), 12, 12, 8, 8, white.dc(), 0, 0, SRCPAINT);
    BitBlt(canvas.dc(), 10, 10, 16, 16, under.dc(), 0, 0, SRCCOPY);
    EXPECT_FALSE(platform::IsEmpty(gdi::TakeDamage(canvas.bitmap()))) << "the damage is as before";
    ASSERT_TRUE(gdi::TakeWrittenStorage(info.bits, &written));
    EXPECT_TRUE(written.Empty());

    // A chunk a present shows, then its put-back: both ran, both count.
    BitBlt(under.dc(), 0, 0, 16, 16, canvas.dc(), 30, 30, SRCCOPY);
    BitBlt(canvas.dc(), 32, 32, 8, 8, white.dc(), 0, 0, SRCPAINT);
    ASSERT_TRUE(gdi::TakeWrittenStorage(info.bits, &written));
    EXPECT_TRUE(Same(written.Bounds(), RECT { 32, 32, 40, 40 }));
    EXPECT_EQ(Presented(canvas)[33 * 64 + 33], 0xFFFFFFu);
    BitBlt(canvas.dc(), 30, 30, 16, 16, under.dc(), 0, 0, SRCCOPY);
    gdi::FillSolidRect(canvas.dc(), RECT { 0, 0, 2, 2 }, 0x010203);
    ASSERT_TRUE(gdi::TakeWrittenStorage(info.bits, &written));
    EXPECT_TRUE(Same(written.Bounds(), RECT { 0, 0, 46, 46 }));

    // Handed out: all of it again.
    canvas.Read();
    ASSERT_TRUE(gdi::TakeWrittenStorage(info.bits, &written));
    EXPECT_TRUE(platform::Area(written.Bounds()) == 64 * 64);
    // Memory that is no lazy bitmap's.
    EXPECT_FALSE(gdi::TakeWrittenStorage(under.Info().bits, &written));
}

} // namespace

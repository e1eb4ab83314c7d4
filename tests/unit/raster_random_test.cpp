// Fast paths against the generic path (and both against the reference), over every
// (operation, source format, destination format) and over seeded random blits: sizes,
// positions past every edge, both row orders, stretches, blits within one bitmap. As in
// pixman's tests, each run also folds every destination into one CRC, so the fast and the
// generic runs must agree on all of it.
#include "platform/gdi_internal.h"
#include "raster_fixture.h"

namespace {

using namespace rastertest;
namespace detail = platform::gdi::detail;

constexpr Format kFormats[] = { Format::Mono1, Format::Xrgb32, Format::Bgr24 };
constexpr DWORD kRops[] = { SRCCOPY, SRCAND, SRCPAINT, BLACKNESS, DSNA };

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct BlitCase {
    Format src, dst;
    bool srcTopDown, dstTopDown;
    int srcW, srcH, dstW, dstH;
    int x, y, w, h, sx, sy, sw, sh;
    DWORD rop;
    bool stretch;
    bool sameBitmap;
};

std::string Describe(const BlitCase& c)
{
    char text[256];
    std::snprintf(text, sizeof text,
        "%s%s %dx%d -> %s%s %dx%d: %s(%d,%d %dx%d from %d,%d %dx%d) rop %08X%s", FormatName(c.src),
        c.srcTopDown ? "" : " bottom-up", c.srcW, c.srcH, FormatName(c.dst),
        c.dstTopDown ? "" : " bottom-up", c.dstW, c.dstH, c.stretch ? "StretchBlt" : "BitBlt", c.x,
        c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, unsigned(c.rop),
        c.sameBitmap ? " within one bitmap" : "");
    return text;
}

struct Outcome {
    Pixels pixels;
    RECT damage;
    BOOL result;
    std::uint32_t crc;
};

// Runs the case on fresh surfaces filled from `seed`.
Outcome RunCase(const BlitCase& c, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Surface dst(c.dst, c.dstW, c.dstH, c.dstTopDown);
    dst.Write(RandomPixels(rng, c.dst, c.dstW, c.dstH));
    std::unique_ptr<Surface> src;
    if (!c.sameBitmap) {
        src = std::make_unique<Surface>(c.src, c.srcW, c.srcH, c.srcTopDown);
        src->Write(RandomPixels(rng, c.src, c.srcW, c.srcH));
    }
    const HDC from = c.sameBitmap ? dst.dc() : src->dc();
    platform::gdi::TakeDamage(dst.bitmap());
    const BOOL result = c.stretch
        ? StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, from, c.sx, c.sy, c.sw, c.sh, c.rop)
        : BitBlt(dst.dc(), c.x, c.y, c.w, c.h, from, c.sx, c.sy, c.rop);
    const auto info = dst.Info();
    const std::uint32_t crc = Crc32(0, info.bits, std::size_t(info.stride) * info.height);
    return Outcome { dst.Read(), platform::gdi::TakeDamage(dst.bitmap()), result, crc };
}

// What the reference says the same case gives.
Pixels Expect(const BlitCase& c, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Pixels dst = RandomPixels(rng, c.dst, c.dstW, c.dstH);
    const Pixels src = c.sameBitmap ? dst : RandomPixels(rng, c.src, c.srcW, c.srcH);
    if (c.stretch)
        RefStretchBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, c.sw, c.sh, c.rop);
    else
        RefBitBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, c.rop);
    return dst;
}

class RasterPaths : public RasterTest { };

// Every combination, once with a rectangle that is not aligned to bytes or words.
TEST_F(RasterPaths, EveryFastPathMatchesTheGenericPath)
{
    for (DWORD rop : kRops)
        for (Format sf : kFormats)
            for (Format df : kFormats) {
                detail::Rop r;
                ASSERT_TRUE(detail::RopFromCode(rop, &r));
                const char* name = detail::FastPathName(r, sf, df);
                // Colour destinations have a fast path for every operation and source.
                EXPECT_EQ(name != nullptr, df != Format::Mono1);
                for (bool stretch : { false, true }) {
                    const BlitCase c { sf, df, true, false, 45, 31, 40, 29, 3, 5, 35, 21, 7, 2,
                        stretch ? 17 : 35, stretch ? 40 : 21, rop, stretch, false };
                    const Outcome fast = RunCase(c, 99);
                    platform::gdi::ForceGenericPaths(true);
                    const Outcome generic = RunCase(c, 99);
                    platform::gdi::ForceGenericPaths(false);
                    const std::string what = Describe(c) + " on " + (name ? name : "generic");
                    EXPECT_EQ(fast.result, TRUE) << what;
                    EXPECT_TRUE(fast.pixels == generic.pixels) << what;
                    EXPECT_TRUE(fast.pixels == Expect(c, 99)) << what;
                    EXPECT_TRUE(SameRect(fast.damage, generic.damage)) << what;
                }
            }
}

// The 24 bpp to 32 bpp copy has a vector form (sixteen pixels a step, the last step
// overlapping the one before): at every width around its steps and at source columns that
// start anywhere in a pixel group, both forms match the reference.
TEST_F(RasterPaths, TheCopyFrom24BppGivesTheSameWithAndWithoutVectorRows)
{
    for (int width = 1; width <= 70; ++width)
        for (int sx = 0; sx < 4; ++sx) {
            const BlitCase c { Format::Bgr24, Format::Xrgb32, sx % 2 == 0, true, 80, 3, 80, 3,
                80 - width - 1, 0, width, 3, sx, 0, width, 3, SRCCOPY, false, false };
            const std::uint32_t seed = std::uint32_t(width * 4 + sx);
            const Pixels expected = Expect(c, seed);
            for (const bool vectors : { true, false }) {
                platform::gdi::UseVectorRows(vectors);
                const Outcome outcome = RunCase(c, seed);
                platform::gdi::UseVectorRows(true);
                ASSERT_TRUE(outcome.pixels == expected)
                    << Describe(c) << (vectors ? " with" : " without") << " vector rows";
            }
        }
}

BlitCase RandomCase(std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return lo + int(rng() % std::uint32_t(hi - lo + 1)); };
    BlitCase c {};
    c.src = kFormats[pick(0, 2)];
    c.dst = kFormats[pick(0, 2)];
    c.srcTopDown = pick(0, 1);
    c.dstTopDown = pick(0, 1);
    c.sameBitmap = pick(0, 7) == 0;
    c.srcW = pick(1, 40);
    c.srcH = pick(1, 24);
    c.dstW = pick(1, 40);
    c.dstH = pick(1, 24);
    if (c.sameBitmap) {
        c.src = c.dst;
        c.srcTopDown = c.dstTopDown;
        c.srcW = c.dstW;
        c.srcH = c.dstH;
    }
    c.stretch = pick(0, 1);
    c.w = pick(-2, 48);
    c.h = pick(-2, 30);
    c.sw = c.stretch ? pick(-1, 48) : c.w;
    c.sh = c.stretch ? pick(-1, 30) : c.h;
    c.x = pick(-12, c.dstW + 4);
    c.y = pick(-12, c.dstH + 4);
    c.sx = pick(-12, c.srcW + 4);
    c.sy = pick(-12, c.srcH + 4);
    const int r = pick(0, 11);
    c.rop = r < 10 ? kRops[r % 5] : (r == 10 ? 0x00CC0021u : 0x00660046u);
    return c;
}

TEST_F(RasterPaths, SeededRandomBlitsAgreeOnEveryPath)
{
    std::mt19937 rng(20240601);
    std::uint32_t fastCrc = 0, genericCrc = 0;
    for (int n = 0; n < 3000; ++n) {
        const BlitCase c = RandomCase(rng);
        const std::uint32_t seed = rng();
        const Outcome fast = RunCase(c, seed);
        platform::gdi::ForceGenericPaths(true);
        const Outcome generic = RunCase(c, seed);
        platform::gdi::ForceGenericPaths(false);
        ASSERT_TRUE(fast.pixels == generic.pixels) << n << ": " << Describe(c);
        ASSERT_TRUE(fast.pixels == Expect(c, seed)) << n << ": " << Describe(c);
        ASSERT_TRUE(SameRect(fast.damage, generic.damage)) << n << ": " << Describe(c);
        ASSERT_EQ(fast.result, generic.result) << n << ": " << Describe(c);
        ASSERT_EQ(fast.result, RefKnown(c.rop) ? TRUE : FALSE) << n << ": " << Describe(c);
        fastCrc = Crc32(fastCrc, reinterpret_cast<const std::uint8_t*>(&fast.crc), 4);
        genericCrc = Crc32(genericCrc, reinterpret_cast<const std::uint8_t*>(&generic.crc), 4);
    }
    EXPECT_EQ(fastCrc, genericCrc);
}

} // namespace

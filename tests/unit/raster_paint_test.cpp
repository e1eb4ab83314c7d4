// Solid fills and coverage blends: each fast path against the generic path and against a
// reference written from the documented rule, over seeded random rectangles, clips, masks
// and colours, on every destination format and both row orders; and the blend's rounding
// checked for every colour, destination and coverage value.
#include "platform/gdi_internal.h"
#include "raster_fixture.h"

namespace {

using namespace rastertest;
namespace gdi = platform::gdi;
namespace detail = platform::gdi::detail;

// RandomCase picks from this list with the fixed index range 0 to 2, so a format added here also
// needs that range widened.
constexpr Format kFormats[] = { Format::Mono1, Format::Xrgb32, Format::Bgr24 };

// COLORREF 0x00BBGGRR as the 0x00RRGGBB value the pixels hold.
std::uint32_t Value(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Works on 0x00RRGGBB values, not COLORREFs, so callers convert the colour first. Each channel is
// (c * a + d * (255 - a)) / 255 rounded to nearest: with c = 200, d = 100 and a = 128 that is
// 38300 / 255 = 150.2, giving 150.
std::uint32_t RefBlend(std::uint32_t d, std::uint32_t c, std::uint32_t a, Format format)
{
    // A mono pixel cannot hold a mixture, so coverage acts as a threshold: 127 keeps the
    // destination and 128 replaces it with the converted colour.
    if (IsMono(format))
        return a >= 128 ? RefConvert(c, Format::Xrgb32, format) : d;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double exact
            = (((c >> shift) & 0xFF) * double(a) + ((d >> shift) & 0xFF) * (255.0 - a)) / 255.0;
        // Adding 0.5 before truncating rounds to nearest. No tie can arise, because a whole number
        // divided by 255 is never exactly halfway between two integers.
        out |= std::uint32_t(exact + 0.5) << shift;
    }
    return out;
}

// One random call, either a fill or a blend. The stride, clipped and clip fields affect only
// blends, and w and h may be zero or negative to describe an empty shape.
struct PaintCase {
    bool blend;
    Format dst;
    bool topDown;
    int dstW, dstH;
    int x, y, w, h; // the rectangle, or the mask's place and size
    int stride; // mask bytes a row (>= w)
    bool clipped;
    RECT clip;
    COLORREF color;
};

std::string Describe(const PaintCase& c)
{
    char text[256];
    // The temporary string from RectText lives until the end of this full statement, so its
    // c_str() stays valid throughout the call.
    std::snprintf(text, sizeof text,
        "%s into %s%s %dx%d at %d,%d %dx%d stride %d clip %s colour %06X",
        c.blend ? "blend" : "fill", FormatName(c.dst), c.topDown ? "" : " bottom-up", c.dstW,
        c.dstH, c.x, c.y, c.w, c.h, c.stride, c.clipped ? RectText(c.clip).c_str() : "none",
        unsigned(c.color));
    return text;
}

// Coverage with many exact 0 and 255 values, as glyph masks have.
std::vector<std::uint8_t> RandomMask(std::mt19937& rng, int stride, int h)
{
    // Sizes are raised to at least 1 so that an empty shape still has a non-null mask pointer;
    // BlendCoverage reports failure for a null one, which would hide the empty-shape result.
    std::vector<std::uint8_t> mask(std::size_t(std::max(stride, 1)) * std::max(h, 1));
    for (auto& a : mask) {
        const std::uint32_t r = rng();
        // The two low bits choose: a quarter of the bytes become 0, a quarter 255, and the rest
        // take the next byte of the random number.
        a = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : std::uint8_t(r >> 8);
    }
    return mask;
}

struct Outcome {
    Pixels pixels;
    RECT damage;
    BOOL result;
};

// Everything random comes from `seed`, drawn as pixels first and mask second. Expect repeats the
// same draws in the same order, so changing one of them means changing the other.
Outcome RunPaint(const PaintCase& c, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Surface dst(c.dst, c.dstW, c.dstH, c.topDown);
    dst.Write(RandomPixels(rng, c.dst, c.dstW, c.dstH));
    const std::vector<std::uint8_t> mask = RandomMask(rng, c.stride, c.h);
    // Empties the damage record first, so the rectangle taken at the end belongs to the paint call
    // alone.
    gdi::TakeDamage(dst.bitmap());
    const BOOL result = c.blend
        ? gdi::BlendCoverage(dst.dc(), c.x, c.y, mask.data(), c.w, c.h, c.stride, c.color,
            c.clipped ? &c.clip : nullptr)
        : gdi::FillSolidRect(dst.dc(), RECT { c.x, c.y, c.x + c.w, c.y + c.h }, c.color);
    return Outcome { dst.Read(), gdi::TakeDamage(dst.bitmap()), result };
}

// Computes the result pixel by pixel with no up-front clipping: each position is tested against
// the surface and then, for blends, the clip. A negative w or h simply runs no iterations.
Pixels Expect(const PaintCase& c, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Pixels dst = RandomPixels(rng, c.dst, c.dstW, c.dstH);
    const std::vector<std::uint8_t> mask = RandomMask(rng, c.stride, c.h);
    for (int j = 0; j < c.h; ++j)
        for (int i = 0; i < c.w; ++i) {
            const int px = c.x + i, py = c.y + j;
            if (!Inside(dst, px, py))
                continue;
            // The clip excludes its right and bottom edges, so an inverted or zero-width clip lets
            // no pixel through.
            if (c.blend && c.clipped
                && !(px >= c.clip.left && px < c.clip.right && py >= c.clip.top
                    && py < c.clip.bottom))
                continue;
            std::uint32_t& d = dst.At(px, py);
            d = c.blend ? RefBlend(d, Value(c.color), mask[std::size_t(j) * c.stride + i], c.dst)
                        : RefConvert(Value(c.color), Format::Xrgb32, c.dst);
        }
    return dst;
}

PaintCase RandomCase(std::mt19937& rng)
{
    // Both ends are included. Each call advances the generator, so adding or reordering picks
    // changes every later case for the same seed.
    auto pick = [&](int lo, int hi) { return lo + int(rng() % std::uint32_t(hi - lo + 1)); };
    PaintCase c {};
    c.blend = pick(0, 1);
    c.dst = kFormats[pick(0, 2)];
    c.topDown = pick(0, 1);
    c.dstW = pick(1, 40);
    c.dstH = pick(1, 24);
    // The size can exceed the largest 40 x 24 surface and the position can start before or beyond
    // it, so shapes overhang any edge, cover everything or miss entirely.
    c.w = pick(-2, 48);
    c.h = pick(-2, 30);
    c.x = pick(-12, c.dstW + 4);
    c.y = pick(-12, c.dstH + 4);
    // The stride is never less than the width and never negative; up to 5 extra bytes reveal code
    // that steps by w instead.
    c.stride = std::max(c.w, 0) + pick(0, 5);
    c.clipped = pick(0, 1);
    c.clip.left = pick(-5, c.dstW + 2);
    c.clip.top = pick(-5, c.dstH + 2);
    // An offset of -2 to 0 gives an inverted or empty clip.
    c.clip.right = c.clip.left + pick(-2, c.dstW);
    c.clip.bottom = c.clip.top + pick(-2, c.dstH);
    // White and black each get a quarter of the cases, since random 24-bit colours would hardly
    // ever hit them.
    const int colour = pick(0, 3);
    c.color = colour == 0 ? 0xFFFFFF : colour == 1 ? 0 : rng() & 0xFFFFFF;
    return c;
}

class RasterPaint : public RasterTest { };

TEST_F(RasterPaint, FillAndBlendHaveFastPathsIntoColourOnly)
{
    // A null name means that no fast path exists, so the generic path does the work.
    const struct {
        detail::Rop rop;
        Format src;
        Format dst;
        const char* name;
    } cases[] = {
        { detail::Rop::Fill, Format::Mono1, Format::Xrgb32, "fill_solid_xrgb32" },
        { detail::Rop::Fill, Format::Bgr24, Format::Bgr24, "fill_solid_bgr24" }, // any source
        { detail::Rop::Fill, Format::Mono1, Format::Mono1, nullptr },
        { detail::Rop::Blend, Format::Coverage8, Format::Xrgb32, "blend_coverage8_xrgb32" },
        { detail::Rop::Blend, Format::Coverage8, Format::Bgr24, "blend_coverage8_bgr24" },
        { detail::Rop::Blend, Format::Coverage8, Format::Mono1, nullptr },
    };
    for (const auto& c : cases) {
        const char* name = detail::FastPathName(c.rop, c.src, c.dst);
        if (c.name)
            EXPECT_STREQ(name, c.name);
        else
            EXPECT_EQ(name, nullptr);
    }
}

TEST_F(RasterPaint, SeededRandomFillsAndBlendsAgreeOnEveryPath)
{
    std::mt19937 rng(20261222);
    for (int n = 0; n < 3000; ++n) {
        const PaintCase c = RandomCase(rng);
        // One seed feeds both runs and the reference, so all three start from identical pixels and
        // mask.
        const std::uint32_t seed = rng();
        const Outcome fast = RunPaint(c, seed);
        gdi::ForceGenericPaths(true);
        const Outcome generic = RunPaint(c, seed);
        // The switch outlives the call, and a failing ASSERT leaves the test at once, so it is
        // turned off before any result is checked.
        gdi::ForceGenericPaths(false);
        ASSERT_EQ(fast.result, TRUE) << n << ": " << Describe(c);
        ASSERT_EQ(generic.result, TRUE) << n << ": " << Describe(c);
        ASSERT_TRUE(fast.pixels == generic.pixels) << n << ": " << Describe(c);
        ASSERT_TRUE(fast.pixels == Expect(c, seed)) << n << ": " << Describe(c);
        ASSERT_TRUE(SameRect(fast.damage, generic.damage)) << n << ": " << Describe(c);
    }
}

// Every (colour, destination, coverage) triple of one channel: a 256 x 256 destination
// holds every destination value in its columns and takes every coverage value in its rows.
TEST_F(RasterPaint, BlendRoundsToNearestForEveryValue)
{
    std::vector<std::uint8_t> mask(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int d = 0; d < 256; ++d)
            mask[std::size_t(a) * 256 + d] = std::uint8_t(a);
    Pixels start { Format::Xrgb32, 256, 256, std::vector<std::uint32_t>(256 * 256) };
    // The destination value is repeated in all three channels, so every channel meets the same
    // range of values.
    for (int a = 0; a < 256; ++a)
        for (int d = 0; d < 256; ++d)
            start.At(d, a) = std::uint32_t(d) * 0x010101u;
    for (bool generic : { false, true }) {
        gdi::ForceGenericPaths(generic);
        Surface dst(Format::Xrgb32, 256, 256);
        // The generic run takes every fifth colour, 52 of them including 0 and 255, to limit the
        // work; the fast run takes all 256.
        for (int c = 0; c < 256; c += generic ? 5 : 1) {
            // The previous colour was blended into the surface, so the starting values are
            // restored for each one.
            dst.Write(start);
            ASSERT_EQ(gdi::BlendCoverage(dst.dc(), 0, 0, mask.data(), 256, 256, 256,
                          RGB(BYTE(c), BYTE(255 - c), BYTE(c)), nullptr),
                TRUE);
            const Pixels out = dst.Read();
            for (int a = 0; a < 256; ++a)
                for (int d = 0; d < 256; ++d) {
                    // Red and blue are equal, so the colour reads the same in COLORREF and pixel
                    // order and needs no conversion here.
                    const std::uint32_t expect = RefBlend(start.At(d, a),
                        (std::uint32_t(c) << 16) | (std::uint32_t(255 - c) << 8) | std::uint32_t(c),
                        std::uint32_t(a), Format::Xrgb32);
                    ASSERT_EQ(out.At(d, a), expect)
                        << "colour " << c << " destination " << d << " coverage " << a
                        << (generic ? " (generic)" : "");
                }
        }
    }
    gdi::ForceGenericPaths(false);
}

TEST_F(RasterPaint, BadHandlesAndEmptyShapes)
{
    Surface dst(Format::Xrgb32, 4, 4);
    const std::uint8_t full[16]
        = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
    EXPECT_EQ(gdi::FillSolidRect(0, RECT { 0, 0, 4, 4 }, 0xFFFFFF), FALSE);
    EXPECT_EQ(gdi::BlendCoverage(0, 0, 0, full, 4, 4, 4, 0xFFFFFF, nullptr), FALSE);
    EXPECT_EQ(gdi::BlendCoverage(dst.dc(), 0, 0, nullptr, 4, 4, 4, 0xFFFFFF, nullptr), FALSE);
    // Empty and inverted shapes, and an empty clip, write nothing and succeed.
    EXPECT_EQ(gdi::FillSolidRect(dst.dc(), RECT { 3, 0, 1, 4 }, 0xFFFFFF), TRUE);
    EXPECT_EQ(gdi::BlendCoverage(dst.dc(), 0, 0, full, 0, 4, 4, 0xFFFFFF, nullptr), TRUE);
    // Left equals right, so this clip is empty although it has height.
    const RECT none { 2, 2, 2, 4 };
    EXPECT_EQ(gdi::BlendCoverage(dst.dc(), 0, 0, full, 4, 4, 4, 0xFFFFFF, &none), TRUE);
    // Far outside the 32-bit range of a position plus a size.
    EXPECT_EQ(
        gdi::BlendCoverage(dst.dc(), 0x7FFFFFF0, 0, full, 100, 1, 100, 0xFFFFFF, nullptr), TRUE);
    // The width, 0xFFFFFFFE, does not fit in a signed int, yet the rectangle covers the whole
    // surface and must fill it red.
    EXPECT_EQ(gdi::FillSolidRect(dst.dc(), RECT { -0x7FFFFFFF, 0, 0x7FFFFFFF, 4 }, 0x0000FF), TRUE);
    EXPECT_EQ(GetPixel(dst.dc(), 3, 3), COLORREF(0x0000FF));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(dst.dc(), x, 0), COLORREF(0x0000FF)) << x;
}

} // namespace

// StretchBlt: footprints (hand-worked and against the reference), clipping of whole
// footprints at every edge, equal sizes as BitBlt, sizes <= 0, overlap, formats.
#include "raster_fixture.h"

namespace {

using namespace rastertest;
using platform::gdi::TakeDamage;

class StretchBltTest : public RasterTest { };

// One source row, white except one black column; which destination columns turn black
// shows the footprints: column i covers floor(i*sw/w) .. max(that + 1, floor((i+1)*sw/w)) - 1.
struct FootprintCase {
    // The expected string holds one character for each of the w destination columns, and black is
    // the source column that is painted black.
    int sw, w, black;
    const char* expected; // 'B' black, '.' white
};

TEST_F(StretchBltTest, FootprintsWorkedByHand)
{
    // For 3 to 2, column 0 covers source column 0 alone, as floor(3/2) is 1, and column 1 covers
    // columns 1 and 2, so black at 1 or at 2 gives the same ".B". For 2 to 5, column 1 would start
    // and end at 0; the max in the formula keeps its footprint one pixel wide.
    const FootprintCase cases[] = {
        { 3, 2, 0, "B." }, { 3, 2, 1, ".B" }, { 3, 2, 2, ".B" }, // [0,1) [1,3)
        { 5, 2, 1, "B." }, { 5, 2, 2, ".B" }, { 5, 2, 4, ".B" }, // [0,2) [2,5)
        { 7, 3, 1, "B.." }, { 7, 3, 3, ".B." }, { 7, 3, 4, "..B" }, // [0,2) [2,4) [4,7)
        { 2, 5, 0, "BBB.." }, { 2, 5, 1, "...BB" }, // 0 0 0 1 1
        { 3, 4, 0, "BB.." }, { 3, 4, 1, "..B." }, { 3, 4, 2, "...B" }, // 0 0 1 2: enlarging
        { 47, 7, 5, "B......" }, { 47, 7, 6, ".B....." },
        { 47, 7, 40, "......B" }, // [0,6) [6,13)..[40,47)
    };
    for (const auto& c : cases) {
        // Both surfaces are one row high, so only the horizontal footprint can affect the result.
        Surface src(Format::Xrgb32, c.sw, 1), dst(Format::Xrgb32, c.w, 1);
        Pixels white { Format::Xrgb32, c.sw, 1, std::vector<std::uint32_t>(c.sw, 0xFFFFFF) };
        white.At(c.black, 0) = 0;
        src.Write(white);
        // White is all ones, so the AND over a footprint comes out as 0 here only when the black
        // column lies in it.
        EXPECT_EQ(StretchBlt(dst.dc(), 0, 0, c.w, 1, src.dc(), 0, 0, c.sw, 1, SRCCOPY), TRUE);
        std::string got;
        for (auto v : dst.Read().v)
            got += v == 0 ? 'B' : '.';
        EXPECT_EQ(got, c.expected) << c.sw << "->" << c.w << " black at " << c.black;
    }
}

// A shrunk mask keeps every black pixel: the footprint's AND.
TEST_F(StretchBltTest, ShrinkingMasksAgreesWithTheReference)
{
    // The seed is fixed, so a failing combination fails again on the next run.
    std::mt19937 rng(21);
    // The sizes include both extremes. At 46 of 47 columns only the last footprint holds two
    // columns, since 45*47/46 is 45 and the end is 47. The sizes 47x1 and 1x52 leave one axis
    // unscaled while the other collapses into a single footprint.
    const int sizes[][2] = { { 7, 7 }, { 17, 11 }, { 46, 51 }, { 1, 1 }, { 47, 1 }, { 1, 52 } };
    const Format dsts[] = { Format::Xrgb32, Format::Bgr24, Format::Mono1 };
    const DWORD rops[] = { SRCCOPY, SRCAND, SRCPAINT, DSNA };
    Surface mask(Format::Mono1, 47, 52);
    // Mostly white with black blobs, as a mask is.
    Pixels m { Format::Mono1, 47, 52, std::vector<std::uint32_t>(47 * 52, 1) };
    // The same spot may be drawn twice, so 60 is the upper limit of black pixels and not their
    // exact number.
    for (int k = 0; k < 60; ++k)
        m.At(int(rng() % 47), int(rng() % 52)) = 0;
    mask.Write(m);
    for (const auto& s : sizes)
        for (Format df : dsts)
            for (DWORD rop : rops) {
                // The surface is four pixels larger each way and the blit starts at 2,2. That
                // leaves a border two pixels wide, and comparing the whole surface also catches a
                // write outside the target.
                Surface dst(df, s[0] + 4, s[1] + 4);
                // The old content is random because SRCAND, SRCPAINT and DSNA mix the source with
                // what is already there; a uniform background could hide a wrong combination.
                const Pixels before = RandomPixels(rng, df, s[0] + 4, s[1] + 4);
                dst.Write(before);
                Pixels expected = before;
                // The reference draws into expected in place and returns the rectangle it wrote,
                // which the damage check below reuses.
                const RECT r = RefStretchBlt(expected, 2, 2, s[0], s[1], m, 0, 0, 47, 52, rop);
                EXPECT_EQ(
                    StretchBlt(dst.dc(), 2, 2, s[0], s[1], mask.dc(), 0, 0, 47, 52, rop), TRUE);
                EXPECT_TRUE(dst.Read() == expected)
                    << s[0] << "x" << s[1] << " " << FormatName(df) << " " << std::hex << rop;
                EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), r));
            }
}

TEST_F(StretchBltTest, EnlargingRepeatsSourcePixels)
{
    std::mt19937 rng(4);
    Surface mask(Format::Mono1, 47, 52);
    const Pixels m = RandomPixels(rng, Format::Mono1, 47, 52);
    mask.Write(m);
    Surface dst(Format::Xrgb32, 50, 133);
    // The fill is neither black nor white, so SRCAND shows both outcomes: a white mask pixel
    // leaves 0x5A5A5A standing and a black one clears it to 0.
    dst.Write(Pixels { Format::Xrgb32, 50, 133, std::vector<std::uint32_t>(50 * 133, 0x5A5A5A) });
    EXPECT_EQ(StretchBlt(dst.dc(), 0, 0, 50, 133, mask.dc(), 0, 0, 47, 52, SRCAND), TRUE);
    const Pixels got = dst.Read();
    for (int j = 0; j < 133; ++j)
        for (int i = 0; i < 50; ++i) {
            // Enlarging: each destination pixel reads exactly one source pixel.
            const std::uint32_t s = m.At(i * 47 / 50, j * 52 / 133);
            // Integer division repeats columns here: i = 16 and i = 17 both give 15 (752/50 and
            // 799/50). The assertion stops at the first wrong pixel, as one shifted column would
            // otherwise report failures all over the 50x133 area.
            ASSERT_EQ(got.At(i, j), s ? 0x5A5A5Au : 0u) << i << "," << j;
        }
}

// One call with its destination and source rectangles, and the part of the destination that may
// change.
struct StretchClipCase {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
    // Worked out by hand in destination coordinates, and left as {} where nothing may be drawn.
    RECT written;
};

// Destination 20x16, source 12x10.
const StretchClipCase kStretchClips[] = {
    { "inside", 1, 1, 6, 4, 0, 0, 3, 2, { 1, 1, 7, 5 } },
    { "dest left", -2, 0, 6, 2, 0, 0, 3, 1, { 0, 0, 4, 2 } },
    { "dest right", 16, 0, 6, 2, 0, 0, 3, 1, { 16, 0, 20, 2 } },
    { "dest top", 0, -3, 2, 6, 0, 0, 2, 2, { 0, 0, 2, 3 } },
    { "dest bottom", 0, 14, 2, 6, 0, 0, 2, 3, { 0, 14, 2, 16 } },
    { "source left, enlarging", 0, 0, 8, 6, -1, 0, 4, 3, { 2, 0, 8, 6 } },
    { "footprint partly left of source", 0, 0, 5, 2, -1, 0, 10, 4, { 1, 0, 5, 2 } },
    { "footprint partly right of source", 3, 0, 5, 2, 3, 0, 10, 4, { 3, 0, 7, 2 } },
    { "footprint partly above source", 0, 0, 2, 3, 0, -1, 2, 6, { 0, 1, 2, 3 } },
    { "footprint partly below source", 0, 0, 2, 3, 0, 5, 2, 6, { 0, 0, 2, 2 } },
    { "whole source beyond", 0, 0, 4, 4, 12, 0, 2, 2, {} },
    { "whole dest beyond", 20, 0, 4, 4, 0, 0, 2, 2, {} },
    { "zero width", 0, 0, 0, 4, 0, 0, 2, 2, {} },
    { "zero height", 0, 0, 4, 0, 0, 0, 2, 2, {} },
    { "zero source width", 0, 0, 4, 4, 0, 0, 0, 2, {} },
    { "zero source height", 0, 0, 4, 4, 0, 0, 2, 0, {} },
    { "negative width", 5, 0, -4, 4, 0, 0, 2, 2, {} },
    { "negative source height", 0, 5, 4, 4, 0, 5, 2, -2, {} },
};

TEST_F(StretchBltTest, ClipsWholeFootprintsAtEveryEdge)
{
    // A destination pixel is dropped when any part of its footprint lies outside the source. With
    // sx -1 and 10 columns into 5, column 0 would read -1 and 0, so writing starts at column 1.
    // With x 3, sx 3 and the same widths, the last column would read 11 and 12 of a source 12
    // wide, so writing ends before 7.
    std::mt19937 rng(8);
    for (const auto& c : kStretchClips)
        for (DWORD rop : { SRCCOPY, SRCAND, DSNA }) {
            // Each case and operation gets new surfaces, so the damage taken at the end can only
            // come from this one call.
            Surface dst(Format::Xrgb32, 20, 16), src(Format::Xrgb32, 12, 10);
            const Pixels before = RandomPixels(rng, Format::Xrgb32, 20, 16);
            const Pixels source = RandomPixels(rng, Format::Xrgb32, 12, 10);
            dst.Write(before);
            src.Write(source);
            Pixels expected = before;
            const RECT ref
                = RefStretchBlt(expected, c.x, c.y, c.w, c.h, source, c.sx, c.sy, c.sw, c.sh, rop);
            // The reference is held to the hand-written rectangle before it judges StretchBlt;
            // otherwise both could clip wrongly in the same way and still agree.
            ASSERT_TRUE(SameRect(ref, c.written)) << c.name << ": reference " << RectText(ref);
            // TRUE is expected of the rows that draw nothing too, including those with zero or
            // negative sizes.
            EXPECT_EQ(
                StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.sw, c.sh, rop),
                TRUE)
                << c.name;
            EXPECT_TRUE(dst.Read() == expected) << c.name;
            // Damage has to be the clipped rectangle, not the requested one: "dest left" asks for
            // columns -2 to 4 and may report only 0 to 4.
            const RECT damage = TakeDamage(dst.bitmap());
            EXPECT_TRUE(SameRect(damage, c.written)) << c.name << ": " << RectText(damage);
        }
}

TEST_F(StretchBltTest, BlacknessClipsToTheDestinationOnly)
{
    Surface dst(Format::Xrgb32, 6, 6);
    dst.Write(Pixels { Format::Xrgb32, 6, 6, std::vector<std::uint32_t>(36, 0x010101) });
    // There is no source DC, and the source rectangle at 50,50 would fit no bitmap of this size,
    // yet the call must draw. The 9x9 target at 3,4 is cut by the 6x6 surface to three columns and
    // two rows.
    EXPECT_EQ(StretchBlt(dst.dc(), 3, 4, 9, 9, 0, 50, 50, 2, 2, BLACKNESS), TRUE);
    EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT { 3, 4, 6, 6 }));
    const Pixels got = dst.Read();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(got.At(x, y), x >= 3 && y >= 4 ? 0u : 0x010101u) << x << "," << y;
    // The source size still counts although BLACKNESS reads no source.
    EXPECT_EQ(StretchBlt(dst.dc(), 0, 0, 2, 2, 0, 0, 0, 0, 2, BLACKNESS), TRUE);
    EXPECT_EQ(dst.Read().At(0, 0), 0x010101u); // a zero source size draws nothing
}

TEST_F(StretchBltTest, EqualSizesAreExactlyBitBlt)
{
    struct Case {
        int x, y, w, h, sx, sy;
    };
    // In order: the whole source, a target cut at the left and bottom, a source cut at the left
    // and bottom, a target cut at the right and bottom, and the last source pixel alone. In the
    // third, source columns -12 to -1 do not exist, so drawing starts at 3 + 12 = 15.
    const Case cases[] = { { 0, 0, 47, 52, 0, 0 }, { -12, 14, 47, 52, 0, 0 },
        { 3, 2, 47, 52, -12, 14 }, { 30, 30, 47, 52, 5, 5 }, { 0, 0, 1, 1, 46, 51 } };
    std::mt19937 rng(13);
    const Format formats[] = { Format::Mono1, Format::Xrgb32, Format::Bgr24 };
    for (const auto& c : cases)
        for (Format sf : formats)
            for (Format df : formats)
                for (DWORD rop : { SRCCOPY, SRCAND, SRCPAINT, DSNA, BLACKNESS }) {
                    // Both destinations start with the same pixels and share one source, so a
                    // difference afterwards can only come from the two calls.
                    Surface a(df, 60, 60), b(df, 60, 60), src(sf, 47, 52);
                    const Pixels before = RandomPixels(rng, df, 60, 60);
                    a.Write(before);
                    b.Write(before);
                    src.Write(RandomPixels(rng, sf, 47, 52));
                    BitBlt(a.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, rop);
                    // The same width and height are passed for source and destination, which makes
                    // each footprint a single pixel with nothing to combine.
                    StretchBlt(b.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.w, c.h, rop);
                    EXPECT_TRUE(a.Read() == b.Read()) << FormatName(sf) << "->" << FormatName(df);
                    EXPECT_TRUE(SameRect(TakeDamage(a.bitmap()), TakeDamage(b.bitmap())));
                }
}

TEST_F(StretchBltTest, OverlapWithinOneBitmapReadsTheSourceFirst)
{
    std::mt19937 rng(17);
    struct Case {
        int x, y, w, h, sx, sy, sw, sh;
    };
    // In the first case destination row 2 is drawn from source row 0, but source row 2 is needed
    // later for destination rows 6 and 7. Drawing straight from top to bottom would have
    // overwritten it by then. The last case squeezes nine rows into three across the full width.
    const Case cases[] = {
        { 2, 2, 20, 14, 0, 0, 10, 7 },
        { 0, 0, 10, 7, 2, 2, 20, 14 },
        { 5, 1, 9, 9, 3, 3, 17, 11 },
        { 1, 6, 17, 11, 4, 0, 7, 7 },
        { 0, 0, 24, 3, 0, 1, 24, 9 },
    };
    for (Format f : { Format::Mono1, Format::Xrgb32, Format::Bgr24 })
        for (const auto& c : cases) {
            Surface s(f, 24, 18);
            const Pixels before = RandomPixels(rng, f, 24, 18);
            s.Write(before);
            Pixels expected = before;
            // The reference reads from before and writes to expected, so it can't pick up a pixel
            // it has already drawn.
            RefStretchBlt(expected, c.x, c.y, c.w, c.h, before, c.sx, c.sy, c.sw, c.sh, SRCCOPY);
            StretchBlt(s.dc(), c.x, c.y, c.w, c.h, s.dc(), c.sx, c.sy, c.sw, c.sh, SRCCOPY);
            EXPECT_TRUE(s.Read() == expected) << FormatName(f) << " " << c.x << "," << c.y;
        }
}

TEST_F(StretchBltTest, ConvertsFormatsAfterCombiningTheFootprint)
{
    // Colour into mono: a footprint becomes 1 only when every pixel in it is white.
    Surface src(Format::Bgr24, 4, 2, false), dst(Format::Mono1, 2, 1);
    // The last pixel is one bit short of white and sits in the lower row of the right half. It
    // alone turns the second 2x2 footprint into 0, which also shows that nearly white does not
    // count as white.
    src.Write(Pixels { Format::Bgr24, 4, 2,
        { 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFEFFFF } });
    EXPECT_EQ(StretchBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 2, SRCCOPY), TRUE);
    EXPECT_EQ(dst.Read().v, (std::vector<std::uint32_t> { 1, 0 }));
    // Colour values are ANDed bitwise.
    Surface c(Format::Xrgb32, 2, 1), out(Format::Xrgb32, 1, 1);
    // Byte by byte, F0 & 3C is 30, twice, and 0F & FF is 0F. The result 0x30300F is neither of the
    // two inputs, so picking one pixel or averaging would fail.
    c.Write(Pixels { Format::Xrgb32, 2, 1, { 0xF0F00F, 0x3C3CFF } });
    StretchBlt(out.dc(), 0, 0, 1, 1, c.dc(), 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(out.Read().At(0, 0), 0x30300Fu);
}

} // namespace

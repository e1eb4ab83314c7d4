// BitBlt: clipping at every edge, the five operations, mono/colour conversion, overlap
// within one bitmap, unknown operations, bad handles and damage.
#include "raster_fixture.h"

namespace {

using namespace rastertest;
using platform::gdi::TakeDamage;

// Compares BitBlt with a plain per-pixel reference on small surfaces of one-bit, 24-bit and 32-bit
// pixels. The random tests write a snapshot into a Surface, run the same blit through RefBitBlt on
// a copy and through BitBlt on the DC, then compare the whole surface, so stray writes outside the
// rectangle show up too. Other tests use fixed values worked out by hand for operations,
// conversions, handles and damage. Damage builds up in a bitmap until TakeDamage clears it, so
// tests that check it depend on the order of their calls. These are the operations RefKnown
// accepts.
constexpr DWORD kRops[] = { SRCCOPY, SRCAND, SRCPAINT, BLACKNESS, DSNA };

// One blit request and the rectangles it should touch, half-open as RECT is. Traced for "every
// edge": column i lands at x = -1 + i and reads source column -2 + i, so i runs from 2 to 13 and x
// from 1 to 12, giving left 1 and right 13. An empty {} equals the zero RECT that the reference
// returns when it writes nothing.
struct ClipCase {
    const char* name;
    int x, y, w, h, sx, sy;
    RECT written; // operations that read the source
    RECT blackWritten; // BLACKNESS: clipped to the destination only
};

// Destination 20x16, source 12x10.
const ClipCase kClipCases[] = {
    { "inside", 2, 3, 5, 4, 1, 2, { 2, 3, 7, 7 }, { 2, 3, 7, 7 } },
    { "dest left", -3, 2, 6, 4, 0, 0, { 0, 2, 3, 6 }, { 0, 2, 3, 6 } },
    { "dest top", 1, -2, 4, 5, 0, 0, { 1, 0, 5, 3 }, { 1, 0, 5, 3 } },
    { "dest right", 17, 1, 6, 3, 0, 0, { 17, 1, 20, 4 }, { 17, 1, 20, 4 } },
    { "dest bottom", 1, 14, 3, 5, 0, 0, { 1, 14, 4, 16 }, { 1, 14, 4, 16 } },
    { "source left", 5, 5, 6, 3, -2, 0, { 7, 5, 11, 8 }, { 5, 5, 11, 8 } },
    { "source top", 5, 5, 3, 6, 0, -4, { 5, 9, 8, 11 }, { 5, 5, 8, 11 } },
    { "source right", 0, 0, 8, 2, 9, 0, { 0, 0, 3, 2 }, { 0, 0, 8, 2 } },
    { "source bottom", 0, 0, 2, 8, 0, 7, { 0, 0, 2, 3 }, { 0, 0, 2, 8 } },
    { "every edge", -1, -1, 30, 30, -2, -3, { 1, 2, 13, 12 }, { 0, 0, 20, 16 } },
    { "beyond dest", 20, 0, 5, 5, 0, 0, {}, {} },
    { "beyond dest top-left", -5, -5, 5, 5, 0, 0, {}, {} },
    { "beyond source", 0, 0, 5, 5, 12, 0, {}, { 0, 0, 5, 5 } },
    { "beyond source bottom", 0, 0, 5, 5, 0, -5, {}, { 0, 0, 5, 5 } },
    { "zero width", 2, 2, 0, 5, 0, 0, {}, {} },
    { "negative height", 2, 2, 5, -1, 0, 0, {}, {} },
};

// Takes its set-up and tear-down from RasterTest, which counts live DCs and bitmaps, so anything a
// test creates must be released before its body ends.
class BitBltTest : public RasterTest { };

TEST_F(BitBltTest, ClipsToEveryEdgeOfDestinationAndSource)
{
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const auto& c : kClipCases) {
        for (DWORD rop : kRops) {
            Surface dst(Format::Xrgb32, 20, 16), src(Format::Xrgb32, 12, 10);
            const Pixels before = RandomPixels(rng, Format::Xrgb32, 20, 16);
            const Pixels source = RandomPixels(rng, Format::Xrgb32, 12, 10);
            dst.Write(before);
            src.Write(source);
            Pixels expected = before;
            // Draws into expected and returns the rectangle it wrote, so one call gives both the
            // pixels and the bounds to check against.
            const RECT refRect = RefBitBlt(expected, c.x, c.y, c.w, c.h, source, c.sx, c.sy, rop);
            const RECT& written = rop == BLACKNESS ? c.blackWritten : c.written;
            // The table and the reference must agree before BitBlt is judged by either; a wrong
            // table row stops the test here.
            ASSERT_TRUE(SameRect(refRect, written))
                << c.name << ": reference wrote " << RectText(refRect);

            // A blit that is clipped away completely still returns TRUE; only the pixels and the
            // damage show that nothing was drawn.
            EXPECT_EQ(BitBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, rop), TRUE)
                << c.name;
            EXPECT_TRUE(dst.Read() == expected) << c.name << " rop " << std::hex << rop;
            // Both surfaces are new for each operation and Write stores straight through the bits
            // pointer, so the damage expected here is that of the blit alone.
            const RECT damage = TakeDamage(dst.bitmap());
            EXPECT_TRUE(SameRect(damage, written))
                << c.name << ": damage " << RectText(damage) << " rop " << std::hex << rop;
        }
    }
}

struct RopCase {
    DWORD rop;
    std::uint32_t expected; // destination 0x123456, source 0x0F0F0F
};

TEST_F(BitBltTest, OperationsActBitwiseOnColourValues)
{
    // Worked on the top byte, 0x12 with 0x0F: AND gives 0x02, OR gives 0x1F, and DSNA, destination
    // AND NOT source, gives 0x12 & 0xF0 = 0x10. The other two bytes follow the same way.
    const RopCase cases[] = {
        { SRCCOPY, 0x0F0F0F },
        { SRCAND, 0x020406 },
        { SRCPAINT, 0x1F3F5F },
        { BLACKNESS, 0x000000 },
        { DSNA, 0x103050 },
    };
    const Format colour[] = { Format::Xrgb32, Format::Bgr24 };
    for (Format df : colour)
        for (Format sf : colour)
            for (const auto& c : cases) {
                Surface dst(df, 3, 2), src(sf, 3, 2);
                Pixels d { df, 3, 2, std::vector<std::uint32_t>(6, 0x123456) };
                Pixels s { sf, 3, 2, std::vector<std::uint32_t>(6, 0x0F0F0F) };
                dst.Write(d);
                src.Write(s);
                // Draws the single pixel (1, 0), which has neighbours on the left, on the right
                // and below.
                EXPECT_EQ(BitBlt(dst.dc(), 1, 0, 1, 1, src.dc(), 0, 0, c.rop), TRUE);
                const Pixels after = dst.Read();
                EXPECT_EQ(after.At(1, 0), c.expected)
                    << FormatName(sf) << "->" << FormatName(df) << " rop " << std::hex << c.rop;
                // The neighbours must keep their value. In Bgr24 the drawn pixel takes bytes 3 to
                // 5 of its row, so a store of four bytes would spill into pixel 2.
                EXPECT_EQ(after.At(0, 0), 0x123456u);
                EXPECT_EQ(after.At(2, 0), 0x123456u);
                EXPECT_EQ(after.At(1, 1), 0x123456u);
            }
}

TEST_F(BitBltTest, MonoBecomesBlackAndWhiteInColour)
{
    const Format colour[] = { Format::Xrgb32, Format::Bgr24 };
    for (Format df : colour) {
        Surface dst(df, 4, 1), mask(Format::Mono1, 4, 1);
        mask.Write(Pixels { Format::Mono1, 4, 1, { 0, 1, 1, 0 } });
        // Mid grey differs from both black and white, so a kept pixel can be told from a blackened
        // or whitened one.
        const Pixels grey { df, 4, 1, std::vector<std::uint32_t>(4, 0x808080) };

        dst.Write(grey);
        BitBlt(dst.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCCOPY);
        EXPECT_EQ(dst.Read().v, (std::vector<std::uint32_t> { 0, 0xFFFFFF, 0xFFFFFF, 0 }));

        // The mask convention: SRCAND blackens the inside (0) and keeps the outside,
        // DSna keeps the inside and blackens the outside.
        dst.Write(grey);
        BitBlt(dst.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCAND);
        EXPECT_EQ(dst.Read().v, (std::vector<std::uint32_t> { 0, 0x808080, 0x808080, 0 }));
        dst.Write(grey);
        BitBlt(dst.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, DSNA);
        EXPECT_EQ(dst.Read().v, (std::vector<std::uint32_t> { 0x808080, 0, 0, 0x808080 }));
        dst.Write(grey);
        // OR with black keeps the grey and OR with white gives white, so this whitens where the
        // mask is 1.
        BitBlt(dst.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCPAINT);
        EXPECT_EQ(
            dst.Read().v, (std::vector<std::uint32_t> { 0x808080, 0xFFFFFF, 0xFFFFFF, 0x808080 }));
    }
}

TEST_F(BitBltTest, OnlyWhiteBecomesOneInMono)
{
    const Format colour[] = { Format::Xrgb32, Format::Bgr24 };
    for (Format sf : colour) {
        Surface dst(Format::Mono1, 5, 1), src(sf, 5, 1);
        // 0xFFFFFE is one step from white and must still become 0: the conversion is an exact
        // match, not a brightness threshold.
        src.Write(Pixels { sf, 5, 1, { 0xFFFFFF, 0xFFFFFE, 0x000000, 0x7F7F7F, 0xFFFFFF } });
        // The destination starts as the inverse of the expected result, so each of the five bits
        // has to be written for the test to pass.
        dst.Write(Pixels { Format::Mono1, 5, 1, { 0, 1, 1, 1, 0 } });
        EXPECT_EQ(BitBlt(dst.dc(), 0, 0, 5, 1, src.dc(), 0, 0, SRCCOPY), TRUE);
        EXPECT_EQ(dst.Read().v, (std::vector<std::uint32_t> { 1, 0, 0, 0, 1 })) << FormatName(sf);
    }
}

TEST_F(BitBltTest, MonoToMonoKeepsBitsAtAnyBitOffset)
{
    std::mt19937 rng(3);
    // Offsets 0 to 8 cover each bit position within a byte and the first one of the next byte, for
    // source and destination independently. The furthest column used is 8 + 20 = 28, inside the 40
    // columns, so nothing is clipped.
    for (int sx = 0; sx < 9; ++sx)
        for (int dx = 0; dx < 9; ++dx) {
            Surface dst(Format::Mono1, 40, 3), src(Format::Mono1, 40, 3);
            const Pixels before = RandomPixels(rng, Format::Mono1, 40, 3);
            const Pixels source = RandomPixels(rng, Format::Mono1, 40, 3);
            dst.Write(before);
            src.Write(source);
            for (DWORD rop : kRops) {
                // Each operation starts again from the same content, because the one before has
                // changed it.
                dst.Write(before);
                Pixels expected = before;
                RefBitBlt(expected, dx, 1, 21, 2, source, sx, 0, rop);
                // A run of 21 bits touches three or four bytes at these offsets, so partial bytes
                // and a whole byte between them are exercised. Row 0 of the destination is not
                // drawn and must stay as it was.
                BitBlt(dst.dc(), dx, 1, 21, 2, src.dc(), sx, 0, rop);
                EXPECT_TRUE(dst.Read() == expected) << sx << " " << dx << " " << std::hex << rop;
            }
        }
}

// Copies within one bitmap read the source as it was before the copy began.
TEST_F(BitBltTest, OverlapWithinOneBitmapInEveryDirection)
{
    std::mt19937 rng(11);
    const Format formats[] = { Format::Mono1, Format::Xrgb32, Format::Bgr24 };
    for (Format f : formats)
        for (int oy = -3; oy <= 3; ++oy)
            for (int ox = -3; ox <= 3; ++ox)
                for (DWORD rop : { SRCCOPY, SRCAND, SRCPAINT, DSNA }) {
                    // The target starts between 1 and 7 on both axes. With oy = 3 its rows run
                    // from 7 to 13 and the last lies outside the 13-row bitmap, so that case is
                    // clipped as well as overlapping.
                    Surface s(f, 19, 13);
                    const Pixels before = RandomPixels(rng, f, 19, 13);
                    s.Write(before);
                    Pixels expected = before;
                    // The reference reads from before while it draws into expected, so it never
                    // meets its own output. With offset 0,0 each pixel is combined with itself,
                    // and DSNA then clears the block.
                    RefBitBlt(expected, 4 + ox, 4 + oy, 11, 7, before, 4, 4, rop);
                    EXPECT_EQ(BitBlt(s.dc(), 4 + ox, 4 + oy, 11, 7, s.dc(), 4, 4, rop), TRUE);
                    EXPECT_TRUE(s.Read() == expected) << FormatName(f) << " offset " << ox << ","
                                                      << oy << " rop " << std::hex << rop;
                }
}

TEST_F(BitBltTest, BlacknessReadsNoSource)
{
    const HDC sources[] = { 0, 0xDEAD0001u };
    for (HDC source : sources) {
        Surface dst(Format::Bgr24, 6, 4, false);
        dst.Write(Pixels { Format::Bgr24, 6, 4, std::vector<std::uint32_t>(24, 0xABCDEF) });
        // On the 6x4 bitmap, columns 4 to 8 and rows -1 to 1 clip to columns 4 to 5 and rows 0 to
        // 1, as the loop below fills in. The source origin 100,100 must not take part in the
        // clipping.
        EXPECT_EQ(BitBlt(dst.dc(), 4, -1, 5, 3, source, 100, 100, BLACKNESS), TRUE);
        Pixels expected { Format::Bgr24, 6, 4, std::vector<std::uint32_t>(24, 0xABCDEF) };
        for (int y = 0; y < 2; ++y)
            for (int x = 4; x < 6; ++x)
                expected.At(x, y) = 0;
        EXPECT_TRUE(dst.Read() == expected);
        // An operation that reads the source needs a live one.
        EXPECT_EQ(BitBlt(dst.dc(), 0, 0, 2, 2, source, 0, 0, SRCCOPY), FALSE);
        // The refused copy must leave the pixels of the BLACKNESS call as they were.
        EXPECT_TRUE(dst.Read() == expected);
    }
}

TEST_F(BitBltTest, UnknownOperationChangesNothing)
{
    // The whole code has to match. 0x00CC0021, for example, is one bit away from SRCCOPY,
    // 0x00CC0020, and is still refused.
    const DWORD codes[] = { 0x00CC0021, 0x01CC0020, 0x008800C7, 0x00FF0062, 0x00000000, 0x00000043,
        0x80EE0086, 0x00220327 };
    std::mt19937 rng(5);
    for (DWORD code : codes) {
        Surface dst(Format::Xrgb32, 8, 8), src(Format::Mono1, 8, 8);
        const Pixels before = RandomPixels(rng, Format::Xrgb32, 8, 8);
        dst.Write(before);
        src.Write(RandomPixels(rng, Format::Mono1, 8, 8));
        EXPECT_EQ(BitBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 0, 0, code), FALSE) << std::hex << code;
        // StretchBlt must refuse the same codes, here with a 4x4 source enlarged to 8x8.
        EXPECT_EQ(StretchBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 0, 0, 4, 4, code), FALSE);
        EXPECT_TRUE(dst.Read() == before) << std::hex << code;
        // A refused operation must not report damage either.
        EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT {}));
    }
}

TEST_F(BitBltTest, BadHandlesFail)
{
    Surface good(Format::Xrgb32, 4, 4);
    // A handle that was valid once and has been deleted, unlike the made-up numbers below.
    HDC stale = CreateCompatibleDC(0);
    DeleteDC(stale);
    // good.bitmap() is a live handle of the wrong kind, so a handle must be checked for its type
    // and not only for being in use.
    const HDC bad[] = { 0, stale, good.bitmap(), 0x00010000u, 0xFFFFFFFFu };
    for (HDC h : bad) {
        EXPECT_EQ(BitBlt(h, 0, 0, 2, 2, good.dc(), 0, 0, SRCCOPY), FALSE) << std::hex << h;
        EXPECT_EQ(BitBlt(good.dc(), 0, 0, 2, 2, h, 0, 0, SRCCOPY), FALSE) << std::hex << h;
        // BLACKNESS does without a source, but the destination still has to be a valid DC.
        EXPECT_EQ(BitBlt(h, 0, 0, 2, 2, 0, 0, 0, BLACKNESS), FALSE) << std::hex << h;
        EXPECT_EQ(StretchBlt(h, 0, 0, 2, 2, good.dc(), 0, 0, 1, 1, SRCCOPY), FALSE);
        EXPECT_EQ(StretchBlt(good.dc(), 0, 0, 2, 2, h, 0, 0, 1, 1, SRCCOPY), FALSE);
    }
    // Bad handles fail even when nothing would be drawn.
    EXPECT_EQ(BitBlt(good.dc(), 0, 0, 0, 0, stale, 0, 0, SRCCOPY), FALSE);
    // The same empty blit succeeds with good handles, so the result depends on the handles and not
    // on whether a pixel was written.
    EXPECT_EQ(BitBlt(good.dc(), 0, 0, 0, 0, good.dc(), 0, 0, SRCCOPY), TRUE);
}

TEST_F(BitBltTest, DamageIsTheUnionOfWrittenRectanglesUntilTaken)
{
    Surface dst(Format::Xrgb32, 30, 20), src(Format::Xrgb32, 5, 5);
    // Creating a bitmap leaves no damage behind.
    EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT {}));
    BitBlt(dst.dc(), 2, 3, 4, 4, src.dc(), 0, 0, SRCCOPY);
    BitBlt(dst.dc(), 27, 10, 8, 8, src.dc(), 0, 0, SRCAND); // clipped to 3x5
    // The first blit wrote {2,3,6,7} and the second {27,10,30,15}; the union is their bounding
    // box, including the untouched area between them.
    EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT { 2, 3, 30, 15 }));
    // Taking the damage also resets it, so a second call returns an empty rectangle.
    EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT {}));
    BitBlt(dst.dc(), 40, 0, 4, 4, src.dc(), 0, 0, SRCCOPY); // writes nothing
    EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT {}));
    SetPixel(dst.dc(), 7, 8, RGB(1, 2, 3));
    // SetPixel reports damage as well: one pixel at 7,8 is the half-open rectangle {7,8,8,9}.
    EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT { 7, 8, 8, 9 }));
    EXPECT_TRUE(SameRect(TakeDamage(0), RECT {}));
}

TEST_F(BitBltTest, BottomUpSourceAndDestinationKeepRowOrder)
{
    std::mt19937 rng(9);
    for (bool srcTopDown : { false, true })
        for (bool dstTopDown : { false, true }) {
            // Read and Write count rows from the top whatever the storage order, so a blit that
            // mixed up the two orders would show as flipped rows.
            Surface dst(Format::Bgr24, 9, 7, dstTopDown), src(Format::Bgr24, 9, 7, srcTopDown);
            const Pixels before = RandomPixels(rng, Format::Bgr24, 9, 7);
            const Pixels source = RandomPixels(rng, Format::Bgr24, 9, 7);
            dst.Write(before);
            src.Write(source);
            for (DWORD rop : kRops) {
                // The destination is not rewritten between operations, so the reference has to
                // start from what the previous one left.
                Pixels expected = dst.Read();
                RefBitBlt(expected, 1, 2, 6, 4, source, 2, 1, rop);
                BitBlt(dst.dc(), 1, 2, 6, 4, src.dc(), 2, 1, rop);
                EXPECT_TRUE(dst.Read() == expected) << srcTopDown << dstTopDown << std::hex << rop;
            }
        }
}

} // namespace

// The half-open rectangles of platform/rect.h: empty ones, edges that touch without
// overlapping, unions that ignore empty ones, offsets and the pixels inside.
#include "platform/rect.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using win32::RECT;

// Rectangles are compared as text, so a failure prints all four edges.
std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right)
        + "," + std::to_string(r.bottom);
}

TEST(Rect, IntersectUnionAndEmpty)
{
    struct Case {
        const char* what;
        RECT a, b;
        const char* intersect;
        const char* unite;
    };
    // An empty result is expected as exactly 0,0,0,0, whatever the inputs were: 3,3,3,9 has no
    // width and 7,7,9,7 no height, and their union keeps neither position.
    const Case cases[] = {
        { "overlapping", { 0, 0, 10, 10 }, { 5, 5, 20, 20 }, "5,5,10,10", "0,0,20,20" },
        { "one inside the other", { 0, 0, 10, 10 }, { 2, 3, 4, 5 }, "2,3,4,5", "0,0,10,10" },
        { "touching edges share no pixel", { 0, 0, 10, 10 }, { 10, 0, 20, 10 }, "0,0,0,0",
            "0,0,20,10" },
        { "far apart", { 0, 0, 2, 2 }, { 50, 60, 70, 80 }, "0,0,0,0", "0,0,70,80" },
        { "negative corners", { -10, -10, 0, 0 }, { -5, -5, 5, 5 }, "-5,-5,0,0", "-10,-10,5,5" },
        { "an empty one adds nothing to a union", { 0, 0, 0, 0 }, { 5, 5, 8, 9 }, "0,0,0,0",
            "5,5,8,9" },
        { "an inverted one is empty", { 10, 10, 2, 2 }, { 0, 0, 20, 20 }, "0,0,0,0", "0,0,20,20" },
        { "both empty", { 3, 3, 3, 9 }, { 7, 7, 9, 7 }, "0,0,0,0", "0,0,0,0" },
    };
    for (const Case& c : cases) {
        // Each pair is tried in both orders, as neither operation may depend on which rectangle
        // comes first.
        EXPECT_EQ(Text(platform::Intersect(c.a, c.b)), c.intersect) << c.what;
        EXPECT_EQ(Text(platform::Intersect(c.b, c.a)), c.intersect) << c.what;
        EXPECT_EQ(Text(platform::Union(c.a, c.b)), c.unite) << c.what;
        EXPECT_EQ(Text(platform::Union(c.b, c.a)), c.unite) << c.what;
    }
    EXPECT_TRUE(platform::IsEmpty({ 0, 0, 0, 5 }));
    EXPECT_TRUE(platform::IsEmpty({ 0, 0, 5, 0 }));
    EXPECT_FALSE(platform::IsEmpty({ 0, 0, 1, 1 }));
    EXPECT_EQ(platform::Area({ 0, 0, 3, 4 }), 12);
    // The width is -2 here; an inverted rectangle has area 0, not -8.
    EXPECT_EQ(platform::Area({ 5, 0, 3, 4 }), 0);
}

TEST(Rect, OffsetAndContains)
{
    // Both corners move by the same amount, so the size stays 10 by 5: the right edge becomes 10 +
    // 3 and the bottom 5 - 2.
    const RECT r = platform::Offset({ 0, 0, 10, 5 }, 3, -2);
    EXPECT_EQ(Text(r), "3,-2,13,3");
    struct Case {
        int x, y;
        bool inside;
    };
    // The left and top edges belong to the rectangle, the right and bottom ones do not: 12,2 is
    // its last pixel, while x = 13 and y = 3 are already outside.
    for (const Case c : { Case { 3, -2, true }, Case { 12, 2, true }, Case { 13, 0, false },
             Case { 5, 3, false }, Case { 2, 0, false }, Case { 5, -3, false } })
        EXPECT_EQ(platform::Contains(r, c.x, c.y), c.inside) << c.x << "," << c.y;
}

} // namespace

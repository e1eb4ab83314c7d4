// config_placement_test.cpp: the dialog's position over its host, step by step.
#include "config/placement.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    config::PlacementInput in;
    config::Placement want;
};

// Screen 1024 x 768 pixels at 15 twips a pixel: 15360 x 11520 twips; the dialog 3875 x 4275.
constexpr config::PlacementInput Base { 100, 50, 500, 18, 15, 15, 3875, 4275, 15360, 11520 };

config::PlacementInput With(config::PlacementInput in, std::int32_t left, std::int32_t top,
    std::int32_t right, float screenWidth = 15360)
{
    in.left = left;
    in.top = top;
    in.right = right;
    in.screenWidth = screenWidth;
    return in;
}

TEST(ConfigPlacement, TheTableOfCases)
{
    config::PlacementInput large = Base;
    large.width = 20000;
    large.height = 14000;
    config::PlacementInput hiDpi = Base;
    hiDpi.tx = hiDpi.ty = 10; // 144 DPI
    hiDpi.screenWidth = 19200;
    hiDpi.screenHeight = 10800;
    config::PlacementInput thirds = Base; // 14.4 twips a pixel (100 DPI)
    thirds.tx = thirds.ty = 14.4f;
    const Case cases[] = {
        // (600 x 15 - 3875) / 2 = 2562.5 rounds to the even 2562; (50 + 18 + 35) x 15.
        { "centred over the host", Base, { 2562, 1545 } },
        // 8562.5 rounds to 8562, which passes the right edge: 12000 - 3875.
        { "pushed back from the right", With(Base, 600, 50, 800, 12000), { 8125, 1545 } },
        // (3 x 15 - 3875) / 2 is negative.
        { "host at the far left", With(Base, 0, 50, 3), { 0, 1545 } },
        { "host above the screen", With(Base, 100, -200, 500), { 2562, 0 } },
        // (700 + 53) x 15 = 11295; 11295 + 4275 passes 11520: 11520 - 4275.
        { "pushed up from the bottom", With(Base, 100, 700, 500), { 2562, 7245 } },
        // Left and top first, then the right and bottom corrections: negative results.
        { "dialog larger than the screen", large, { -4640, -2480 } },
        // (600 x 10 - 3875) / 2 = 1062.5 -> 1062; 103 x 10.
        { "144 dpi", hiDpi, { 1062, 1030 } },
        // 600 x 14.4 = 8640.000...; (8640 - 3875) / 2 = 2382.5 -> 2382; 103 x 14.4 = 1483.2.
        { "100 dpi", thirds, { 2382, 1483 } },
        // A host rectangle far off the screen to the right still lands inside it.
        { "host off screen", With(Base, 40000, 50, 41000), { 11485, 1545 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const config::Placement got = config::PlaceOverHost(c.in);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
    }
}

TEST(ConfigPlacement, HalvesRoundToEvenBothWays)
{
    // (L + R) x 15 - W odd: x.5 results, to the even neighbour.
    for (const auto& [width, want] :
        { std::pair { 3875.f, 2562 }, { 3873.f, 2564 }, { 3871.f, 2564 }, { 3869.f, 2566 } }) {
        config::PlacementInput in = Base;
        in.width = width;
        EXPECT_EQ(config::PlaceOverHost(in).x, want) << "width " << width;
    }
}

} // namespace

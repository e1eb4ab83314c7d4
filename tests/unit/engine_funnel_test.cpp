// The funnel's angle table and the small rules of the funnel and the chunk.
#include "engine/funnel.h"

#include <gtest/gtest.h>

namespace {

using engine::FunnelTable;
using engine::kAngleStep;

TEST(EngineFunnel, AngleCountIs63AndExactly63SlotsAreFilled)
{
    const std::int32_t count = engine::AngleCountFor(kAngleStep);
    EXPECT_EQ(count, 63);
    FunnelTable table;
    table.Allocate(count);
    EXPECT_EQ(table.Slots(), 64);
    EXPECT_EQ(table.Fill(20, kAngleStep), 63);
    // The spare slot is never filled: it keeps the zero of the allocation.
    for (int level = 0; level < engine::kTableLevels; ++level) {
        EXPECT_EQ(table.At(level, 63).x, 0);
        EXPECT_EQ(table.At(level, 63).y, 0);
    }
    // The last filled slot is at J close to 6.2: just below the start on the far side.
    EXPECT_EQ(table.At(1, 62).x, 20); // 20 cos 6.2 = 19.93
    EXPECT_EQ(table.At(0, 62).y, -1); // 20 sin 6.2 * 1.15 / 3 = -0.64
}

struct SlotCase {
    int slot;
    engine::TablePoint levels[6];
};

TEST(EngineFunnel, TableValuesForFunnelWidth20)
{
    const SlotCase cases[] = {
        { 0, { { 23, 0 }, { 20, 0 }, { 17, 0 }, { 14, 0 }, { 11, 0 }, { 8, 0 } } },
        { 16, { { -1, 8 }, { -1, 7 }, { 0, 6 }, { 0, 5 }, { 0, 4 }, { 0, 3 } } },
        { 38, { { -18, -5 }, { -16, -4 }, { -13, -3 }, { -11, -3 }, { -9, -2 }, { -6, -2 } } },
    };
    FunnelTable table;
    table.Allocate(engine::AngleCountFor(kAngleStep));
    table.Fill(20, kAngleStep);
    for (const auto& c : cases) {
        for (int level = 0; level < 6; ++level) {
            EXPECT_EQ(table.At(level, c.slot).x, c.levels[level].x) << c.slot << " " << level;
            EXPECT_EQ(table.At(level, c.slot).y, c.levels[level].y) << c.slot << " " << level;
        }
    }
}

TEST(EngineFunnel, RefillingFollowsTheNewWidth)
{
    FunnelTable table;
    table.Allocate(engine::AngleCountFor(kAngleStep));
    table.Fill(20, kAngleStep);
    table.Fill(50, kAngleStep);
    EXPECT_EQ(table.At(0, 0).x, 58); // 50 * 1.15 = 57.5, to even
    EXPECT_EQ(table.At(5, 0).x, 20);
    EXPECT_EQ(table.At(1, 16).y, 17); // 50 sin 1.6 / 3 = 16.66
}

TEST(EngineFunnel, StripStepRoundsTheSinglePrecisionTenth)
{
    // 0.1f is slightly above 0.1, so a width ending in 5 rounds up, not to even.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        { 24, 2 },
        { 25, 3 },
        { 45, 5 },
        { 20, 2 },
        { 50, 5 },
        { 35, 4 },
        // The widths of a canvas a seventh of the screen: 3 to 7, all one pixel.
        { 3, 1 },
        { 4, 1 },
        { 5, 1 },
        { 6, 1 },
        { 7, 1 },
        { 0, 1 },
    };
    for (const auto& [width, step] : cases)
        EXPECT_EQ(engine::StripStepFor(width, kAngleStep), step) << width;
}

TEST(EngineFunnel, FlingGoesTowardsTheMiddleWhenTheLiftLeftNoDirection)
{
    struct Case {
        std::int32_t direction, funnelX, funnelWidth, scaleWidth, expected;
    };
    const Case cases[] = {
        { 0, 369, 30, 800, 1 }, // 399 < 400: left half, goes right
        { 0, 370, 30, 800, -1 }, // the exact middle goes left
        { 0, 371, 30, 800, -1 },
        { 0, 370, 30, 801, 1 }, // 400 < 400.5
        { 1, 700, 30, 800, 1 }, // a direction from the lift is kept
        { -1, 20, 30, 800, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            engine::FlingDirection(c.direction, c.funnelX, c.funnelWidth, c.scaleWidth), c.expected)
            << c.funnelX << " " << c.scaleWidth;
}

TEST(EngineFunnel, ChunkEllipseLevelStaysInTheTable)
{
    const std::pair<float, int> cases[] = {
        { 5.0f, 4 },
        { 4.998f, 3 },
        { 6.008f, 5 },
        { 2.35f, 1 },
        { 1.0f, 0 },
        // Below 1 and above 6 the level is kept inside 0 to 5.
        { 0.99f, 0 },
        { -3.5f, 0 },
        { 7.5f, 5 },
        { 1e9f, 5 },
    };
    for (const auto& [chunkLevel, level] : cases)
        EXPECT_EQ(engine::ChunkEllipseLevel(chunkLevel), level) << chunkLevel;
}

} // namespace

// The engine's rounding helpers and DwordAlign.
#include "engine/numeric.h"

#include <gtest/gtest.h>

namespace {

// Holds the input as a double so that one table type serves both the rounding tests and
// DwordAlign, which casts it back to an integer.
struct RoundCase {
    double x;
    std::int32_t expected;
};

TEST(Numeric, RoundHalvesToEven)
{
    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Values beyond 32 bits stop at
    // the limits; the lowest is written as a subtraction because 2147483648 does not fit an int.
    const RoundCase cases[] = {
        { 2.5, 2 },
        { 3.5, 4 },
        { -2.5, -2 },
        { -3.5, -4 },
        { 6.62, 7 },
        { 0.5, 0 },
        { 1.5, 2 },
        { -0.5, 0 },
        { 2.4999, 2 },
        { -6.62, -7 },
        { 1e12, 2147483647 },
        { -1e12, -2147483647 - 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::Round(c.x), c.expected) << c.x;
    }
}

TEST(Numeric, Round16HalvesToEvenAndSaturates)
{
    const RoundCase cases[] = {
        { 2.5, 2 },
        { 3.5, 4 },
        { -2.5, -2 },
        { 6.62, 7 },
        { 32767.4, 32767 },
        { 40000, 32767 },
        { -40000, -32768 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::Round16(c.x), c.expected) << c.x;
    }
}

TEST(Numeric, FloorGoesDownForNegatives)
{
    EXPECT_EQ(engine::Floor(2.7), 2.0);
    // Cutting off the fraction would give -2.0 here.
    EXPECT_EQ(engine::Floor(-2.1), -3.0);
    EXPECT_EQ(engine::Floor(-3.0), -3.0);
    EXPECT_EQ(engine::FloorF(-0.5f), -1.0f);
}

TEST(Numeric, DwordAlignRoundsUpAndLeavesArgument)
{
    // 2403 is three past 2400, so it goes up to 2404, the next multiple of 4.
    const RoundCase cases[]
        = { { 0, 0 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 }, { 5, 8 }, { 2403, 2404 } };
    for (const auto& c : cases) {
        const std::int32_t n = static_cast<std::int32_t>(c.x);
        // A separate copy is passed so that a write through the parameter would show up against n.
        std::int32_t argument = n;
        EXPECT_EQ(engine::DwordAlign(argument), c.expected) << n;
        EXPECT_EQ(argument, n);
    }
}

} // namespace

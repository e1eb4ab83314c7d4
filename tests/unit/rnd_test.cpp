// Rnd and Randomize: the range and spacing of the values, uniformity (with fixed seeds, so
// the bounds cannot flake), repeatability from a fixed seed, clock seeding, and the trace.
#include "platform/trace.h"
#include "toolkit/rnd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class RndTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::trace::SetSink({});
        toolkit::SetRandomizeSeed(std::nullopt);
    }

    static std::vector<float> Draw(int n)
    {
        std::vector<float> values(n);
        for (float& v : values)
            v = toolkit::Rnd();
        return values;
    }

    static std::vector<float> Seeded(std::uint64_t seed, int n)
    {
        toolkit::SetRandomizeSeed(seed);
        toolkit::Randomize();
        return Draw(n);
    }
};

TEST_F(RndTest, ValuesAreMultiplesOfTwoToTheMinus24InZeroToOne)
{
    toolkit::SetRandomizeSeed(7);
    toolkit::Randomize();
    float low = 1, high = 0;
    for (int i = 0; i < 1000000; ++i) {
        const float v = toolkit::Rnd();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        const float scaled = v * 16777216.0f;
        ASSERT_EQ(scaled, std::floor(scaled)) << v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // A million draws reach close to both ends.
    EXPECT_LT(low, 1e-4f);
    EXPECT_GT(high, 1.0f - 1e-4f);
}

// Pearson's statistic of counts against an even spread.
double ChiSquare(const std::vector<int>& counts, double expected)
{
    double sum = 0;
    for (int c : counts)
        sum += (c - expected) * (c - expected) / expected;
    return sum;
}

TEST_F(RndTest, ValuesAreSpreadEvenlyAndPairsAreIndependent)
{
    for (std::uint64_t seed : { 1u, 2u, 12345u }) {
        const std::vector<float> values = Seeded(seed, 200000);
        // 100 bins, 99 degrees of freedom: mean 99, standard deviation 14. A broken
        // generator lands far above 200; these seeds are fixed, so the result is too.
        std::vector<int> bins(100, 0);
        for (float v : values)
            ++bins[int(v * 100)];
        EXPECT_LT(ChiSquare(bins, values.size() / 100.0), 200.0) << seed;
        // Successive pairs on a 10 x 10 grid: the same bound catches a correlation.
        std::vector<int> grid(100, 0);
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            ++grid[int(values[i] * 10) * 10 + int(values[i + 1] * 10)];
        EXPECT_LT(ChiSquare(grid, values.size() / 2 / 100.0), 200.0) << seed;
    }
}

TEST_F(RndTest, TheSameSeedGivesTheSameSequence)
{
    const std::vector<float> first = Seeded(42, 1000);
    const std::vector<float> again = Seeded(42, 1000);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, Seeded(43, 1000));
}

TEST_F(RndTest, RandomizeFromTheClockGivesADifferentSequenceEachTime)
{
    toolkit::SetRandomizeSeed(std::nullopt);
    std::vector<std::vector<float>> runs;
    for (int i = 0; i < 5; ++i) {
        toolkit::Randomize();
        runs.push_back(Draw(8));
    }
    for (std::size_t a = 0; a < runs.size(); ++a)
        for (std::size_t b = a + 1; b < runs.size(); ++b)
            EXPECT_NE(runs[a], runs[b]) << a << " and " << b;
}

TEST_F(RndTest, TraceShowsRandomizeAndEachValueExactly)
{
    std::vector<std::string> lines;
    platform::trace::SetSink([&](std::string_view line) { lines.emplace_back(line); });
    toolkit::SetRandomizeSeed(1);
    toolkit::Randomize();
    const float a = toolkit::Rnd();
    const float b = toolkit::Rnd();
    platform::trace::SetSink({});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Randomize");
    char expected[64];
    std::snprintf(expected, sizeof expected, "Rnd -> %.9g", double(a));
    EXPECT_EQ(lines[1], expected);
    std::snprintf(expected, sizeof expected, "Rnd -> %.9g", double(b));
    EXPECT_EQ(lines[2], expected);
    // Nine significant digits give the float back exactly.
    EXPECT_EQ(std::strtof(lines[1].c_str() + 7, nullptr), a);
    EXPECT_EQ(std::strtof(lines[2].c_str() + 7, nullptr), b);
}

} // namespace

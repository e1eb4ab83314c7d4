// The funnel in a run: the tornado's parameters, every copy of the forming phase, the cursors.
#include "engine/numeric.h"
#include "support/engine_harness.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using engine::Stage;
using enginetest::Fields;
using enginetest::Number;
using enginetest::RunEngine;
using enginetest::RunPlan;

// What the test keeps of a run's funnel when its forming phase begins.
struct Funnel {
    // Filled by the stage hook while the run is alive, because the tests compare these values with
    // the trace only after RunEngine has returned. The first five fields, funnelTop and the table
    // are taken at Forming; the cursors and strip position are taken at Tear and stay zero if the
    // run closes earlier.
    std::int32_t funnelX = 0, bandHeight = 0, funnelWidth = 0, stripStep = 0, slotsFilled = 0;
    float funnelTop = 0;
    std::array<std::array<engine::TablePoint, 64>, 6> table {};
    std::array<std::int16_t, 6> cursorsAtTear {};
    std::int32_t stripXAtTear = 0, stripYAtTear = 0;
};

// The hook keeps the raw pointer, so the Funnel must outlive the RunEngine call that uses the
// plan. Callers may still change the returned plan, including its close stage.
RunPlan KeepFunnel(Funnel* funnel)
{
    RunPlan plan;
    plan.closeStage = Stage::Tear; // forming complete, then stop
    plan.onStage = [funnel](const engine::Run& run, Stage stage) {
        if (stage == Stage::Forming) {
            funnel->funnelX = run.FunnelX();
            funnel->funnelTop = run.FunnelTop();
            funnel->bandHeight = run.BandHeight();
            funnel->funnelWidth = run.FunnelWidth();
            funnel->stripStep = run.StripStep();
            funnel->slotsFilled = run.SlotsFilled();
            for (int level = 0; level < 6; ++level)
                for (int slot = 0; slot < 64; ++slot)
                    funnel->table[level][slot] = run.Table().At(level, slot);
        } else if (stage == Stage::Tear) {
            for (int i = 0; i < 6; ++i)
                funnel->cursorsAtTear[i] = run.LevelCursor(i);
            funnel->stripXAtTear = run.StripX();
            funnel->stripYAtTear = run.StripY();
        }
    };
    return plan;
}

TEST(EngineForming, EveryCopyFollowsTheTableAndTheCursorsComeBack)
{
    Funnel funnel;
    RunPlan plan = KeepFunnel(&funnel);
    plan.width = 640;
    plan.height = 480; // divisor round(768 / 480) = 2, margin 10
    const auto record = RunEngine(plan);
    // Fatal, since the cursor values and the closing scan below both depend on the Tear mark.
    ASSERT_TRUE(record.HasMark(Stage::Tear));
    EXPECT_EQ(funnel.slotsFilled, 63);

    // Level L's cursor starts at 63 - 5 L when it joins and moves one slot a frame.
    std::array<int, 6> cursor {};
    // Dividing by 2.0 keeps the half pixel of an odd width until the single rounding.
    const std::int32_t sourceX = engine::Round(funnel.funnelX - funnel.funnelWidth / 2.0);
    std::size_t line = record.MarkLine(Stage::Forming);
    int copies = 0;
    // Five steps of 126 frames, with one more level copied in each: 126 * (1 + 2 + 3 + 4 + 5) =
    // 1890 copies, lowest level first within a frame.
    for (int joined = 1; joined <= 5; ++joined) {
        cursor[joined] = 63 - 5 * joined;
        for (int frame = 0; frame < 126; ++frame) {
            for (int level = 1; level <= joined; ++level) {
                // The modulus is the count of filled slots, not the 64 allocated, so the spare
                // slot 63 is never expected.
                cursor[level] = (cursor[level] + 1) % 63;
                // Other calls lie between the copies; line is kept across frames, so copies must
                // appear in exactly this order.
                while (line < record.lines.size() && Fields(record.lines[line])[0] != "StretchBlt")
                    ++line;
                ASSERT_LT(line, record.lines.size());
                const auto f = Fields(record.lines[line++]);
                const auto& point = funnel.table[level][cursor[level]];
                ASSERT_EQ(Number(f[1]), record.canvasHdc);
                ASSERT_EQ(Number(f[2]), funnel.funnelX + point.x) << "copy " << copies;
                // Level 1 sits at the funnel's top, hence level - 1: with top 20, y 4 and band
                // height 30, level 3 lands at 20 + 4 + 60 = 84.
                ASSERT_EQ(Number(f[3]),
                    engine::Round(
                        double(funnel.funnelTop) + point.y + (level - 1) * funnel.bandHeight))
                    << "copy " << copies;
                ASSERT_EQ(Number(f[4]), funnel.funnelWidth);
                ASSERT_EQ(Number(f[5]), funnel.bandHeight);
                ASSERT_EQ(Number(f[6]), record.backdropDC);
                ASSERT_EQ(Number(f[7]), sourceX);
                // The source row is the same for every level; only the destination moves down by
                // bands.
                ASSERT_EQ(Number(f[8]), std::int64_t(funnel.funnelTop));
                ASSERT_EQ(Number(f[11]), 0x00CC0020);
                ++copies;
            }
        }
    }
    EXPECT_EQ(copies, 126 * 15);
    // No copy more before the tear.
    for (std::size_t i = line; i < record.MarkLine(Stage::Tear); ++i)
        EXPECT_NE(Fields(record.lines[i])[0], "StretchBlt") << record.lines[i];

    // 126 frames are two full turns of 63, so each cursor ends where it joined: 63 - 5 * 3 = 48
    // for level 3. Entry 0 is not compared.
    const std::array<std::int16_t, 6> expected = { 0, 58, 53, 48, 43, 38 };
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(funnel.cursorsAtTear[i], expected[i]) << i;
    // The strip starts at the last copy's place: level 5, slot 38, four bands down.
    EXPECT_EQ(funnel.stripXAtTear, funnel.funnelX + funnel.table[5][38].x);
    EXPECT_EQ(funnel.stripYAtTear,
        engine::Round(double(funnel.funnelTop) + funnel.table[5][38].y + 4 * funnel.bandHeight));
}

TEST(EngineForming, ParametersStayInTheirRanges)
{
    struct Case {
        int width, height, divisor;
    };
    // Full screen (divisor 1) and a seventh of it.
    const Case cases[] = { { 1024, 768, 1 }, { 160, 116, 7 } };
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " seed " << seed);
            Funnel funnel;
            RunPlan plan = KeepFunnel(&funnel);
            // Every value checked here is taken at Forming, so the run need not reach the tear.
            plan.closeStage = Stage::Forming;
            plan.width = c.width;
            plan.height = c.height;
            plan.seed = seed;
            RunEngine(plan);
            const float margin = 20.0f / float(c.divisor);
            EXPECT_GE(funnel.funnelX, std::floor(margin));
            // For width 1024 the limit is 1024 - 120 + 20 = 924.
            EXPECT_LE(funnel.funnelX, c.width - 120.0 / c.divisor + margin);
            EXPECT_GE(funnel.funnelTop, 0);
            EXPECT_LT(funnel.funnelTop, c.height / 8.0);
            EXPECT_EQ(funnel.funnelTop, std::floor(funnel.funnelTop));
            EXPECT_GE(funnel.funnelWidth, engine::Round(20.0 / c.divisor));
            EXPECT_LE(funnel.funnelWidth, engine::Round(50.0 / c.divisor));
            EXPECT_GE(funnel.bandHeight, engine::Round(margin));
            // The final 0.5 allows for rounding to a whole pixel: height 768 with top 0 gives
            // 153.6 - 40 + 20 + 0.5 = 134.1.
            EXPECT_LE(funnel.bandHeight,
                (c.height - funnel.funnelTop) / 5.0 - 40.0 / c.divisor + margin + 0.5);
            // Widths here are 3 to 7, where (width + 5) / 10 would give 0 for 3 and 4, yet the
            // step is at least one pixel.
            if (c.divisor == 7)
                EXPECT_EQ(funnel.stripStep, 1);
            else
                EXPECT_EQ(funnel.stripStep, (funnel.funnelWidth + 5) / 10);
        }
    }
}

} // namespace

// Frame pacing: FrameWait and TornadoPause per speed, across the wrap of the tick counter,
// the speed left alone while the configuration dialog is open, and a speed changed mid-run.
#include "app/speed.h"
#include "support/engine_harness.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using engine::Stage;
using enginetest::Fields;
using enginetest::Number;
using enginetest::RunEngine;
using enginetest::RunPlan;
using enginetest::StartsWith;

// The start ticks of the forming frames: a GetTickCount directly followed by a funnel copy.
std::vector<std::uint32_t> FrameStarts(const enginetest::RunRecord& record)
{
    std::vector<std::uint32_t> starts;
    for (std::size_t i = record.MarkLine(Stage::Forming); i + 1 < record.lines.size(); ++i)
        if (StartsWith(record.lines[i], "GetTickCount ")
            && StartsWith(record.lines[i + 1], "StretchBlt "))
            starts.push_back(std::uint32_t(Number(Fields(record.lines[i])[2])));
    return starts;
}

constexpr std::int32_t kSpeedDelay[10] = { 0, 81, 64, 49, 36, 25, 16, 9, 4, 1 };
constexpr std::int32_t kFrameWait[10] = { 0, 27, 21, 16, 12, 8, 5, 3, 1, 0 };

TEST(EnginePacing, FrameWaitPerSpeedAcrossTheWrap)
{
    struct Canvas {
        int width, height, extra;
    };
    // Divisor 2 (no extra millisecond) and divisor 6 (one more).
    for (const Canvas canvas : { Canvas { 400, 400, 0 }, Canvas { 160, 120, 1 } }) {
        for (int speed = 1; speed <= 9; ++speed) {
            SCOPED_TRACE(testing::Message() << canvas.height << " speed " << speed);
            RunPlan plan;
            plan.width = canvas.width;
            plan.height = canvas.height;
            plan.speed = std::to_string(speed);
            const std::uint32_t length = std::uint32_t(kFrameWait[speed] + canvas.extra);
            // The counter wraps about ten frames into the forming phase (the set-up's pump and
            // one a cloud come before it).
            plan.tickStart = 0u - std::uint32_t(1 + canvas.width / 5 + 10 * std::max(length, 1u));
            plan.closeStage = Stage::Forming;
            plan.closePumps = 40 * int(std::max(length, 1u)); // about 40 frames
            const auto record = RunEngine(plan);
            EXPECT_EQ(app::SpeedDelay, kSpeedDelay[speed]);
            const auto starts = FrameStarts(record);
            ASSERT_GE(starts.size(), 30u);
            bool wrapped = false;
            for (std::size_t n = 1; n < starts.size(); ++n) {
                // A frame is its own pump plus the wait's: at least one millisecond.
                EXPECT_EQ(std::uint32_t(starts[n] - starts[n - 1]), std::max(length, 1u)) << n;
                wrapped = wrapped || starts[n] < starts[n - 1];
            }
            EXPECT_TRUE(wrapped);
        }
    }
}

TEST(EnginePacing, TornadoPausePerSpeed)
{
    for (int speed = 1; speed <= 9; ++speed) {
        SCOPED_TRACE(speed);
        RunPlan plan;
        plan.speed = std::to_string(speed);
        plan.trace = false;
        plan.closeStage = Stage::Tornado;
        plan.closeStageCount = 2;
        auto record = RunEngine(plan);
        ASSERT_TRUE(record.HasMark(Stage::Pause));
        auto pumpsAt = [&](Stage stage, int n) {
            int seen = 0;
            for (const auto& mark : record.marks)
                if (mark.stage == stage && ++seen == n)
                    return mark.pumps;
            return std::uint64_t(0);
        };
        // One pump, then 2 SpeedDelay milliseconds at one per pump; no extra for small canvases.
        const std::uint64_t pause = pumpsAt(Stage::Tornado, 2) - pumpsAt(Stage::Pause, 1);
        EXPECT_EQ(pause, std::uint64_t(1 + 2 * kSpeedDelay[speed]));

        if (speed == 1) {
            // The same pause with the counter wrapping in its middle.
            plan.tickStart = std::uint32_t(0u - (pumpsAt(Stage::Pause, 1) + 80));
            record = RunEngine(plan);
            EXPECT_EQ(pumpsAt(Stage::Tornado, 2) - pumpsAt(Stage::Pause, 1), 163u);
        }
    }
}

TEST(EnginePacing, AnOpenConfigurationDialogKeepsTheSpeed)
{
    for (const bool dialogOpen : { true, false }) {
        SCOPED_TRACE(dialogOpen);
        app::DrawSpeed = 4; // as the dialog's speed control left them
        app::SpeedDelay = 36;
        RunPlan plan;
        plan.speed = "1";
        plan.configureWindowOpen = dialogOpen;
        plan.closeStage = Stage::Forming;
        plan.closePumps = 200;
        const auto record = RunEngine(plan);
        int settingReads = 0;
        for (const auto& line : record.lines)
            settingReads += StartsWith(line, "GetSetting ");
        const auto find = std::find_if(record.lines.begin(), record.lines.end(),
            [](const auto& l) { return StartsWith(l, "FindWindowA "); });
        ASSERT_NE(find, record.lines.end());
        EXPECT_TRUE(StartsWith(*find, "FindWindowA 0 \"Cyclonia Configure\" -> 0x"));
        EXPECT_EQ(*find == "FindWindowA 0 \"Cyclonia Configure\" -> 0x00000000", !dialogOpen);
        EXPECT_EQ(settingReads, dialogOpen ? 0 : 1);
        EXPECT_EQ(app::DrawSpeed, dialogOpen ? 4 : 1);
        const auto starts = FrameStarts(record);
        ASSERT_GE(starts.size(), 3u);
        // Divisor 6: the table's wait plus one millisecond.
        EXPECT_EQ(starts[2] - starts[1], dialogOpen ? 13u : 28u);
    }
}

TEST(EnginePacing, ASpeedChangedDuringTheRunPacesTheNextFrame)
{
    app::DrawSpeed = 1;
    app::SpeedDelay = 81;
    RunPlan plan;
    plan.configureWindowOpen = true; // the dialog owns the speed
    plan.closeStage = Stage::Forming;
    plan.closePumps = 20 * 28 + 40;
    std::uint64_t changeAt = 0;
    plan.onStage = [&changeAt](const engine::Run&, Stage stage) {
        if (stage == Stage::Forming)
            changeAt = 1; // armed: the pump count is taken at the next pump
    };
    plan.onPump = [&changeAt](std::uint64_t pump, win32::HDC) {
        if (changeAt == 1)
            changeAt = pump + 10 * 28 + 5; // in the wait of the eleventh frame
        else if (pump == changeAt) {
            app::DrawSpeed = 8;
            app::SpeedDelay = 4;
        }
    };
    const auto record = RunEngine(plan);
    const auto starts = FrameStarts(record);
    ASSERT_GE(starts.size(), 20u);
    for (std::size_t n = 1; n <= 10; ++n)
        EXPECT_EQ(starts[n] - starts[n - 1], 28u) << n; // 27 + 1
    // The frame under way keeps its length; the next one is round(4 / 3) + 1 = 2.
    EXPECT_EQ(starts[11] - starts[10], 28u);
    for (std::size_t n = 12; n < starts.size(); ++n)
        EXPECT_EQ(starts[n] - starts[n - 1], 2u) << n;
}

} // namespace

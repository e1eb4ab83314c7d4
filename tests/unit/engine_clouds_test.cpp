// The storm-cloud phase, read from the calls a run makes.
#include "platform/trace.h"
#include "support/engine_harness.h"

#include <gtest/gtest.h>

namespace {

using engine::Stage;
using enginetest::Fields;
using enginetest::Number;
using enginetest::RunEngine;
using enginetest::RunPlan;
using enginetest::StartsWith;

constexpr std::int64_t kSrcCopy = 0x00CC0020;
constexpr std::int64_t kSrcAnd = 0x008800C6;
constexpr std::int64_t kSrcPaint = 0x00EE0086;

struct CloudCase {
    int width, height, divisor;
    int clouds, patches;
    int patchWidth, patchHeight, cloudWidth, cloudHeight;
};

TEST(EngineClouds, CountsKindsAndSizes)
{
    const CloudCase cases[] = {
        { 800, 600, 1, 160, 21, 121, 79, 47, 52 }, // margin 20
        { 1024, 768, 1, 205, 21, 121, 79, 47, 52 },
        { 160, 116, 7, 32, 3, 17, 11, 7, 7 }, // round(768 / 116) = 7, margin 20/7
    };
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RunPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.closeStage = Stage::Tornado; // the clouds and the Backdrop copy, then stop
        const auto record = RunEngine(plan);
        const std::size_t begin = record.MarkLine(Stage::Clouds);
        const std::size_t end = record.MarkLine(Stage::Tornado);
        ASSERT_LT(end, record.lines.size());

        int clouds = 0, patches = 0, rnds = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& line = record.lines[i];
            if (StartsWith(line, "Rnd "))
                ++rnds;
            const auto f = Fields(line);
            // One cloud: take the canvas area, cut the mask, paint the image, put it back.
            if (f[0] != "BitBlt" || Number(f[1]) != record.workDC)
                continue;
            ASSERT_EQ(Number(f[6]), record.canvasHdc);
            ASSERT_EQ(Number(f[9]), kSrcCopy);
            const std::int64_t x = Number(f[7]), y = Number(f[8]), w = Number(f[4]),
                               h = Number(f[5]);
            const float margin = 20.0f / float(c.divisor);
            const bool patch = !(float(clouds) > margin);
            EXPECT_EQ(w, patch ? c.patchWidth : c.cloudWidth) << "cloud " << clouds;
            EXPECT_EQ(h, patch ? c.patchHeight : c.cloudHeight) << "cloud " << clouds;
            patches += patch ? 1 : 0;
            const auto mask = Fields(record.lines[i + 1]);
            const auto image = Fields(record.lines[i + 2]);
            const auto put = Fields(record.lines[i + 3]);
            ASSERT_EQ(mask[0], "StretchBlt");
            EXPECT_EQ(Number(mask[9]), patch ? 121 : 47);
            EXPECT_EQ(Number(mask[10]), patch ? 79 : 52);
            EXPECT_EQ(Number(mask[11]), kSrcAnd);
            ASSERT_EQ(image[0], "StretchBlt");
            EXPECT_EQ(Number(image[11]), kSrcPaint);
            EXPECT_NE(mask[6], image[6]); // mask and image are different sprites
            ASSERT_EQ(put[0], "BitBlt");
            EXPECT_EQ(Number(put[1]), record.canvasHdc);
            EXPECT_EQ(Number(put[2]), x);
            EXPECT_EQ(Number(put[3]), y);
            EXPECT_EQ(record.lines[i + 4], "Refresh");
            EXPECT_EQ(record.lines[i + 5], "DoEvents");
            // x from -EdgeMargin to ScaleWidth - 1 - EdgeMargin; tops above a sixth.
            EXPECT_GE(x, -margin - 0.5);
            EXPECT_LE(x, c.width - 1 - margin + 0.5);
            EXPECT_LE(y, c.height / 6.0 + 0.5);
            ++clouds;
        }
        EXPECT_EQ(clouds, c.clouds);
        EXPECT_EQ(patches, c.patches);
        EXPECT_EQ(rnds, 2 * c.clouds);
        // The finished pile goes into the Backdrop, whole.
        const std::string copy = "BitBlt " + platform::trace::Hex(record.backdropDC) + " 0 0 "
            + std::to_string(c.width) + " " + std::to_string(c.height) + " "
            + platform::trace::Hex(record.canvasHdc) + " 0 0 0x00CC0020";
        EXPECT_TRUE(StartsWith(record.lines[end - 2], copy)) << record.lines[end - 2];
        EXPECT_TRUE(StartsWith(record.lines[end - 1], "IsWindow ")) << record.lines[end - 1];
    }
}

} // namespace

namespace {

// A canvas twice as tall as the screen or taller would make the divisor 0, which every fall
// step divides by; the run draws it as a full-screen canvas instead.
TEST(EngineClouds, ACanvasTallerThanTwiceTheScreenIsDrawnAtFullSize)
{
    RunPlan plan;
    plan.width = 100;
    plan.height = 1600; // round(768 / 1600) = 0
    std::int16_t divisor = -1;
    float margin = 0;
    plan.onStage = [&](const engine::Run& run, Stage stage) {
        if (stage == Stage::Clouds) {
            divisor = run.ShrinkDivisor();
            margin = run.EdgeMargin();
        }
    };
    const auto record = RunEngine(plan); // a whole tornado, closed in its pause
    EXPECT_EQ(divisor, 1);
    EXPECT_EQ(margin, 20.0f);
    EXPECT_TRUE(record.HasMark(Stage::Pause));
    EXPECT_EQ(record.dcsAfter, record.dcsBefore);
}

// The divisor is the screen's height over the canvas's, to the nearest whole number with halves
// going to the even one; the margin is 20 over it.
TEST(EngineClouds, ShrinkDivisorRoundsHalvesToEven)
{
    struct Case {
        int screenHeight, height;
        std::int16_t divisor;
    };
    const Case cases[] = {
        { 768, 768, 1 }, // full screen
        { 768, 116, 7 }, // 6.62
        { 600, 400, 2 }, // 1.5
        { 1000, 400, 2 }, // 2.5
        { 700, 200, 4 }, // 3.5
        { 768, 1536, 1 }, // 0.5 gives 0, drawn at full size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenHeight << " / " << c.height);
        RunPlan plan;
        plan.width = 100;
        plan.height = c.height;
        plan.screenHeight = c.screenHeight;
        plan.trace = false;
        plan.closeStage = Stage::Clouds;
        std::int16_t divisor = -1;
        float margin = 0;
        plan.onStage = [&](const engine::Run& run, Stage stage) {
            if (stage == Stage::Clouds) {
                divisor = run.ShrinkDivisor();
                margin = run.EdgeMargin();
            }
        };
        RunEngine(plan);
        EXPECT_EQ(divisor, c.divisor);
        EXPECT_EQ(margin, 20.0f / float(c.divisor));
    }
}

} // namespace

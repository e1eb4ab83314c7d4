// Closing the canvas at any point of a run: nothing is drawn after it, the loops that draw
// nothing still run out (their random draws still appear), and every object is released.
#include "platform/trace.h"
#include "support/engine_harness.h"

#include <gtest/gtest.h>

namespace {

using engine::Stage;
using enginetest::IsDrawing;
using enginetest::RunEngine;
using enginetest::RunPlan;
using enginetest::StartsWith;

struct CloseCase {
    const char* name;
    Stage stage;
    int pumps; // the close is this many pumps after the stage began
    std::string speed;
    int rndsAfter; // random draws still made after the close
    bool backdropCopied;
};

TEST(EngineClose, NothingIsDrawnAfterTheCanvasGoesAndEverythingIsReleased)
{
    const CloseCase cases[] = {
        // The clouds' loop ends: no Backdrop copy, no tornado.
        { "clouds", Stage::Clouds, 3, "9", 0, false },
        // Forming ends; the tear's three numbers and the two cycle bounds are still drawn.
        { "forming", Stage::Forming, 40, "9", 5, true },
        // A wait ends at its next pass (speed 1: 27 pumps of waiting a frame).
        { "wait", Stage::Forming, 5, "1", 5, true },
        // The lift ends; the fling's cycle bound is still drawn.
        { "lift", Stage::Lift, 30, "9", 1, true },
        { "fall", Stage::Fall, 30, "9", 0, true },
        // The pause's first pump (how vortel-trace ends a run).
        { "pause", Stage::Pause, 1, "5", 0, true },
        { "pause-wait", Stage::Pause, 20, "5", 0, true },
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunPlan plan;
        plan.speed = c.speed;
        plan.closeStage = c.stage;
        plan.closePumps = c.pumps;
        const auto record = RunEngine(plan);
        ASSERT_TRUE(record.closed);
        ASSERT_LE(record.closeLine, record.lines.size());
        EXPECT_EQ(record.lines[record.closeLine - 1], "DoEvents");

        int rnds = 0, teardown = 0, liveAnswers = 0;
        for (std::size_t i = record.closeLine; i < record.lines.size(); ++i) {
            const std::string& line = record.lines[i];
            EXPECT_FALSE(IsDrawing(line)) << i << ": " << line;
            EXPECT_NE(line, "DoEvents") << i;
            rnds += StartsWith(line, "Rnd ");
            teardown += StartsWith(line, "DeleteDC ") || StartsWith(line, "DeleteObject ");
            if (StartsWith(line, "IsWindow "))
                liveAnswers += line.back() == '1';
        }
        EXPECT_EQ(liveAnswers, 0);
        EXPECT_EQ(rnds, c.rndsAfter);
        EXPECT_EQ(teardown, 17 + 3 + 14); // 17 DCs, 3 surface bitmaps, 14 sprites
        EXPECT_EQ(record.HasMark(Stage::Tornado), c.stage != Stage::Clouds);
        EXPECT_EQ(record.dcsAfter, record.dcsBefore);
        EXPECT_EQ(record.bitmapsAfter, record.bitmapsBefore);

        bool copied = false;
        for (std::size_t i = record.MarkLine(Stage::Clouds); i < record.lines.size(); ++i)
            copied = copied
                || StartsWith(record.lines[i],
                    "BitBlt " + platform::trace::Hex(record.backdropDC) + " 0 0 160 120 ");
        EXPECT_EQ(copied, c.backdropCopied);
    }
}

TEST(EngineClose, TeardownHandsBackAndReleasesInOrder)
{
    RunPlan plan;
    plan.closeStage = Stage::Clouds;
    const auto record = RunEngine(plan);
    const std::size_t begin = record.MarkLine(Stage::Teardown);
    std::vector<std::string> verbs;
    for (std::size_t i = begin; i < record.lines.size(); ++i)
        verbs.push_back(record.lines[i].substr(0, record.lines[i].find(' ')));
    std::vector<std::string> expected;
    expected.insert(expected.end(), 14 + 3, "SelectObject");
    expected.insert(expected.end(), 3, "DeleteObject");
    expected.insert(expected.end(), 17, "DeleteDC");
    expected.insert(expected.end(), 14, "DeleteObject");
    EXPECT_EQ(verbs, expected);
    // The surfaces' own DCs go last, Backdrop, UnderSurface, then WorkSurface.
    using platform::trace::Hex;
    EXPECT_TRUE(StartsWith(record.lines[begin + 20 + 14], "DeleteDC " + Hex(record.backdropDC)));
    EXPECT_TRUE(StartsWith(record.lines[begin + 20 + 15], "DeleteDC " + Hex(record.underDC)));
    EXPECT_TRUE(StartsWith(record.lines[begin + 20 + 16], "DeleteDC " + Hex(record.workDC)));
}

} // namespace

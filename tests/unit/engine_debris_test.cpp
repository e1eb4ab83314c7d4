// The chunk: tear, the rectangle saved in the lift, the fall steps, the landing, and the
// ellipse level kept inside the table when the random numbers stay at the end of their range.
#include "engine/numeric.h"
#include "platform/trace.h"
#include "support/engine_harness.h"
#include "toolkit/rnd.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using engine::Stage;
using enginetest::Fields;
using enginetest::Number;
using enginetest::RunEngine;
using enginetest::RunPlan;
using enginetest::StartsWith;

using win32::GetPixel;

// Random numbers as the generator gives them, except the n-th draw after the start of each
// tornado, which is replaced (the generator is still drawn, so the rest stays the same).
struct RndOverride {
    int index = 0; // 0: the tornado's first draw (FunnelX); 3 is FunnelWidth
    float value = 0;
    // Shared because Override copies this struct into two lambdas that must count on the same
    // number. The far negative start keeps the draws made before the first tornado from reaching
    // index.
    std::shared_ptr<int> drawn = std::make_shared<int>(-1000000);
};

// Wraps the stage hook the plan already has. A test that sets its own onStage afterwards must call
// this one from it, or the counter is never set to 0 and no draw is replaced.
void Override(RunPlan* plan, RndOverride o)
{
    plan->rnd = [o] {
        const float r = toolkit::Rnd();
        return (*o.drawn)++ == o.index ? o.value : r;
    };
    auto previous = plan->onStage;
    plan->onStage = [o, previous](const engine::Run& run, Stage stage) {
        if (stage == Stage::Tornado)
            *o.drawn = 0;
        if (previous)
            previous(run, stage);
    };
}

TEST(EngineDebris, TearCutsTheSameHoleInTheSceneAndTheCanvas)
{
    RunPlan plan;
    plan.closeStage = Stage::Lift;
    struct Seen {
        std::int32_t stripX = 0, stripY = 0, tearX = 0, tearY = 0, mask = 0, width = 0, band = 0;
        win32::HDC maskDC = 0;
        float cycleFrames = 0;
    };
    auto seen = std::make_shared<Seen>();
    // The strip's position is read as the tear begins and the results as the lift begins, when the
    // tear has made its draws and its cuts.
    plan.onStage = [seen](const engine::Run& run, Stage stage) {
        if (stage == Stage::Tear) {
            seen->stripX = run.StripX();
            seen->stripY = run.StripY();
        } else if (stage == Stage::Lift) {
            seen->tearX = run.TearX();
            seen->tearY = run.TearY();
            seen->mask = run.ChunkMask();
            seen->maskDC = run.SpriteSurface(run.ChunkMask());
            seen->width = run.FunnelWidth();
            seen->band = run.BandHeight();
            seen->cycleFrames = run.CycleFrames();
        }
    };
    const auto record = RunEngine(plan);
    EXPECT_GE(seen->tearX, seen->stripX - 5);
    EXPECT_LE(seen->tearX, seen->stripX + 5);
    EXPECT_GE(seen->tearY, seen->stripY + seen->band - 3);
    EXPECT_LE(seen->tearY, seen->stripY + seen->band + 3);
    EXPECT_GE(seen->mask, 4);
    EXPECT_LE(seen->mask, 13);
    // The bound always ends in a half, so a loop counting up to it runs the next whole number of
    // frames: 32 for 31.5, 63 for 62.5.
    EXPECT_EQ(seen->cycleFrames - std::floor(seen->cycleFrames), 0.5f);
    EXPECT_GE(seen->cycleFrames, 31.5f);
    EXPECT_LE(seen->cycleFrames, 62.5f);

    using platform::trace::Hex;
    const std::string w = std::to_string(seen->width), b = std::to_string(seen->band);
    const std::string at = std::to_string(seen->tearX) + " " + std::to_string(seen->tearY);
    const std::string mask = Hex(seen->maskDC) + " 0 0 47 52 ";
    // The order matters. The work surface is blacked out, takes the scene at the tear, and keeps
    // it only where the mask is black (0x00220326 is destination AND NOT source). Only then are
    // the scene and the canvas ANDed with the same mask, which blackens that same shape in both.
    // Cutting the scene first would leave nothing to copy into the chunk.
    const std::string expected[] = {
        "Rnd ",
        "Rnd ",
        "Rnd ",
        "IsWindow ",
        "BitBlt " + Hex(record.workDC) + " 0 0 120 " + std::to_string(plan.height) + " "
            + Hex(record.canvasHdc) + " 0 0 0x00000042 -> ",
        "BitBlt " + Hex(record.workDC) + " 0 0 " + w + " " + b + " " + Hex(record.backdropDC) + " "
            + at + " 0x00CC0020 -> ",
        "StretchBlt " + Hex(record.workDC) + " 0 0 " + w + " " + b + " " + mask + "0x00220326 -> ",
        "StretchBlt " + Hex(record.backdropDC) + " " + at + " " + w + " " + b + " " + mask
            + "0x008800C6 -> ",
        "StretchBlt " + Hex(record.canvasHdc) + " " + at + " " + w + " " + b + " " + mask
            + "0x008800C6 -> ",
        "Rnd ",
    };
    const std::size_t tear = record.MarkLine(Stage::Tear);
    // The lift must begin right after these ten calls, so an extra or missing call fails here,
    // before the lines are compared. Most entries stop at the arrow, which leaves the call's
    // result open.
    ASSERT_EQ(record.MarkLine(Stage::Lift), tear + std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(StartsWith(record.lines[tear + i], expected[i]))
            << record.lines[tear + i] << "\nexpected " << expected[i];
}

TEST(EngineDebris, AWideSaveRectKeepsOnlyTheSurfacesColumns)
{
    RunPlan plan;
    plan.width = 800;
    plan.height = 600; // divisor 1
    plan.closeStage = Stage::Fling;
    // A wide funnel is forced because a narrow one never shows the case: at width 36 the saved
    // rectangle is round(118.8) = 119 columns and fits the 120 of the surface.
    Override(&plan, { 3, 0.99f }); // FunnelWidth 20 + 30 = 50
    struct Seen {
        // Used only by the hooks while RunEngine is running; the checks after it read copied
        // values.
        const engine::Run* run = nullptr;
        std::uint64_t pump = 0, lastLiftPump = 0;
        win32::HDC canvas = 0;
        engine::SaveRect rect;
        std::int32_t funnelWidth = 0, liftFrames = 0;
        std::vector<win32::COLORREF> beyond; // SaveRect columns 120 on, at the last lift pump
        int restored = 0, kept = 0, wrong = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < 800 && y < 600; };
    // Runs at every pump but acts on one, whose number the stage hook works out when the lift
    // begins. It keeps the pixels the coming restore should not touch.
    plan.onPump = [seen, inside](std::uint64_t pump, win32::HDC canvas) {
        seen->pump = pump;
        seen->canvas = canvas;
        if (pump != seen->lastLiftPump)
            return;
        // The last lift frame's chunk is drawn; its restore follows this pump.
        seen->rect = seen->run->LastSaveRect();
        const engine::SaveRect& r = seen->rect;
        for (int y = r.top; y < r.top + r.height; ++y)
            for (int x = r.left + 120; x < r.left + r.width; ++x)
                if (inside(x, y))
                    seen->beyond.push_back(GetPixel(canvas, x, y));
    };
    auto base = plan.onStage;
    plan.onStage = [seen, base, inside](const engine::Run& run, Stage stage) {
        base(run, stage);
        seen->run = &run;
        // Ten cycles, each rounded up to whole frames: a bound of 62.5 gives 10 * 63 = 630. The
        // pump arithmetic below holds only while a frame is exactly one pump, so the plan's speed
        // and size matter here.
        if (stage == Stage::Lift) {
            // Speed 9 on a full-size canvas: every frame is one pump.
            seen->liftFrames = 10 * std::int32_t(std::ceil(run.CycleFrames()));
            seen->lastLiftPump = seen->pump + std::uint64_t(seen->liftFrames);
            seen->funnelWidth = run.FunnelWidth();
        }
        // When the fling begins the last lift frame has been restored, so the canvas can be
        // compared with what was saved.
        if (stage != Stage::Fling)
            return;
        const engine::SaveRect& r = seen->rect;
        std::size_t k = 0;
        for (int y = r.top; y < r.top + r.height; ++y) {
            for (int x = r.left; x < r.left + r.width; ++x) {
                // Must skip the same pixels as the pump hook, in the same row order, or k would no
                // longer point at the matching entry of beyond.
                if (!inside(x, y))
                    continue;
                const win32::COLORREF now = GetPixel(seen->canvas, x, y);
                if (x - r.left < 120) {
                    // The first 120 columns must come from the surface, where the saved rectangle
                    // starts at 0, 0.
                    seen->wrong += now != GetPixel(run.UnderSurface(), x - r.left, y - r.top);
                    ++seen->restored;
                } else {
                    seen->wrong += now != seen->beyond[k++];
                    ++seen->kept;
                }
            }
        }
    };
    const auto record = RunEngine(plan);
    ASSERT_TRUE(record.HasMark(Stage::Fling));
    EXPECT_EQ(seen->funnelWidth, 50);
    EXPECT_EQ(seen->rect.width, 165); // round(3.3 * 50)
    // Without these two, a rectangle wholly off the canvas would compare nothing and still report
    // no wrong pixel.
    EXPECT_GT(seen->restored, 0);
    EXPECT_GT(seen->kept, 0);
    EXPECT_EQ(seen->wrong, 0);

    // Every lift frame saves and restores the whole 165 columns; the surface has 120.
    using platform::trace::Hex;
    // Two bitmaps are this narrow, so of the 165 columns copied in each direction the last 45 have
    // no place in the surface.
    const std::string surface = "CreateCompatibleBitmap " + Hex(record.canvasHdc) + " 120 600 -> ";
    const std::string save = "BitBlt " + Hex(record.underDC) + " 0 0 165 ";
    int surfaces = 0, saves = 0, restores = 0;
    for (const auto& line : record.lines) {
        surfaces += StartsWith(line, surface);
        saves += StartsWith(line, save);
        // Fields of a BitBlt line: 1 is the target DC, 4 the width, 6 the source DC, 7 and 8 the
        // source position.
        const auto f = Fields(line);
        restores += f[0] == "BitBlt" && Number(f[1]) == record.canvasHdc && Number(f[4]) == 165
            && Number(f[6]) == record.underDC;
    }
    EXPECT_EQ(surfaces, 2);
    EXPECT_EQ(saves, seen->liftFrames);
    EXPECT_EQ(restores, seen->liftFrames);
}

// The fall frames of a run, split at their start ticks, with whether each drew a number and
// where it saved the canvas under the chunk.
struct FallFrame {
    bool step = false;
    std::int64_t savedX = 0, savedY = 0;
};

// A frame starts at a tick read followed directly by a StretchBlt; a tick read followed by
// anything else starts none. Lines before the first frame are dropped, and the search stops where
// the landing begins.
std::vector<FallFrame> FallFrames(const enginetest::RunRecord& record)
{
    std::vector<FallFrame> frames;
    const std::size_t end = record.MarkLine(Stage::Landing);
    for (std::size_t i = record.MarkLine(Stage::Fall); i < end; ++i) {
        const std::string& line = record.lines[i];
        if (StartsWith(line, "GetTickCount ") && i + 1 < end
            && StartsWith(record.lines[i + 1], "StretchBlt "))
            frames.emplace_back();
        else if (!frames.empty() && StartsWith(line, "Rnd "))
            frames.back().step = true;
        const auto f = Fields(line);
        // A copy into UnderSurface is the save, so its source position is where the chunk is about
        // to be drawn on the canvas.
        if (!frames.empty() && f[0] == "BitBlt" && Number(f[1]) == record.underDC) {
            frames.back().savedX = Number(f[7]);
            frames.back().savedY = Number(f[8]);
        }
    }
    return frames;
}

TEST(EngineDebris, FallStepsEveryTwoDivisorFrames)
{
    // The sizes give the divisors: round(768 / 600) = 1 and round(768 / 116) = 7, so a step is due
    // every 2 or every 14 frames.
    for (const int divisor : { 1, 7 }) {
        SCOPED_TRACE(divisor);
        RunPlan plan;
        plan.width = divisor == 1 ? 800 : 160;
        plan.height = divisor == 1 ? 600 : 116;
        auto seen = std::make_shared<std::pair<float, std::int32_t>>();
        plan.onStage = [seen](const engine::Run& run, Stage stage) {
            if (stage == Stage::Fall)
                *seen = { run.CycleFrames(), run.ChunkDirection() };
        };
        const auto record = RunEngine(plan);
        ASSERT_TRUE(record.HasMark(Stage::Landing));
        const auto frames = FallFrames(record);
        const int perCycle = int(seen->first); // 63 + 0 to 62, a whole number
        // The fall lasts five cycles, for example 5 * 63 = 315 frames.
        ASSERT_EQ(frames.size(), std::size_t(5 * perCycle));
        ASSERT_NE(seen->second, 0);
        for (std::size_t n = 0; n < frames.size(); ++n) {
            // The count starts again with each cycle. With 63 frames and divisor 1, frame 62 steps
            // and so does frame 0 right after it, which a count running through the whole fall
            // would get wrong.
            const int k = int(n) % perCycle;
            EXPECT_EQ(frames[n].step, k % (2 * divisor) == 0) << "frame " << k;
            if (n > 0) { // one pixel sideways at each step, none between
                EXPECT_EQ(
                    frames[n].savedX - frames[n - 1].savedX, frames[n].step ? seen->second : 0)
                    << "frame " << k;
            }
        }
    }
}

TEST(EngineDebris, ChunkBelowLevelOneCirclesOnTheWidestEllipse)
{
    // Every number at the end of its range: the chunk rises 0.01 band a frame for ten cycles
    // of 63 frames and ends far above the funnel's top.
    RunPlan plan;
    plan.width = 320;
    plan.height = 240;
    // The largest float below 1, returned for every draw of the run, the clouds' included.
    plan.rnd = [] { return 0.99999994f; };
    struct Seen {
        float chunkLevel = 0;
        std::int32_t stripX = 0, stripY = 0, expectedX = 0, expectedY = 0;
    };
    auto seen = std::make_shared<Seen>();
    plan.onStage = [seen](const engine::Run& run, Stage stage) {
        if (stage != Stage::Fling)
            return;
        seen->chunkLevel = run.ChunkLevel();
        seen->stripX = run.StripX();
        seen->stripY = run.StripY();
        // The last strip of the last lift frame sits strips - 1 slots behind the cursor on
        // level 0's ellipse.
        const int strips = (run.FunnelWidth() - 1) / run.StripStep() + 1;
        // The remainder of a negative number is negative in C++, hence the added 63: cursor 5 with
        // 13 strips gives 5 - 12 = -7, which becomes slot 56.
        const int slot = ((run.LevelCursor(0) - (strips - 1)) % 63 + 63) % 63;
        const engine::TablePoint& point = run.Table().At(0, slot);
        seen->expectedX = run.FunnelX() + point.x;
        seen->expectedY = engine::Round(double(run.FunnelTop()) + point.y
            + engine::Round(double(run.ChunkLevel()) * run.BandHeight()));
    };
    const auto record = RunEngine(plan);
    ASSERT_TRUE(record.HasMark(Stage::Pause)); // the run goes on to the landing and the pause
    // Confirms that the run really got below level 1; otherwise the two position checks would not
    // be testing the level 0 ellipse.
    EXPECT_LT(seen->chunkLevel, 1.0f);
    EXPECT_EQ(seen->stripX, seen->expectedX);
    EXPECT_EQ(seen->stripY, seen->expectedY);
    EXPECT_EQ(record.dcsAfter, record.dcsBefore);
}

TEST(EngineDebris, TheChunkLandsInTheSceneWhereItsFallEnded)
{
    RunPlan plan;
    struct Seen {
        std::int32_t x = 0, y = 0, width = 0, band = 0;
        win32::HDC mask = 0;
    };
    auto seen = std::make_shared<Seen>();
    plan.onStage = [seen](const engine::Run& run, Stage stage) {
        if (stage != Stage::Landing)
            return;
        seen->x = run.ChunkX();
        // Repeats the sum of base and level in bands, rounded once at the end, to get the row the
        // two calls below must use.
        seen->y = engine::Round(run.ChunkBaseY() + double(run.ChunkLevel()) * run.BandHeight());
        seen->width = run.FunnelWidth();
        seen->band = run.BandHeight();
        seen->mask = run.SpriteSurface(run.ChunkMask());
    };
    const auto record = RunEngine(plan);
    using platform::trace::Hex;
    const std::string rect = std::to_string(seen->x) + " " + std::to_string(seen->y) + " "
        + std::to_string(seen->width) + " " + std::to_string(seen->band) + " ";
    const std::size_t landing = record.MarkLine(Stage::Landing);
    ASSERT_LT(landing + 3, record.lines.size());
    EXPECT_TRUE(StartsWith(record.lines[landing], "IsWindow "));
    // The mask first blackens the chunk's shape in the scene, then the work surface is ORed in. In
    // the other order the mask would wipe out the picture just painted.
    EXPECT_EQ(record.lines[landing + 1],
        "StretchBlt " + Hex(record.backdropDC) + " " + rect + Hex(seen->mask)
            + " 0 0 47 52 0x008800C6 -> 1");
    EXPECT_EQ(record.lines[landing + 2],
        "BitBlt " + Hex(record.backdropDC) + " " + rect + Hex(record.workDC)
            + " 0 0 0x00EE0086 -> 1");
    // The pause begins right after these three calls, so the landing draws nothing else.
    EXPECT_EQ(record.MarkLine(Stage::Pause), landing + 3);
}

} // namespace

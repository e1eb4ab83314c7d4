// The engine's presents with the canvas's blits waiting until a present needs them (gdi.h,
// KeepStorageLazy) against the same fixed-seed runs with every blit run at once: the same
// calls, and the same picture at every present the window showed, frame for frame. The
// headless window shows every n-th present, as a display does at a fast speed.
#include "platform/gdi.h"
#include "support/engine_harness.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

// The lines with every handle as 0x?: two runs in one process get other handles.
std::vector<std::string> WithoutHandles(const std::vector<std::string>& lines)
{
    static const std::regex handle("0x[0-9A-F]{8}");
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& line : lines)
        out.push_back(std::regex_replace(line, handle, "0x?"));
    return out;
}

using enginetest::RunEngine;
using enginetest::RunPlan;

TEST(EnginePresents, LazyBlitsShowThePicturesOfBlitsRunAtOnceFrameForFrame)
{
    struct Case {
        int width, height, screenWidth, screenHeight;
        const char* speed;
        int shownEvery;
        std::uint64_t seed;
    };
    const Case cases[] = {
        { 1024, 768, 1024, 768, "9", 17, 3 }, // full screen, sixty pictures a second
        { 800, 600, 800, 600, "9", 5, 11 }, { 160, 120, 1024, 768, "9", 40, 7 }, // a preview
        { 640, 480, 640, 480, "1", 2, 5 }, // a slow speed: most frames are shown
    };
    for (const Case& c : cases) {
        RunPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.screenWidth = c.screenWidth;
        plan.screenHeight = c.screenHeight;
        plan.speed = c.speed;
        plan.seed = c.seed;
        plan.showCanvas = true;
        plan.presentsShownEvery = c.shownEvery;
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height)
            + " speed " + c.speed + " every " + std::to_string(c.shownEvery);

        platform::gdi::KeepBlitsLazy(false);
        const std::uint64_t before = platform::gdi::LazyBlitsDropped();
        const enginetest::RunRecord eager = RunEngine(plan);
        EXPECT_EQ(platform::gdi::LazyBlitsDropped(), before) << name;
        platform::gdi::KeepBlitsLazy(true);
        const enginetest::RunRecord lazy = RunEngine(plan);
        const std::uint64_t dropped = platform::gdi::LazyBlitsDropped() - before;

        EXPECT_GT(eager.lines.size(), 1000u) << name;
        EXPECT_TRUE(WithoutHandles(lazy.lines) == WithoutHandles(eager.lines))
            << name << ": the engine's calls differ";
        ASSERT_GT(eager.shownDigests.size(), 20u) << name;
        ASSERT_EQ(lazy.shownDigests.size(), eager.shownDigests.size()) << name;
        for (std::size_t i = 0; i < eager.shownDigests.size(); ++i)
            ASSERT_EQ(lazy.shownDigests[i], eager.shownDigests[i]) << name << ": present " << i;
        // Frames that no present showed drew their chunk for nothing before.
        EXPECT_GT(dropped, 0u) << name;
        EXPECT_EQ(lazy.bitmapsAfter, lazy.bitmapsBefore) << name;
    }
}

} // namespace

// Runs nest: a run started from inside another run's pump draws on its own canvas with its own
// surfaces, releases them when its canvas goes, and the outer run carries on with its own.
#include "platform/backend.h"
#include "platform/gdi.h"
#include "support/engine_harness.h"
#include "trace_session.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using engine::Stage;
using enginetest::Fields;
using enginetest::Number;

TEST(EngineNesting, AnInnerRunSharesNothingWithTheOuterOne)
{
    enginetest::RunPlan plan; // the outer run: one whole tornado, closed in its pause
    bool started = false, innerDone = false;
    int dcsBeforeInner = 0, dcsAfterInner = 0, bitmapsBeforeInner = 0, bitmapsAfterInner = 0;
    win32::HDC innerCanvas = 0;
    std::set<std::int64_t> outerDCs;
    plan.onStage = [&](const engine::Run& run, Stage stage) {
        if (stage == Stage::Lift && outerDCs.empty()) {
            for (int i = 0; i < 14; ++i)
                outerDCs.insert(run.SpriteSurface(i));
            outerDCs.insert({ run.WorkSurface(), run.UnderSurface(), run.Backdrop() });
        }
    };
    std::set<std::int64_t> innerDCs;
    plan.onPump = [&](std::uint64_t, win32::HDC) {
        if (innerDone && dcsAfterInner == 0) {
            // The pump after the inner run: the toolkit has seen its canvas go.
            dcsAfterInner = platform::gdi::LiveDCs();
            bitmapsAfterInner = platform::gdi::LiveBitmaps();
        }
        if (started || outerDCs.empty())
            return;
        // In the outer run's first lift pump: a second canvas and a run on it, closed once its
        // clouds are done.
        started = true;
        dcsBeforeInner = platform::gdi::LiveDCs();
        bitmapsBeforeInner = platform::gdi::LiveBitmaps();
        auto canvas = tracetool::MakeCanvas(100, 80);
        innerCanvas = canvas->hdc();
        engine::RunHooks hooks;
        hooks.stage = [&](const engine::Run& run, Stage stage) {
            for (int i = 0; i < 14; ++i)
                innerDCs.insert(run.SpriteSurface(i));
            innerDCs.insert({ run.WorkSurface(), run.UnderSurface(), run.Backdrop() });
            if (stage == Stage::Tornado)
                platform::Backend().DestroyWindow(canvas->hwnd());
        };
        {
            engine::Run inner(*canvas, hooks);
            inner.Animate();
        }
        canvas.reset();
        innerDone = true;
    };
    const auto record = enginetest::RunEngine(plan);
    ASSERT_TRUE(innerDone);
    EXPECT_EQ(dcsAfterInner, dcsBeforeInner);
    EXPECT_EQ(bitmapsAfterInner, bitmapsBeforeInner);
    // The outer run went on to the landing and its pause, and released everything.
    EXPECT_TRUE(record.HasMark(Stage::Landing));
    EXPECT_TRUE(record.HasMark(Stage::Pause));
    EXPECT_EQ(record.dcsAfter, record.dcsBefore);
    EXPECT_EQ(record.bitmapsAfter, record.bitmapsBefore);
    // Seventeen surfaces of its own, none of the outer run's.
    EXPECT_EQ(innerDCs.size(), 17u);
    for (const std::int64_t dc : innerDCs)
        EXPECT_EQ(outerDCs.count(dc), 0u) << dc;
    // Its calls are made inside one of the outer run's pumps, so the trace does not show them.
    for (const auto& line : record.lines) {
        const auto f = Fields(line);
        EXPECT_FALSE(f.size() > 1 && Number(f[1]) == innerCanvas) << line;
    }
}

} // namespace

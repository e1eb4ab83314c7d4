// engine_harness.cpp: an engine run in the test process (see engine_harness.h).
#include "support/engine_harness.h"

#include "platform/gdi.h"
#include "platform/headless.h"
#include "platform/trace.h"
#include "trace_session.h"

#include <cstdlib>

namespace enginetest {
namespace {

// No test may hang: a run that nothing else closes ends after this many pumps.
constexpr std::uint64_t kPumpLimit = 20'000'000;

} // namespace

std::size_t RunRecord::MarkLine(engine::Stage stage, int n) const
{
    for (const StageMark& mark : marks)
        if (mark.stage == stage && --n == 0)
            return mark.line;
    return lines.size();
}

bool RunRecord::HasMark(engine::Stage stage) const
{
    for (const StageMark& mark : marks)
        if (mark.stage == stage)
            return true;
    return false;
}

// The live counts are read before the session exists and again once its canvas is released, so
// their difference is what the run left behind. The hooks hold references to `record` and
// `session`, which both outlive session.Run.
RunRecord RunEngine(const RunPlan& plan)
{
    RunRecord record;
    record.marks.reserve(256); // no allocation in the stage hook of an ordinary run
    record.dcsBefore = platform::gdi::LiveDCs();
    record.bitmapsBefore = platform::gdi::LiveBitmaps();

    tracetool::SessionOptions sessionOptions;
    sessionOptions.width = plan.width;
    sessionOptions.height = plan.height;
    sessionOptions.screenWidth = plan.screenWidth;
    sessionOptions.screenHeight = plan.screenHeight;
    sessionOptions.speed = plan.speed;
    sessionOptions.seed = plan.seed;
    sessionOptions.tickStart = plan.tickStart;
    sessionOptions.configureWindowOpen = plan.configureWindowOpen;
    tracetool::Session session(sessionOptions);
    record.canvasHwnd = session.Canvas().hwnd();
    record.canvasHdc = session.Canvas().hdc();
    // Null on another kind of backend; the present settings are then skipped and shownDigests
    // stays empty.
    auto* headless = dynamic_cast<platform::HeadlessBackend*>(&platform::Backend());
    if (headless)
        headless->SetPresentsShownEvery(plan.presentsShownEvery);

    session.CloseAtPump(plan.closeAtPump != 0 ? plan.closeAtPump : kPumpLimit);
    session.onPump = [&](std::uint64_t pump) {
        if (pump == 1 && plan.showCanvas)
            session.Canvas().Show();
        if (plan.onPump)
            plan.onPump(pump, record.canvasHdc);
        // The plan or a stage may have asked for a pump beyond the limit, so the close is asked
        // for again at the current one.
        if (pump >= kPumpLimit)
            session.CloseAtPump(pump);
    };
    session.beforeClose = [&] {
        record.closed = true;
        // The index the next line will get; 0 when the plan collects no trace.
        record.closeLine = record.lines.size();
    };

    // With neither kind of close planned, the run closes one pump after its first Pause, and the
    // plan's closeStageCount and closePumps are not used.
    const bool defaultClose = !plan.closeStage && plan.closeAtPump == 0;
    const engine::Stage closeStage
        = defaultClose ? engine::Stage::Pause : plan.closeStage.value_or(engine::Stage::Pause);
    const int closeCount = defaultClose ? 1 : plan.closeStageCount;
    const int closePumps = defaultClose ? 1 : plan.closePumps;
    int stageSeen = 0;
    engine::RunHooks hooks;
    hooks.rnd = plan.rnd;
    hooks.stage = [&](const engine::Run& run, engine::Stage stage) {
        record.marks.push_back({ stage, record.lines.size(), session.Pumps() });
        // Read again at every stage, so the record ends with the surfaces of the last stage
        // entered.
        record.workDC = run.WorkSurface();
        record.underDC = run.UnderSurface();
        record.backdropDC = run.Backdrop();
        // stageSeen grows only on entries of closeStage. With a count of 2 and closePumps 3, a
        // second entry at pump 50 asks for the close at pump 53.
        if ((plan.closeStage || defaultClose) && stage == closeStage && ++stageSeen == closeCount)
            session.CloseAtPump(session.Pumps() + std::uint64_t(closePumps));
        if (plan.onStage)
            plan.onStage(run, stage);
    };

    // Set after the session is built, so lines from its set-up are not collected. The sink refers
    // to `record` and is taken out right after the run.
    if (plan.trace)
        platform::trace::SetSink([&](std::string_view line) { record.lines.emplace_back(line); });
    session.Run(hooks);
    platform::trace::SetSink({});
    record.pumps = session.Pumps();
    if (headless) {
        // Taken before the setting goes back to showing every present, which keeps this plan's
        // value from reaching the backend's next user.
        record.shownDigests = headless->ShownDigests();
        headless->SetPresentsShownEvery(1);
    }

    session.ReleaseCanvas();
    record.dcsAfter = platform::gdi::LiveDCs();
    record.bitmapsAfter = platform::gdi::LiveBitmaps();
    return record;
}

// The fields are views into `line` and last only as long as its characters. Blanks in a row give
// no empty field.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// strtoll needs a terminated string, which a view does not promise, hence the copy. "0x1F" gives
// 31; text that is no number gives 0.
std::int64_t Number(std::string_view field)
{
    const std::string text(field);
    return std::strtoll(text.c_str(), nullptr, 0);
}

bool StartsWith(std::string_view line, std::string_view prefix)
{
    // substr stops at the end of the line, so a line shorter than the prefix compares unequal.
    return line.substr(0, prefix.size()) == prefix;
}

bool IsDrawing(std::string_view line)
{
    // The blank after a name keeps longer names that begin the same from matching; Refresh and
    // SetPicture must be the whole line.
    return StartsWith(line, "BitBlt ") || StartsWith(line, "StretchBlt ") || line == "Refresh"
        || line == "SetPicture";
}

} // namespace enginetest

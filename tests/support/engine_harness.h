// engine_harness.h: runs the animation in the test process, on a headless canvas.
//
// The set-up is vortel-trace's: the headless backend, a borderless pixel-scale form as the
// canvas, a private settings store, a fixed Rnd seed and the virtual clock (the start tick
// plus one millisecond per pump). The run's trace lines are collected, with the line index
// at which each stage began and at which the canvas was closed.
#pragma once

#include "engine/run.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace enginetest {

struct RunPlan {
    int width = 160;
    int height = 120;
    int screenWidth = 1024;
    int screenHeight = 768;
    std::string speed = "9"; // the stored "Speed" text
    std::uint64_t seed = 1;
    std::uint32_t tickStart = 0;
    bool trace = true;
    // Close the canvas in the `closePumps`-th pump after the `closeStageCount`-th entry of
    // `closeStage` (1: the first pump after it).
    std::optional<engine::Stage> closeStage;
    int closeStageCount = 1;
    int closePumps = 1;
    // Or in this pump of the run (0: off).
    std::uint64_t closeAtPump = 0;
    // A window of another program captioned "Cyclonia Configure" exists during the run.
    bool configureWindowOpen = false;
    // Passed to the run.
    std::function<float()> rnd;
    // Called at every stage, after the harness's own bookkeeping.
    std::function<void(const engine::Run&, engine::Stage)> onStage;
    // The canvas is shown at the set-up's pump (after the capture: trace runs keep it
    // hidden), and its window shows every n-th present (HeadlessBackend::
    // SetPresentsShownEvery).
    bool showCanvas = false;
    int presentsShownEvery = 1;
    // Called at the start of every pump, after the clock moved (pump counts from 1).
    std::function<void(std::uint64_t pump, win32::HDC canvasHdc)> onPump;
};

struct StageMark {
    engine::Stage stage;
    std::size_t line; // index of the first line after the stage began
    std::uint64_t pumps; // pumps before it
};

struct RunRecord {
    std::vector<std::string> lines;
    std::vector<StageMark> marks;
    std::string canvasLine;
    win32::HDC canvasHdc = 0;
    win32::HWND canvasHwnd = 0;
    win32::HDC workDC = 0, underDC = 0, backdropDC = 0;
    std::size_t closeLine
        = 0; // lines written before the close (the closing pump's DoEvents included)
    bool closed = false;
    std::uint64_t pumps = 0;
    int dcsBefore = 0, bitmapsBefore = 0; // before the canvas was made
    int dcsAfter = 0, bitmapsAfter = 0; // after the run returned and the canvas was gone
    // With presentsShownEvery > 1: a digest of what the canvas's window showed after each
    // present that showed (HeadlessBackend::ShownDigests).
    std::vector<std::uint64_t> shownDigests;

    // Index of the first mark of `stage` (n-th, from 1), or lines.size() when there is none.
    std::size_t MarkLine(engine::Stage stage, int n = 1) const;
    bool HasMark(engine::Stage stage) const;
};

RunRecord RunEngine(const RunPlan& plan);

// A trace line split at blanks: "BitBlt 0x.. 0 0 47 52 ..." -> {"BitBlt", "0x..", ...}.
std::vector<std::string_view> Fields(std::string_view line);
// A field as a number: decimal, or 0x hexadecimal.
std::int64_t Number(std::string_view field);
bool StartsWith(std::string_view line, std::string_view prefix);

// The drawing calls: BitBlt, StretchBlt, Refresh, SetPicture.
bool IsDrawing(std::string_view line);

} // namespace enginetest

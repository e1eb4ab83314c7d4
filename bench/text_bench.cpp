// text_bench: the cost of text from a warm glyph cache: the configuration dialog's credits
// label (three paragraphs, word-wrapped, centred) drawn with the toolkit's painter into its
// 3645 x 1335 twip box, at 96 and 144 DPI; one line measured and drawn by the text module
// alone; and the raster's fill and coverage blend under it, on the fast path (range 0) and
// the generic one (range 1). Target: the label under 1 ms at 144 DPI.
#include "platform/gdi.h"
#include "platform/text.h"
#include "platform/win32.h"
#include "toolkit/painter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr const char* kCredits = "Cyclonia Screensaver for Cyclonia Theme\r\n\r\n"
                                 "Copyright (c) 2026 Feldane\r\n\r\n"
                                 "Not recommended for pre-Pentium machines.";

// A memory DC holding a 32 bpp bitmap, released at the end.
struct Target {
    win32::HDC dc;
    win32::HBITMAP bitmap;
    win32::HGDIOBJ old;
    Target(int w, int h)
        : dc(win32::CreateCompatibleDC(0))
        , bitmap(win32::CreateCompatibleBitmap(0, w, h))
        , old(win32::SelectObject(dc, bitmap))
    {
    }
    ~Target()
    {
        win32::SelectObject(dc, old);
        win32::DeleteObject(bitmap);
        win32::DeleteDC(dc);
    }
};

// The label's box in pixels at a DPI (whole twips per pixel: 15 at 96, 10 at 144).
win32::RECT LabelBox(int dpi)
{
    const int tpp = int(std::lround(1440.0 / dpi));
    return { 0, 0, 3645 / tpp, 1335 / tpp };
}

void BM_CreditsLabel(benchmark::State& state)
{
    const int dpi = int(state.range(0));
    const win32::RECT box = LabelBox(dpi);
    Target target(box.right, box.bottom);
    const toolkit::TextStyle style { toolkit::SysColor::WindowText, toolkit::HAlign::Center,
        toolkit::VAlign::Top, true };
    {
        toolkit::Painter warm(target.dc, box, { platform::text::kDefaultPoints, dpi });
        warm.DrawText(box, kCredits, style); // fills the glyph cache
    }
    for (auto _ : state) {
        toolkit::Painter painter(target.dc, box, { platform::text::kDefaultPoints, dpi });
        painter.FillRect(box, toolkit::SysColor::Window);
        painter.DrawText(box, kCredits, style);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(box.right) + "x" + std::to_string(box.bottom) + " px");
}
BENCHMARK(BM_CreditsLabel)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

void BM_DrawOneLine(benchmark::State& state)
{
    const platform::text::Font font { platform::text::kDefaultPoints, int(state.range(0)) };
    Target target(400, 40);
    const win32::RECT clip { 0, 0, 400, 40 };
    const char* line = "Not recommended for pre-Pentium machines.";
    platform::text::DrawText(target.dc, font, 0, 0, line, 0, clip);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::text::DrawText(target.dc, font, 0, 0, line, 0, clip));
}
BENCHMARK(BM_DrawOneLine)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

void BM_MeasureOneLine(benchmark::State& state)
{
    const platform::text::Font font { platform::text::kDefaultPoints, int(state.range(0)) };
    const char* line = "Not recommended for pre-Pentium machines.";
    platform::text::MeasureText(font, line);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::text::MeasureText(font, line));
}
BENCHMARK(BM_MeasureOneLine)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

// The dialog's whole client area (3795 x 3915 twips at 144 DPI) filled with one colour.
void BM_FillDialog(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Target target(380, 392);
    const win32::RECT all { 0, 0, 380, 392 };
    for (auto _ : state) {
        platform::gdi::FillSolidRect(target.dc, all, 0xC0C0C0);
        benchmark::ClobberMemory();
    }
    platform::gdi::ForceGenericPaths(false);
    state.SetBytesProcessed(state.iterations() * 380 * 392 * 4);
}
BENCHMARK(BM_FillDialog)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 364 x 133 mask (the credits box at 144 DPI) of mixed coverage, as text gives it.
void BM_BlendMask(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Target target(364, 133);
    std::vector<std::uint8_t> mask(364 * 133);
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = std::uint8_t(i % 7 == 0 ? 255 : i % 3 == 0 ? (i * 37) % 256 : 0);
    for (auto _ : state) {
        platform::gdi::BlendCoverage(target.dc, 0, 0, mask.data(), 364, 133, 364, 0, nullptr);
        benchmark::ClobberMemory();
    }
    platform::gdi::ForceGenericPaths(false);
}
BENCHMARK(BM_BlendMask)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The X11 backend's hot paths on the server named by DISPLAY: presenting a window's image
// (the engine presents once a frame), reading the screen (the desktop capture) and the
// search by caption. Run by hand with an X server, e.g. under Xvfb.
#include "platform/backend.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using platform::Backend;

bool Ready()
{
    static bool ready = platform::UseX11Backend();
    return ready;
}

// Presents a frame-sized image (full or a 120-pixel strip of damage) and handles what
// the server answers, as a frame of the engine and one pump do.
void Present(benchmark::State& state, int damageWidth)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    const int w = 1024, h = 768;
    auto& backend = Backend();
    win32::HWND hwnd = backend.CreateWindow(
        platform::WindowDesc { .width = w, .height = h, .overrideRedirect = true });
    backend.ShowWindow(hwnd, true);
    std::vector<std::uint32_t> image(size_t(w) * h);
    std::uint32_t colour = 0;
    platform::Event event;
    for (auto _ : state) {
        std::fill(image.begin(), image.begin() + w, ++colour);
        backend.Present(hwnd, { image.data(), w, w, h }, win32::RECT { 0, 0, damageWidth, h });
        while (backend.NextEvent(&event, 0)) { }
    }
    backend.DestroyWindow(hwnd);
    while (backend.NextEvent(&event, 0)) { }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * damageWidth * h * 4);
}

void BM_PresentFullFrame(benchmark::State& state) { Present(state, 1024); }
void BM_PresentStrip(benchmark::State& state) { Present(state, 120); }

void BM_ReadScreen(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint32_t> pixels(size_t(w) * h);
    for (auto _ : state)
        benchmark::DoNotOptimize(Backend().ReadScreen(0, 0, w, h, pixels.data(), w));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * w * h * 4);
}

void BM_FindMissingCaption(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Backend().FindWindowByCaption("no window has this caption"));
}

BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadScreen)->Args({ 1024, 768 })->Args({ 120, 600 })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMissingCaption)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

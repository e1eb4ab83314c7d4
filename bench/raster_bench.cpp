// raster_bench: the raster calls the engine's frames are made of, in one run.
//
//   Copy32          1920x1080 SRCCOPY between 32 bpp bitmaps, against memcpy of the same
//                   bytes (the target is at least 0.8 of memcpy's speed)
//   MaskAnd         a 50x133 SRCAND from a mono mask onto a 32 bpp image
//   Paint24/Paint32 a 50x133 SRCPAINT from a 24 bpp DIB section / a 32 bpp bitmap
//   Stretch         the 47x52 mask stretched to 50x133 and to 7x7 (SRCAND)
//   SkyStrip24      a 35x200 SRCCOPY from a 24 bpp DIB section onto a 32 bpp image: one of
//                   the funnel's strips at 1920x1080, five of them a frame
// The small ones also run on the generic path, to show what the fast paths buy. Every
// benchmark counts heap allocations inside its timed loop (allocs/iter: 0 expected). At the
// end the run prints the ratios.
#include "platform/gdi.h"
#include "platform/win32.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {
std::size_t g_allocations = 0;
} // namespace

// Counting allocator: the raster calls must allocate nothing in steady state. (GCC cannot
// see that these deletes pair with the mallocs below.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace win32;

// A memory DC with its own bitmap, released at the end.
struct Surface {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;

    Surface(int format, int width, int height) // 1 mono, 24 DIB section, 32 colour
    {
        dc = CreateCompatibleDC(0);
        if (format == 1) {
            bitmap = CreateBitmap(width, height, 1, 1, nullptr);
        } else if (format == 32) {
            bitmap = CreateCompatibleBitmap(0, width, height);
        } else {
            BITMAPINFO info {};
            info.bmiHeader = BITMAPINFOHEADER { 40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0 };
            void* bits = nullptr;
            bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
        }
        old = SelectObject(dc, bitmap);
        // Some content: a pattern, so masks have both values.
        platform::gdi::BitmapInfo bi;
        platform::gdi::GetBitmapInfo(bitmap, &bi);
        for (int y = 0; y < bi.height; ++y)
            for (int i = 0; i < bi.stride; ++i)
                bi.bits[std::size_t(y) * bi.stride + i]
                    = format == 32 && i % 4 == 3 ? 0 : std::uint8_t(i * 37 + y * 11);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

template <typename F> void Measure(benchmark::State& state, F&& call, double bytes = 0)
{
    call(); // first use may grow scratch buffers
    const std::size_t before = g_allocations;
    for (auto _ : state)
        call();
    state.counters["allocs/iter"]
        = benchmark::Counter(double(g_allocations - before) / double(state.iterations()));
    if (bytes > 0)
        state.SetBytesProcessed(std::int64_t(bytes * double(state.iterations())));
}

constexpr int kW = 1920, kH = 1080;

void Copy32_BitBlt(benchmark::State& state)
{
    Surface src(32, kW, kH), dst(32, kW, kH);
    Measure(
        state, [&] { BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCCOPY); }, double(kW) * kH * 4);
}

void Copy32_Memcpy(benchmark::State& state)
{
    std::vector<std::uint32_t> src(std::size_t(kW) * kH, 0x123456), dst(src.size());
    Measure(
        state,
        [&] {
            std::memcpy(dst.data(), src.data(), src.size() * 4);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        },
        double(kW) * kH * 4);
}

// The small blits, on the fast path (range 0) or the generic one (range 1).
void MaskAnd(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Surface canvas(32, 800, 600), mask(1, 50, 133);
    Measure(state, [&] { BitBlt(canvas.dc, 301, 207, 50, 133, mask.dc, 0, 0, SRCAND); });
    platform::gdi::ForceGenericPaths(false);
}

void Paint24(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Surface canvas(32, 800, 600), sprite(24, 50, 133);
    Measure(state, [&] { BitBlt(canvas.dc, 301, 207, 50, 133, sprite.dc, 0, 0, SRCPAINT); });
    platform::gdi::ForceGenericPaths(false);
}

void Paint32(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Surface canvas(32, 800, 600), sprite(32, 50, 133);
    Measure(state, [&] { BitBlt(canvas.dc, 301, 207, 50, 133, sprite.dc, 0, 0, SRCPAINT); });
    platform::gdi::ForceGenericPaths(false);
}

void StretchTo50x133(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Surface canvas(32, 800, 600), mask(1, 47, 52);
    Measure(
        state, [&] { StretchBlt(canvas.dc, 301, 207, 50, 133, mask.dc, 0, 0, 47, 52, SRCAND); });
    platform::gdi::ForceGenericPaths(false);
}

void StretchTo7x7(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Surface canvas(32, 800, 600), mask(1, 47, 52);
    Measure(state, [&] { StretchBlt(canvas.dc, 301, 207, 7, 7, mask.dc, 0, 0, 47, 52, SRCAND); });
    platform::gdi::ForceGenericPaths(false);
}

void SkyStrip24(benchmark::State& state)
{
    platform::gdi::ForceGenericPaths(state.range(0) != 0);
    Surface canvas(32, 1920, 1080), backdrop(24, 1920, 1080);
    Measure(state, [&] { BitBlt(canvas.dc, 901, 207, 35, 200, backdrop.dc, 433, 17, SRCCOPY); });
    platform::gdi::ForceGenericPaths(false);
}

BENCHMARK(Copy32_BitBlt)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy32_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(MaskAnd)->Arg(0)->Arg(1);
BENCHMARK(Paint24)->Arg(0)->Arg(1);
BENCHMARK(Paint32)->Arg(0)->Arg(1);
BENCHMARK(StretchTo50x133)->Arg(0)->Arg(1);
BENCHMARK(StretchTo7x7)->Arg(0)->Arg(1);
BENCHMARK(SkyStrip24)->Arg(0)->Arg(1);

// Prints as usual and keeps each benchmark's time for the ratios.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

void Ratio(const Reporter& r, const char* what, const std::string& a, const std::string& b)
{
    const auto x = r.times.find(a), y = r.times.find(b);
    if (x != r.times.end() && y != r.times.end() && x->second > 0)
        std::printf("%-44s %6.2f\n", what, y->second / x->second);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nspeed ratios (higher is faster)\n");
    Ratio(reporter, "BitBlt SRCCOPY 1920x1080 32bpp / memcpy", "Copy32_BitBlt", "Copy32_Memcpy");
    for (const char* name :
        { "MaskAnd", "Paint24", "Paint32", "StretchTo50x133", "StretchTo7x7", "SkyStrip24" })
        Ratio(reporter, (std::string(name) + " fast path / generic path").c_str(),
            std::string(name) + "/0", std::string(name) + "/1");
    benchmark::Shutdown();
    return 0;
}

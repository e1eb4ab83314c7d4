// engine_bench.cpp: frames per second of a headless run, per phase, against a memcpy bound.
//
// One iteration is a whole run of one tornado at speed 9 (FrameWait 0 ms: one pump a frame)
// on a full-screen canvas: the clouds, the forming phase, the lift and the fall. For each
// phase the benchmark reports frames per second, the time of a frame, the bytes a frame
// touches and the time those bytes take at the machine's memcpy speed (from memory, and from
// cache: a frame's few hundred kilobytes mostly stay in cache), and the ratio of the two. The bytes
// come from a traced run with the same seed: for every blit, its destination area (clipped to the
// destination) times 4 bytes read from the source, 4 written and 4 more read when the operation
// combines with the destination. The presents of Refresh are not counted (they copy what the frame
// changed once more).
#include "platform/trace.h"
#include "trace_session.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using engine::Stage;

struct Phase {
    const char* name;
    Stage begin, end;
};
constexpr Phase kPhases[] = {
    { "clouds", Stage::Clouds, Stage::AngleTable },
    { "forming", Stage::Forming, Stage::Tear },
    { "lift", Stage::Lift, Stage::Fling },
    { "fall", Stage::Fall, Stage::Landing },
};

tracetool::SessionOptions FullScreen(int width, int height)
{
    tracetool::SessionOptions options;
    options.width = options.screenWidth = width;
    options.height = options.screenHeight = height;
    options.speed = "9";
    options.seed = 3;
    return options;
}

// Bytes the blits of each phase touch, from one traced run.
struct Footprint {
    double bytes[std::size(kPhases)] = {};
};

std::int64_t Field(const std::vector<std::string>& f, std::size_t i)
{
    return i < f.size() ? std::strtoll(f[i].c_str(), nullptr, 0) : 0;
}

Footprint MeasureFootprint(int width, int height)
{
    tracetool::Session session(FullScreen(width, height));
    std::map<std::int64_t, std::pair<int, int>> sizes; // DC -> bitmap size
    sizes[session.Canvas().hdc()] = { width, height };
    Footprint footprint;
    int phase = -1;
    engine::RunHooks hooks;
    hooks.stage = [&](const engine::Run& run, Stage stage) {
        sizes[run.WorkSurface()] = { 120, height };
        sizes[run.UnderSurface()] = { 120, height };
        sizes[run.Backdrop()] = { width, height };
        for (int i = 0; i < int(std::size(kPhases)); ++i) {
            if (stage == kPhases[i].begin)
                phase = i;
            else if (stage == kPhases[i].end && phase == i)
                phase = -1;
        }
        if (stage == Stage::Pause)
            session.CloseAtNextPump();
    };
    platform::trace::SetSink([&](std::string_view line) {
        if (phase < 0)
            return;
        std::vector<std::string> f;
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t end = line.find(' ', start);
            end = end == std::string_view::npos ? line.size() : end;
            f.emplace_back(line.substr(start, end - start));
            start = end + 1;
        }
        const bool bit = f[0] == "BitBlt", stretch = f[0] == "StretchBlt";
        if (!bit && !stretch)
            return;
        const auto size = sizes.find(Field(f, 1));
        const int dw = size == sizes.end() ? 0 : size->second.first;
        const int dh = size == sizes.end() ? 0 : size->second.second;
        const std::int64_t x = Field(f, 2), y = Field(f, 3), w = Field(f, 4), h = Field(f, 5);
        const std::int64_t cw = std::max<std::int64_t>(
            0, std::min<std::int64_t>(x + w, dw) - std::max<std::int64_t>(x, 0));
        const std::int64_t ch = std::max<std::int64_t>(
            0, std::min<std::int64_t>(y + h, dh) - std::max<std::int64_t>(y, 0));
        const std::int64_t rop = Field(f, bit ? 9 : 11);
        const bool combines = rop != 0x00CC0020 && rop != 0x00000042;
        const bool reads = rop != 0x00000042;
        footprint.bytes[phase]
            += double(cw * ch) * (4.0 + (reads ? 4.0 : 0.0) + (combines ? 4.0 : 0.0));
    });
    session.Run(hooks);
    platform::trace::SetSink({});
    return footprint;
}

// Bytes a second that memcpy moves (read plus write), the best of several copies of `size`
// bytes: 64 MB for memory speed, 256 KB (about what a frame touches) for cache speed.
double MemcpyBytesPerSecond(std::size_t size)
{
    std::vector<char> a(size, 1), b(size, 2);
    const int copies = int(std::max<std::size_t>(1, (256u << 20) / size));
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < copies; ++i) {
            std::memcpy(b.data(), a.data(), size);
            benchmark::DoNotOptimize(b.data());
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::max(best, 2.0 * double(size) * copies / s);
    }
    return best;
}

void BM_EngineRun(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const Footprint footprint = MeasureFootprint(width, height);
    double seconds[std::size(kPhases)] = {};
    double frames[std::size(kPhases)] = {};
    for (auto _ : state) {
        tracetool::Session session(FullScreen(width, height));
        Clock::time_point began[std::size(kPhases)];
        std::uint64_t pumps[std::size(kPhases)] = {};
        engine::RunHooks hooks;
        hooks.stage = [&](const engine::Run&, Stage stage) {
            for (std::size_t i = 0; i < std::size(kPhases); ++i) {
                if (stage == kPhases[i].begin) {
                    began[i] = Clock::now();
                    pumps[i] = session.Pumps();
                } else if (stage == kPhases[i].end) {
                    seconds[i] += std::chrono::duration<double>(Clock::now() - began[i]).count();
                    frames[i] += double(session.Pumps() - pumps[i]); // one pump a frame
                }
            }
            if (stage == Stage::Pause)
                session.CloseAtNextPump();
        };
        session.Run(hooks);
    }
    static const double rate = MemcpyBytesPerSecond(64u << 20);
    static const double cachedRate = MemcpyBytesPerSecond(256u << 10);
    for (std::size_t i = 0; i < std::size(kPhases); ++i) {
        const std::string name = kPhases[i].name;
        const double frameSeconds = seconds[i] / frames[i];
        const double bytesPerFrame = footprint.bytes[i] / (frames[i] / double(state.iterations()));
        const double boundSeconds = bytesPerFrame / rate;
        state.counters[name + "_fps"] = 1.0 / frameSeconds;
        state.counters[name + "_us"] = frameSeconds * 1e6;
        state.counters[name + "_KB"] = bytesPerFrame / 1024.0;
        state.counters[name + "_bound_us"] = boundSeconds * 1e6;
        state.counters[name + "_ratio"] = frameSeconds / boundSeconds;
        state.counters[name + "_ratio_cached"] = frameSeconds / (bytesPerFrame / cachedRate);
    }
    state.counters["memcpy_GBps"] = rate / 1e9;
    state.counters["memcpy_cached_GBps"] = cachedRate / 1e9;
}

BENCHMARK(BM_EngineRun)
    ->Args({ 1920, 1080 })
    ->Args({ 1024, 768 })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

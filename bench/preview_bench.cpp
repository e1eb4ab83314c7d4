// preview_bench: what a preview costs against the full-screen saver, in one run.
//
//   BM_PreviewAgainstFullScreenCpu   a real `vortel /p` in a 152x116 host window (made by this
//                                    process, so another program's to vortel) and a real
//                                    `vortel /s`, one after the other, both at draw speed 1
//                                    for 10 s each: the CPU time each used as a share of one
//                                    core (counters preview_cpu_share, fullscreen_cpu_share)
//                                    and preview / full screen (counter ratio; target: <= 1)
//
// Needs an X display (DISPLAY); run by hand, never by CI: build/bench/preview_bench.
#include "bench_support.h"
#include "platform/backend.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using bench::ConfigWithSpeed;
using bench::StartVortel;

constexpr auto RunTime = std::chrono::seconds(10);

bool Ready()
{
    static const bool ready = platform::UseX11Backend();
    return ready;
}

// Lets the process run for RunTime, ends it with `end`, and gives its CPU share of the
// wall time; -1 when it did not end cleanly.
double CpuShare(pid_t pid, const std::function<void()>& end)
{
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(RunTime);
    end();
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu / wall : -1;
}

void BM_PreviewAgainstFullScreenCpu(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    platform::DisplayBackend& backend = platform::Backend();
    const std::string home = ConfigWithSpeed(1);
    double preview = 0, fullScreen = 0;
    for (auto _ : state) {
        platform::WindowDesc desc;
        desc.x = 100;
        desc.y = 100;
        desc.width = 152;
        desc.height = 116;
        desc.caption = "Preview Host";
        desc.overrideRedirect = true;
        const win32::HWND host = backend.CreateWindow(desc);
        backend.ShowWindow(host, true);
        backend.Flush();
        const pid_t viewer = StartVortel(home, ("/p " + std::to_string(host)).c_str());
        // The host goes, as a control panel closes: that ends the preview.
        preview = CpuShare(viewer, [&] {
            backend.DestroyWindow(host);
            backend.Flush();
        });
        const pid_t saver = StartVortel(home, "/s");
        fullScreen = CpuShare(saver, [&] { kill(saver, SIGTERM); });
    }
    state.counters["preview_cpu_share"] = preview;
    state.counters["fullscreen_cpu_share"] = fullScreen;
    state.counters["ratio"] = fullScreen > 0 ? preview / fullScreen : 0;
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_PreviewAgainstFullScreenCpu)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

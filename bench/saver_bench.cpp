// saver_bench.cpp: what the full-screen saver costs on the X server named by DISPLAY.
// Run by hand under Xvfb at the size to measure, e.g. `Xvfb -screen 0 1920x1080x24`.
//   BM_RefreshSmallDamage  a sprite-sized change (47 x 52), then the form's Refresh
//   BM_RefreshFullScreen   the whole persistent image changed, then Refresh
//   BM_SaverFrame          one frame as the saver makes it: a sprite-sized change, Refresh,
//                          then one DoEvents (read the CPU column: the pump's idle wait of
//                          up to 1 ms sleeps, so the real time includes it)
//   BM_PacedRunCpu         a real `vortel /s` at draw speed 1 for 10 s: the CPU time it used
//                          as a share of one core (counter cpu_share)
//   BM_ExecToFirstFrame    exec of `vortel /s` until its window is mapped showing the picture
#include "bench_support.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using bench::ConfigWithSpeed;
using bench::StartVortel;

bool Ready()
{
    static const bool ready = platform::UseX11Backend();
    return ready;
}

// A screen-sized window like the saver's, without the animation.
class BenchForm : public toolkit::Form {
public:
    BenchForm()
        : Form("BenchForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetShowInTaskbar(false);
        SetScaleMode(toolkit::ScaleMode::Pixels);
        SetOverrideRedirect(true);
    }
};

void Refresh(benchmark::State& state, bool fullScreen)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    const auto form = std::make_shared<BenchForm>();
    form->Move(0, 0, toolkit::Screen::Width(), toolkit::Screen::Height());
    form->LoadForm();
    form->Show();
    toolkit::DoEvents();
    const int w = form->ScaleWidth();
    const int h = form->ScaleHeight();
    int frame = 0;
    platform::Event event;
    for (auto _ : state) {
        ++frame;
        const win32::DWORD rop = (frame & 1) ? win32::BLACKNESS : win32::DSNA;
        if (fullScreen)
            win32::BitBlt(form->hdc(), 0, 0, w, h, 0, 0, 0, win32::BLACKNESS);
        else
            win32::BitBlt(form->hdc(), (frame * 53) % (w - 47), (frame * 31) % (h - 52), 47, 52,
                form->hdc(), 0, 0, rop);
        form->Refresh();
        // What the server answered (the end of the put), without the pump's idle wait.
        while (platform::Backend().NextEvent(&event, 0)) { }
    }
    state.counters["width"] = w;
    state.counters["height"] = h;
    state.SetItemsProcessed(state.iterations());
    toolkit::Unload(*form);
}

void BM_RefreshSmallDamage(benchmark::State& state) { Refresh(state, false); }

void BM_SaverFrame(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    const auto form = std::make_shared<BenchForm>();
    form->Move(0, 0, toolkit::Screen::Width(), toolkit::Screen::Height());
    form->LoadForm();
    form->Show();
    toolkit::DoEvents();
    const int w = form->ScaleWidth();
    const int h = form->ScaleHeight();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        win32::BitBlt(form->hdc(), (frame * 53) % (w - 47), (frame * 31) % (h - 52), 47, 52,
            form->hdc(), 0, 0, (frame & 1) ? win32::BLACKNESS : win32::DSNA);
        form->Refresh();
        toolkit::DoEvents();
    }
    state.SetItemsProcessed(state.iterations());
    toolkit::Unload(*form);
}
void BM_RefreshFullScreen(benchmark::State& state) { Refresh(state, true); }

bool SaverShown()
{
    const win32::HWND saver = win32::FindWindowA(nullptr, names::kSaverCaption);
    return saver && platform::Backend().IsVisible(saver);
}

void BM_PacedRunCpu(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string home = ConfigWithSpeed(1);
    double share = 0;
    for (auto _ : state) {
        const pid_t pid = StartVortel(home, "/s");
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        kill(pid, SIGTERM);
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        share = cpu / wall;
        state.counters["cpu_s"] = cpu;
        state.counters["clean_exit"] = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    state.counters["cpu_share"] = share;
    std::filesystem::remove_all(home);
}

void BM_ExecToFirstFrame(benchmark::State& state)
{
    if (!Ready()) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string home = ConfigWithSpeed(9);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = StartVortel(home, "/s");
        while (!SaverShown())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        // The next start must not find this one's window.
        while (win32::FindWindowA(nullptr, names::kSaverCaption))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove_all(home);
}

BENCHMARK(BM_RefreshSmallDamage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaverFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacedRunCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExecToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

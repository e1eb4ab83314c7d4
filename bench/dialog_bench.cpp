// dialog_bench.cpp: what the configuration dialog's live preview costs, against the
// full-screen saver, on the X server named by DISPLAY (run by hand under Xvfb).
//   BM_DialogAgainstSaverCpu  one run: a real `vortel /c` at draw speed 1, then a real
//                             `vortel /s` at the same speed; for each, the CPU time used
//                             from 3 s to 13 s after the start (after the set-up and the
//                             clouds) as a share of one core; counters dialog_share,
//                             saver_share and their ratio (the target is at most 1.5).
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using bench::ConfigWithSpeed;
using bench::StartVortel;

// CPU seconds a running process has used, from /proc/PID/schedstat (nanoseconds, so short
// runs at low load are measured finely; -1 when unreadable).
double CpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    if (!(file >> ns))
        return -1;
    return ns / 1e9;
}

// The share of one core that `vortel <argument>` uses in its steady run.
double SteadyShare(const std::string& home, const char* argument)
{
    const pid_t pid = StartVortel(home, argument);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto start = std::chrono::steady_clock::now();
    const double before = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double after = CpuSeconds(pid);
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return before < 0 || after < 0 ? -1 : (after - before) / wall;
}

void BM_DialogAgainstSaverCpu(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string home = ConfigWithSpeed(1);
    double dialog = 0, saver = 0;
    for (auto _ : state) {
        dialog = SteadyShare(home, "/c");
        saver = SteadyShare(home, "/s");
    }
    state.counters["dialog_share"] = dialog;
    state.counters["saver_share"] = saver;
    state.counters["ratio"] = saver > 0 ? dialog / saver : 0;
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_DialogAgainstSaverCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();

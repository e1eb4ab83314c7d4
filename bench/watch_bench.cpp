// watch_bench.cpp: what the idle watcher costs while it waits, on the X server named by
// DISPLAY (run by hand under Xvfb; no other watcher may run there).
//   BM_WatcherIdleCpu  one run: a real `vortel --watch` with the server's saver switched off
//                      (so it only waits); the CPU time it used from 1 s to 61 s after the
//                      start, as a share of one core (counter cpu_share; the target is 0.0%,
//                      printed as cpu_percent), and its wake-ups in that time (counter
//                      wakeups: voluntary context switches, 0 for a wait that never polls).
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

// CPU nanoseconds a running process has used (/proc/PID/schedstat); -1 when unreadable.
double CpuNs(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    return file >> ns ? ns : -1;
}

// Its voluntary context switches so far (each sleep that ended is one); -1 when unreadable.
long Wakeups(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

void BM_WatcherIdleCpu(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    // The server's saver never turns on: the watcher has nothing to do but wait.
    if (std::system("xset s off") != 0) {
        state.SkipWithError("xset (x11-xserver-utils) is needed to switch the server's saver off");
        return;
    }
    const std::string home = bench::ConfigWithSpeed(9);
    double share = -1;
    long wakeups = -1;
    for (auto _ : state) {
        const pid_t pid = bench::StartVortel(home, "--watch");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto start = std::chrono::steady_clock::now();
        const double before = CpuNs(pid);
        const long wakeupsBefore = Wakeups(pid);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const double after = CpuNs(pid);
        const long wakeupsAfter = Wakeups(pid);
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (before >= 0 && after >= 0)
            share = (after - before) / 1e9 / wall;
        if (wakeupsBefore >= 0 && wakeupsAfter >= 0)
            wakeups = wakeupsAfter - wakeupsBefore;
    }
    state.counters["cpu_share"] = share;
    state.counters["cpu_percent"] = share * 100;
    state.counters["wakeups"] = double(wakeups);
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_WatcherIdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();

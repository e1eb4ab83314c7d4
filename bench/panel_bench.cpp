// panel_bench.cpp: what an idle `vortel-panel` costs, on the X server named by DISPLAY (run
// by hand under Xvfb; no other panel may run there).
//   BM_PanelIdle  one run: a real panel left alone; from 3 s after its start, for 10 s with
//                 its preview process stopped (SIGSTOP), the panel's own wake-ups a second
//                 (counter wakeups_per_s: voluntary and involuntary context switches; the
//                 target is a few a second) and its CPU time as a share of one core
//                 (counter cpu_percent).
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double CpuNs(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    return file >> ns ? ns : -1;
}

// Voluntary plus involuntary context switches so far; -1 when unreadable.
long Switches(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    long total = -1;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0
            || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total = std::max(total, 0L) + std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// The children of a process (its preview, the dialogs it started).
std::vector<pid_t> Children(pid_t pid)
{
    std::ifstream file(
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; file >> child;)
        children.push_back(child);
    return children;
}

void BM_PanelIdle(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string home = bench::ConfigWithSpeed(9);
    double perSecond = -1, share = -1;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            execl(VORTEL_PANEL_EXE, VORTEL_PANEL_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::vector<pid_t> children = Children(pid);
        for (pid_t child : children)
            kill(child, SIGSTOP);
        const auto start = std::chrono::steady_clock::now();
        const long before = Switches(pid);
        const double cpuBefore = CpuNs(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const long after = Switches(pid);
        const double cpuAfter = CpuNs(pid);
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (pid_t child : children)
            kill(child, SIGCONT);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (before >= 0 && after >= 0)
            perSecond = double(after - before) / wall;
        if (cpuBefore >= 0 && cpuAfter >= 0)
            share = (cpuAfter - cpuBefore) / 1e9 / wall;
    }
    state.counters["wakeups_per_s"] = perSecond;
    state.counters["cpu_percent"] = share * 100;
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_PanelIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();

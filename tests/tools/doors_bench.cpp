// doors_bench.cpp (built as bench/doors_bench): how quickly `vortel /s` comes up among many
// windows of other clients, and how quickly it answers a key, on the X server named by
// DISPLAY, with the machine idle or under busy loops (each a process spinning on a core).
// Run by hand under Xvfb, e.g. `Xvfb -screen 0 1024x768x24`.
//   BM_StartAmongWindows/N  N unmapped windows of another client with captions of their
//                           own; exec of `vortel /s` until it holds the keyboard
//                           (start_ms), and the longest wait another client had for a
//                           reply meanwhile (stall_ms)
//   BM_KeyToExit/B          no password: a key, until the process has ended (B busy loops)
//   BM_KeyToPrompt/B        a password set: a key, until the prompt shows
//   BM_TypedAtOnce/B        a password set: the waking key, then the password and Enter at
//                           10 ms a key; counter accepted (the saver ended) of the runs
#include "bench_support.h"
#include "platform/names.h"
#include "platform/password_store.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

Display* Open()
{
    XSetErrorHandler(IgnoreErrors);
    return XOpenDisplay(nullptr);
}

// Processes that each keep a core busy until they are let go.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            m_pids.push_back(pid);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : m_pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// Someone else holds the keyboard (the saver, once it is up).
bool KeyboardTaken(Display* d)
{
    const int got
        = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (got == GrabSuccess)
        XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return got == AlreadyGrabbed;
}

bool Ended(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void End(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A settings folder with the password "tornado7" (or none).
std::string Settings(bool password)
{
    const std::string home = vortel_test::NewSettingsFolder("vortel-bench");
    std::string lines;
    if (password) {
        platform::Secret secret;
        for (char c : std::string("tornado7"))
            secret.Append(c);
        lines = "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
            + platform::password::HashPassword(secret).value_or("") + "\"";
    }
    vortel_test::WriteStore(home, vortel_test::StoreText("1", lines));
    return home;
}

// A window with this caption on top of the root's children.
bool TopIs(Display* d, const char* caption)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
        for (unsigned i = count; i-- > 0 && !found;) {
            XWindowAttributes a {};
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
                continue;
            char* name = nullptr;
            found = XFetchName(d, children[i], &name) && name && std::string(name) == caption;
            if (name)
                XFree(name);
            break;
        }
        XFree(children);
    }
    return found;
}

void Key(Display* d, KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
}

// Starts the saver and waits until it is up (it holds the keyboard) and has drawn a while.
pid_t StartSaver(Display* d, const std::string& home)
{
    const pid_t pid = bench::StartVortel(home, "/s");
    const auto start = Clock::now();
    while (!KeyboardTaken(d) && MsSince(start) < 30000)
        SleepMs(5);
    SleepMs(500);
    return pid;
}

void BM_StartAmongWindows(benchmark::State& state)
{
    Display* d = Open();
    Display* other = Open();
    if (!d || !other) {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<Window> windows;
    for (long i = 0; i < state.range(0); ++i) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XStoreName(d, w, ("window " + std::to_string(i)).c_str());
        windows.push_back(w);
    }
    XSync(d, False);
    const std::string home = Settings(false);
    double startMs = 0, stallMs = 0;
    for (auto _ : state) {
        std::atomic<bool> done { false };
        double longest = 0;
        std::thread prober([&] {
            while (!done) {
                const auto asked = Clock::now();
                XSync(other, False);
                longest = std::max(longest, MsSince(asked));
                SleepMs(1);
            }
        });
        const auto start = Clock::now();
        const pid_t pid = bench::StartVortel(home, "/s");
        while (!KeyboardTaken(d) && MsSince(start) < 120000)
            SleepMs(2);
        const double took = MsSince(start);
        done = true;
        prober.join();
        state.SetIterationTime(took / 1000);
        startMs += took;
        stallMs = std::max(stallMs, longest);
        End(pid);
    }
    state.counters["start_ms"] = startMs / double(state.iterations());
    state.counters["stall_ms"] = stallMs;
    for (Window w : windows)
        XDestroyWindow(d, w);
    XCloseDisplay(other);
    XCloseDisplay(d);
}
BENCHMARK(BM_StartAmongWindows)->Arg(0)->Arg(20000)->Iterations(3)->UseManualTime();

// Key to exit (no password) or key to prompt (a password), under `state.range(0)` busy loops.
void KeyTo(benchmark::State& state, bool password)
{
    Display* d = Open();
    if (!d) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string home = Settings(password);
    BusyLoops busy(int(state.range(0)));
    double total = 0, worst = 0;
    for (auto _ : state) {
        const pid_t pid = StartSaver(d, home);
        const auto start = Clock::now();
        Key(d, XK_space);
        while (MsSince(start) < 30000
            && !(password ? TopIs(d, names::kPasswordPromptCaption) : Ended(pid)))
            SleepMs(1);
        const double took = MsSince(start);
        state.SetIterationTime(took / 1000);
        total += took;
        worst = std::max(worst, took);
        End(pid);
    }
    state.counters["mean_ms"] = total / double(state.iterations());
    state.counters["worst_ms"] = worst;
    XCloseDisplay(d);
}

void BM_KeyToExit(benchmark::State& state) { KeyTo(state, false); }
void BM_KeyToPrompt(benchmark::State& state) { KeyTo(state, true); }
BENCHMARK(BM_KeyToExit)->Arg(0)->Arg(30)->Iterations(8)->UseManualTime();
BENCHMARK(BM_KeyToPrompt)->Arg(0)->Arg(30)->Iterations(8)->UseManualTime();

void BM_TypedAtOnce(benchmark::State& state)
{
    Display* d = Open();
    if (!d) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string home = Settings(true);
    BusyLoops busy(int(state.range(0)));
    int accepted = 0;
    for (auto _ : state) {
        const pid_t pid = StartSaver(d, home);
        const auto start = Clock::now();
        Key(d, XK_space); // wakes it
        for (char c : std::string("tornado7")) {
            SleepMs(10);
            Key(d, KeySym(c));
        }
        SleepMs(10);
        Key(d, XK_Return);
        bool ended = false;
        while (!ended && MsSince(start) < 10000) {
            ended = Ended(pid);
            SleepMs(5);
        }
        state.SetIterationTime(MsSince(start) / 1000);
        accepted += ended ? 1 : 0;
        if (!ended)
            End(pid);
    }
    state.counters["accepted"] = accepted;
    state.counters["runs"] = double(state.iterations());
    XCloseDisplay(d);
}
BENCHMARK(BM_TypedAtOnce)->Arg(0)->Arg(30)->Iterations(8)->UseManualTime();

} // namespace

BENCHMARK_MAIN();

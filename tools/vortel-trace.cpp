// vortel-trace: runs the animation on a headless canvas and prints every call the engine
// makes, one a line, so a run can be read, diffed and checked.
//
// The canvas is a borderless form of the toolkit with pixel scale on the headless backend.
// The clock is virtual (the start tick plus one millisecond per pump), so a trace does not
// depend on the machine. The run ends when the canvas window is destroyed: in the first pump
// of the N-th pause between tornadoes, or in the K-th pump, or at an ending signal (the
// private settings folder is removed before the signal ends the process). A run that leaves
// a DC or a bitmap alive fails with status 1; options that cannot be carried out (a canvas
// too large to make) fail with status 2.
#include "platform/gdi.h"
#include "platform/trace.h"
#include "toolkit/screen.h"
#include "trace_options.h"
#include "trace_picture.h"
#include "trace_session.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

void PrintLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void PrintCanvasLine(toolkit::Form& canvas)
{
    std::printf("canvas hwnd=0x%08X hdc=0x%08X scale=%dx%d size=%.9gx%.9g screen=%.9gx%.9g "
                "tpp=%.9gx%.9g\n",
        canvas.hwnd(), canvas.hdc(), canvas.ScaleWidth(), canvas.ScaleHeight(),
        double(canvas.Width()), double(canvas.Height()), double(toolkit::Screen::Width()),
        double(toolkit::Screen::Height()), double(toolkit::Screen::TwipsPerPixelX()),
        double(toolkit::Screen::TwipsPerPixelY()));
}

// An ending signal closes the canvas at the next pump; the run then ends as any run does
// and the private settings folder goes with the session, before the signal ends us.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int signal) { g_signal = signal; }

void CatchEndingSignals()
{
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP }) {
        struct sigaction previous { };
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue; // ignored by the starter: stays so
        sigaction(signal, &action, nullptr);
    }
}

int Trace(const tracetool::Options& options)
{
    std::string error;
    tracetool::SessionOptions plan;
    plan.width = options.width;
    plan.height = options.height;
    plan.screenWidth = options.screenWidth;
    plan.screenHeight = options.screenHeight;
    plan.speed = options.speed;
    plan.seed = options.seed;
    plan.tickStart = options.tickStart;
    tracetool::Session session(plan);
    if (!session.Ok()) {
        std::fprintf(stderr, "vortel-trace: cannot make a temporary settings folder\n");
        return 1;
    }
    if (!session.Canvas().IsLoaded()) {
        std::fprintf(stderr, "vortel-trace: cannot make a canvas of %d x %d pixels\n",
            options.width, options.height);
        return 2;
    }
    if (!options.desktop.empty()
        && !tracetool::LoadDesktop(options.desktop, session.Backend(), &error)) {
        std::fprintf(stderr, "vortel-trace: %s\n", error.c_str());
        return 1;
    }

    // The picture is kept just before the close: the window's image goes with it.
    tracetool::Picture picture;
    if (!options.out.empty())
        session.beforeClose = [&] { picture.Take(session.Canvas().Image()); };
    if (options.closeAtPump != 0)
        session.CloseAtPump(options.closeAtPump);
    bool closing = false;
    session.onPump = [&](std::uint64_t) {
        if (g_signal != 0 && !closing && !session.Closed()) {
            closing = true;
            session.CloseAtNextPump();
        }
    };
    int pauses = 0;
    engine::RunHooks hooks;
    hooks.stage = [&](const engine::Run&, engine::Stage stage) {
        if (stage == engine::Stage::Pause && ++pauses == options.tornadoes
            && options.closeAtPump == 0)
            session.CloseAtNextPump(); // the pause's first pump
    };

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    if (!options.quiet) {
        PrintCanvasLine(session.Canvas());
        platform::trace::SetSink(PrintLine);
    }
    session.Run(hooks);
    platform::trace::SetSink({});
    std::fflush(stdout);

    if (g_signal == 0 && !options.out.empty() && !picture.Write(options.out, &error)) {
        std::fprintf(stderr, "vortel-trace: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tracetool::Options options;
    std::string error;
    if (!tracetool::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "vortel-trace: %s\n%s", error.c_str(), tracetool::Usage());
        return 2;
    }
    if (options.help) {
        std::fputs(tracetool::Usage(), stdout);
        std::fputs(tracetool::OptionHelp(), stdout);
        return 0;
    }
    CatchEndingSignals();
    int status = Trace(options);
    if (g_signal != 0) {
        // Everything of ours is gone: the signal ends the process as it would have.
        std::signal(g_signal, SIG_DFL);
        std::raise(g_signal);
    }
    // A run releases every DC and bitmap it made (the canvas's went with the session).
    if (status == 0 && (platform::gdi::LiveDCs() != 0 || platform::gdi::LiveBitmaps() != 0)) {
        std::fprintf(stderr, "vortel-trace: the run left %d DCs and %d bitmaps alive\n",
            platform::gdi::LiveDCs(), platform::gdi::LiveBitmaps());
        status = 1;
    }
    return status;
}

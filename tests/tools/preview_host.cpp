// preview_host: a host window of "another program" for the preview tests and benchmark,
// as a control panel or a screen-saver daemon would make one, with the program it runs in
// it.
//
//   preview_host [OPTION...] -- COMMAND [ARG...]
//     --size WxH          the host's size in pixels (default 152x116); "screen": the screen
//     --at X,Y            its position (default 100,100)
//     --unmapped          made unmapped; the command "map" maps it
//     --map-on-reparent   made unmapped, then mapped and blanked (black over everything in
//                         it) the moment a window is put in it, as a daemon shows its
//                         window once the saver runs
//     --screenshot RRGGBB a screen-sized pixmap of this colour in _SCREENSAVER_SCREENSHOT
// In the arguments of COMMAND, %d becomes the host's id in decimal and %x in 0x-hex; the
// command also gets XSCREENSAVER_WINDOW with the id in hex, as daemons set it.
//
// Prints "host 0x..." once the window exists and the command has started, then reads
// commands, one a line, and answers each with "ok":
//   resize W H    resizes the host
//   map           maps it
//   destroy       destroys it
// When the command has ended: "ended STATUS MS", STATUS its exit status (128 + the signal
// when a signal ended it) and MS the milliseconds since "destroy" (-1 without one). Ends
// when stdin closes, killing the command if it still runs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int width = 152, height = 116, x = 100, y = 100;
    bool screen = false;
    bool unmapped = false;
    bool mapOnReparent = false;
    long screenshot = -1;
    std::vector<std::string> command;
};

bool Parse(int argc, char** argv, Options* options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--unmapped") {
            options->unmapped = true;
        } else if (arg == "--map-on-reparent") {
            options->unmapped = options->mapOnReparent = true;
        } else if (arg == "--size" && value) {
            if (std::string(value) == "screen")
                options->screen = true;
            else if (std::sscanf(value, "%dx%d", &options->width, &options->height) != 2)
                return false;
            ++i;
        } else if (arg == "--at" && value) {
            if (std::sscanf(value, "%d,%d", &options->x, &options->y) != 2)
                return false;
            ++i;
        } else if (arg == "--screenshot" && value) {
            options->screenshot = std::strtol(value, nullptr, 16);
            ++i;
        } else {
            return false;
        }
    }
    for (; i < argc; ++i)
        options->command.push_back(argv[i]);
    return !options->command.empty() && options->width > 0 && options->height > 0;
}

std::string Substitute(std::string text, Window window)
{
    char decimal[32], hex[32];
    std::snprintf(decimal, sizeof decimal, "%lu", static_cast<unsigned long>(window));
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(window));
    for (size_t at; (at = text.find("%d")) != std::string::npos;)
        text.replace(at, 2, decimal);
    for (size_t at; (at = text.find("%x")) != std::string::npos;)
        text.replace(at, 2, hex);
    return text;
}

void PutScreenshot(Display* d, Window window, long colour)
{
    const int screen = DefaultScreen(d);
    const Pixmap pixmap = XCreatePixmap(d, window, unsigned(DisplayWidth(d, screen)),
        unsigned(DisplayHeight(d, screen)), unsigned(DefaultDepth(d, screen)));
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetForeground(d, gc, static_cast<unsigned long>(colour));
    XFillRectangle(
        d, pixmap, gc, 0, 0, unsigned(DisplayWidth(d, screen)), unsigned(DisplayHeight(d, screen)));
    XFreeGC(d, gc);
    long id = long(pixmap);
    XChangeProperty(d, window, XInternAtom(d, "_SCREENSAVER_SCREENSHOT", False), XA_PIXMAP, 32,
        PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, &options)) {
        std::fprintf(stderr,
            "usage: preview_host [--size WxH|screen] [--at X,Y] [--unmapped | --map-on-reparent] "
            "[--screenshot RRGGBB] -- COMMAND [ARG...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "preview_host: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    if (options.screen) {
        options.x = options.y = 0;
        options.width = DisplayWidth(d, screen);
        options.height = DisplayHeight(d, screen);
    }
    XSetWindowAttributes a {};
    a.override_redirect = True;
    a.background_pixel = 0x000000;
    const Window host = XCreateWindow(d, DefaultRootWindow(d), options.x, options.y,
        unsigned(options.width), unsigned(options.height), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XStoreName(d, host, "Preview Host");
    if (options.screenshot >= 0)
        PutScreenshot(d, host, options.screenshot);
    if (!options.unmapped)
        XMapRaised(d, host);
    if (options.mapOnReparent)
        XSelectInput(d, host, SubstructureNotifyMask);
    XSync(d, False);

    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(host));
    const pid_t child = fork();
    if (child == 0) {
        setenv("XSCREENSAVER_WINDOW", hex, 1);
        std::vector<std::string> words;
        for (const std::string& word : options.command)
            words.push_back(Substitute(word, host));
        std::vector<char*> args;
        for (std::string& word : words)
            args.push_back(word.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    std::printf("host %s\n", hex);
    std::fflush(stdout);

    std::optional<Clock::time_point> destroyedAt;
    bool running = child > 0;
    std::string line;
    for (bool input = true; input || running;) {
        if (running) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                running = false;
                const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                const long ms = destroyedAt
                    ? long(std::chrono::duration_cast<std::chrono::milliseconds>(
                        Clock::now() - *destroyedAt)
                               .count())
                    : -1;
                std::printf("ended %d %ld\n", code, ms);
                std::fflush(stdout);
            }
        }
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ReparentNotify && event.xreparent.parent == host) {
                XMapRaised(d, host);
                XGCValues values {};
                values.foreground = 0;
                values.subwindow_mode = IncludeInferiors;
                const GC gc = XCreateGC(d, host, GCForeground | GCSubwindowMode, &values);
                XFillRectangle(
                    d, host, gc, 0, 0, unsigned(options.width), unsigned(options.height));
                XFreeGC(d, gc);
                XFlush(d);
            }
        }
        if (!input) {
            usleep(5000);
            continue;
        }
        pollfd fds[2] = { { 0, POLLIN, 0 }, { ConnectionNumber(d), POLLIN, 0 } };
        if (poll(fds, 2, 5) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[256];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) {
            input = false;
            if (running)
                kill(child, SIGKILL);
            continue;
        }
        line.append(buffer, size_t(n));
        for (size_t end; (end = line.find('\n')) != std::string::npos;) {
            const std::string command = line.substr(0, end);
            line.erase(0, end + 1);
            int w = 0, h = 0;
            if (std::sscanf(command.c_str(), "resize %d %d", &w, &h) == 2 && w > 0 && h > 0) {
                XResizeWindow(d, host, unsigned(w), unsigned(h));
            } else if (command == "map") {
                XMapRaised(d, host);
            } else if (command == "destroy") {
                XDestroyWindow(d, host);
                destroyedAt = Clock::now();
            }
            XSync(d, False);
            std::printf("ok\n");
            std::fflush(stdout);
        }
    }
    XCloseDisplay(d);
    return 0;
}

// backend_select.cpp: which display backend the program runs on.
#include "platform/backend.h"
#include "platform/wayland.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {
namespace {

bool UseWayland(bool quiet)
{
    std::string why;
    std::unique_ptr<WaylandBackend> backend = WaylandBackend::Open(&why);
    if (!backend) {
        if (!quiet)
            std::fprintf(stderr, "vortel: cannot use the Wayland backend: %s\n", why.c_str());
        return false;
    }
    SetBackend(std::move(backend));
    return true;
}

// A value from the environment, fit to be printed in one line.
std::string Printable(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, 40))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return text.size() > 40 ? out + "..." : out;
}

} // namespace

const char* BuiltBackends() { return "x11 wayland"; }

bool UseDisplayBackend()
{
    const char* choice = std::getenv("VORTEL_BACKEND");
    if (choice && *choice) {
        const std::string_view name(choice);
        if (name == "x11")
            return UseX11Backend();
        if (name == "wayland")
            return UseWayland(false);
        std::fprintf(stderr, "vortel: VORTEL_BACKEND=%s is no backend of this build (%s)\n",
            Printable(name).c_str(), BuiltBackends());
        return false;
    }
    // A Wayland session whose compositor has no layer shell runs us through XWayland.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display && *display && UseWayland(true))
        return true;
    return UseX11Backend();
}

} // namespace platform

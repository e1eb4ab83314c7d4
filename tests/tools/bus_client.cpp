// bus_client: a program on the session bus for the watcher's tests, as a video player is
// one: it stays connected for as long as its standard input is open.
//   bus_client inhibit   calls org.freedesktop.ScreenSaver.Inhibit, prints the cookie, then
//                        for each line "uninhibit" on its input gives it back (printing
//                        "uninhibited"); ends at the input's end
//   bus_client own       owns the name org.freedesktop.ScreenSaver (printing "owned") until
//                        the input's end
// Exit status 1 with a line on stderr when a call fails.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <systemd/sd-bus.h>

namespace {

constexpr const char* Name = "org.freedesktop.ScreenSaver";
constexpr const char* Path = "/org/freedesktop/ScreenSaver";

int Fail(const char* what, int error)
{
    std::fprintf(stderr, "bus_client: %s: %s\n", what, std::strerror(-error));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_user(&bus); r < 0)
        return Fail("no session bus", r);
    const std::string mode = argv[1];
    if (mode == "own") {
        if (const int r = sd_bus_request_name(bus, Name, 0); r < 0)
            return Fail("cannot own the name", r);
        std::cout << "owned" << std::endl;
        for (std::string line; std::getline(std::cin, line);) { }
        sd_bus_flush_close_unref(bus);
        return 0;
    }
    if (mode != "inhibit")
        return 2;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (const int r = sd_bus_call_method(
            bus, Name, Path, Name, "Inhibit", &error, &reply, "ss", "bus_client", "a film");
        r < 0)
        return Fail("Inhibit", r);
    std::uint32_t cookie = 0;
    if (const int r = sd_bus_message_read(reply, "u", &cookie); r < 0)
        return Fail("Inhibit's answer", r);
    sd_bus_message_unref(reply);
    std::cout << cookie << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "uninhibit")
            continue;
        if (const int r
            = sd_bus_call_method(bus, Name, Path, Name, "UnInhibit", &error, nullptr, "u", cookie);
            r < 0)
            return Fail("UnInhibit", r);
        std::cout << "uninhibited" << std::endl;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}

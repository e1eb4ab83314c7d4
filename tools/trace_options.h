// trace_options.h: vortel-trace's command line.
#pragma once

#include <cstdint>
#include <string>

namespace tracetool {

struct Options {
    int width = 800; // the canvas's drawing area, pixels
    int height = 600;
    int screenWidth = 1024; // the headless screen, pixels
    int screenHeight = 768;
    std::string desktop; // a BMP shown by the screen; empty: the built-in picture
    std::string speed = "9"; // the stored "Speed" text
    std::uint64_t seed = 1; // Randomize's seed
    int tornadoes = 1; // close in the first pump of this pause between tornadoes
    std::uint64_t closeAtPump = 0; // close in this pump instead (0: off)
    std::uint32_t tickStart = 0; // the virtual clock's start
    std::string out; // write the canvas's image here
    bool quiet = false;
    bool help = false; // --help: print the options and do nothing else
};

// Fills *options from the arguments; false with a reason in *error for a bad one.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
const char* Usage();
// The options, one a line, with what each does and its default (for --help).
const char* OptionHelp();

} // namespace tracetool

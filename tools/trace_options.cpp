// trace_options.cpp: parsing vortel-trace's options; every number is checked in full.
#include "trace_options.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace tracetool {
namespace {

// Writes *value only once the whole text has parsed and passed the range check, so a refused
// number leaves the field as it was. T must come out the same from min, max and value, so callers
// with 64-bit or unsigned fields name it: a plain 0 or 1 would deduce int.
template <class T> bool ParseNumber(std::string_view text, T min, T max, T* value)
{
    T parsed {};
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Three ways to fail: no digits or a number too large for T (code), trailing characters ("80x"
    // parses as 80 but end stops at the x), and a value outside min..max, both ends allowed.
    if (code != std::errc() || end != text.data() + text.size() || parsed < min || parsed > max)
        return false;
    *value = parsed;
    return true;
}

} // namespace

const char* Usage()
{
    return "usage: vortel-trace [--width W --height H] [--screen-width SW --screen-height SH]\n"
           "                    [--desktop FILE.bmp] [--speed N] [--seed N] [--tornadoes N]\n"
           "                    [--close-at-pump K] [--tick-start T] [--out FILE.bmp] [--quiet]\n"
           "                    [--help]\n";
}

// The defaults in parentheses are typed by hand and have to be kept equal to the initializers in
// Options.
const char* OptionHelp()
{
    return "Runs the animation on a headless canvas and prints every call it makes, one a line.\n"
           "  --width W --height H    the canvas's drawing area in pixels (800 600)\n"
           "  --screen-width SW --screen-height SH\n"
           "                          the headless screen in pixels (1024 768)\n"
           "  --desktop FILE.bmp      what the screen shows: a 24 bpp BMP from its top left\n"
           "                          corner (default: a built-in pattern)\n"
           "  --speed N               the stored draw speed the run reads (9)\n"
           "  --seed N                the random generator's seed (1)\n"
           "  --tornadoes N           close the canvas in the first pump of the N-th pause (1)\n"
           "  --close-at-pump K       close the canvas in the K-th pump instead\n"
           "  --tick-start T          the virtual clock's start (0); one millisecond a pump\n"
           "  --out FILE.bmp          write the canvas's image when the run has returned\n"
           "  --quiet                 print nothing\n"
           "  --help, -h              this text\n";
}

// Arguments are applied left to right straight into *options: a repeated option keeps its last
// value, and after a failure the earlier ones stay set.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error)
{
    // Sides are capped as bitmaps are: a canvas or screen side of more cannot be made.
    constexpr int kMaxSide = 32767;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--quiet") {
            options->quiet = true;
            continue;
        }
        // Parsing goes on after --help, so a bad argument behind it still makes the call fail.
        if (name == "--help" || name == "-h") {
            options->help = true;
            continue;
        }
        // Names that take a value have not been looked up yet, so a last argument may be a known
        // option without its value or an unknown word; the message covers both.
        if (i + 1 >= argc) {
            *error = "missing value or unknown option: " + std::string(name);
            return false;
        }
        // The next argument is taken whatever it looks like: "--out --quiet" sets out to "--quiet"
        // and leaves quiet off.
        const std::string_view value = argv[++i];
        // Stays true for the options kept as text, which are stored unchecked.
        bool ok = true;
        if (name == "--width")
            ok = ParseNumber(value, 1, kMaxSide, &options->width);
        else if (name == "--height")
            ok = ParseNumber(value, 1, kMaxSide, &options->height);
        else if (name == "--screen-width")
            ok = ParseNumber(value, 1, kMaxSide, &options->screenWidth);
        else if (name == "--screen-height")
            ok = ParseNumber(value, 1, kMaxSide, &options->screenHeight);
        else if (name == "--desktop")
            options->desktop = value;
        else if (name == "--speed")
            options->speed = value;
        else if (name == "--seed")
            ok = ParseNumber<std::uint64_t>(value, 0, UINT64_MAX, &options->seed);
        else if (name == "--tornadoes")
            ok = ParseNumber(value, 1, 1 << 30, &options->tornadoes);
        else if (name == "--close-at-pump")
            ok = ParseNumber<std::uint64_t>(value, 1, UINT64_MAX, &options->closeAtPump);
        else if (name == "--tick-start")
            ok = ParseNumber<std::uint32_t>(value, 0, UINT32_MAX, &options->tickStart);
        else if (name == "--out")
            options->out = value;
        else {
            *error = "unknown option: " + std::string(name);
            return false;
        }
        if (!ok) {
            *error = "bad value for " + std::string(name) + ": " + std::string(value);
            // For example, "--width 0" gives "bad value for --width: 0 (a whole number of pixels
            // from 1 to 32767)".
            if (name == "--width" || name == "--height" || name == "--screen-width"
                || name == "--screen-height")
                *error += " (a whole number of pixels from 1 to " + std::to_string(kMaxSide) + ")";
            return false;
        }
    }
    return true;
}

} // namespace tracetool

// vortel-trace, the built executable: its first line, the set-up calls in order, its options,
// and a fixed run whose whole trace must stay the same (its digest is committed here, so any
// change of behaviour shows and has to be explained).
#include "platform/bmp.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Output {
    std::string text;
    int status = -1;
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
};

Output RunTrace(const std::string& arguments)
{
    Output output;
    const std::string command = std::string(VORTEL_TRACE_EXE) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.text.append(buffer, n);
    const int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::uint64_t Fnv1a64(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Verb(const std::string& line) { return line.substr(0, line.find(' ')); }

std::string TempPath(const char* name) { return std::string(VORTEL_BINARY_DIR) + "/" + name; }

// Two tornadoes on a small preview-like canvas of a 1024 x 768 screen, speed 9.
constexpr const char* kRegressionArguments
    = "--width 160 --height 120 --screen-width 1024 --screen-height 768 --seed 7 --tornadoes 2";
constexpr std::uint64_t kRegressionDigest = 0xe9a4b833817696ddull;
constexpr std::size_t kRegressionLines = 50213;
// The picture the run leaves: every pixel of every blit.
constexpr std::uint64_t kRegressionImageDigest = 0x05adf95af498ad0eull;

TEST(EngineTrace, AFixedRunKeepsItsTrace)
{
    const std::string picture = TempPath("engine_trace_regression.bmp");
    const Output output = RunTrace(std::string(kRegressionArguments) + " --out " + picture);
    ASSERT_EQ(output.status, 0);
    std::string bytes;
    if (FILE* f = std::fopen(picture.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_EQ(bytes.size(), 54u + 160u * 3u * 120u);
    const std::uint64_t imageDigest = Fnv1a64(bytes);
    EXPECT_EQ(imageDigest, kRegressionImageDigest)
        << "the picture changed: digest 0x" << std::hex << imageDigest << ", kept in " << picture;
    const std::uint64_t digest = Fnv1a64(output.text);
    const auto lines = output.Lines();
    if (digest != kRegressionDigest) {
        const std::string path = TempPath("engine_trace_regression.txt");
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fwrite(output.text.data(), 1, output.text.size(), f);
            std::fclose(f);
        }
        ADD_FAILURE() << "the trace changed: digest 0x" << std::hex << digest << std::dec << ", "
                      << lines.size() << " lines, written to " << path;
    }
    EXPECT_EQ(lines.size(), kRegressionLines);
    // Two tornadoes: the second pause's first pump is the last pump.
    int landings = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        landings += Verb(lines[i]) == "BitBlt" && lines[i].find(" 0x00EE0086 ") != std::string::npos
            && lines[i + 1] == "DoEvents" && Verb(lines[i + 2]) == "GetTickCount";
    EXPECT_EQ(landings, 2);
}

TEST(EngineTrace, FirstLineAndSetUpInOrder)
{
    const Output output = RunTrace("--width 160 --height 120 --close-at-pump 2");
    ASSERT_EQ(output.status, 0);
    const auto lines = output.Lines();
    ASSERT_GT(lines.size(), 60u);
    const std::regex first(
        "canvas hwnd=0x[0-9A-F]{8} hdc=0x[0-9A-F]{8} scale=160x120 size=2400x1800 "
        "screen=15360x11520 tpp=15x15");
    EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
    const std::string hdc = lines[0].substr(lines[0].find("hdc=") + 4, 10);

    std::vector<std::string> expected = { "Randomize", "FindWindowA", "GetSetting" };
    expected.insert(expected.end(), 17, "CreateCompatibleDC");
    expected.insert(expected.end(), 2, "CreateCompatibleBitmap");
    for (int i = 0; i < 14; ++i) {
        expected.push_back("LoadResPicture");
        expected.push_back("SelectObject");
    }
    expected.insert(expected.end(),
        { "SelectObject", "SelectObject", "GetDesktopWindow", "GetDC", "StretchBlt", "ReleaseDC",
            "Refresh", "SetPicture", "DoEvents", "CreateDIBSection", "SelectObject" });
    ASSERT_GT(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Verb(lines[1 + i]), expected[i]) << i << ": " << lines[1 + i];

    EXPECT_EQ(lines[2], "FindWindowA 0 \"Cyclonia Configure\" -> 0x00000000");
    EXPECT_EQ(lines[3], "GetSetting \"Feldane\" \"Vortel\" \"Speed\" \"9\" -> \"9\"");
    for (int i = 0; i < 17; ++i)
        EXPECT_TRUE(lines[4 + i].starts_with("CreateCompatibleDC " + hdc + " -> ")) << lines[4 + i];
    EXPECT_TRUE(lines[21].starts_with("CreateCompatibleBitmap " + hdc + " 120 120 -> "));
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(
            lines[23 + 2 * i].starts_with("LoadResPicture " + std::to_string(i + 2) + " -> "));
    // The capture: the whole 1024 x 768 screen into the canvas's outer size.
    const std::size_t capture = 1 + 3 + 17 + 2 + 28 + 2 + 2;
    EXPECT_TRUE(lines[capture].starts_with("StretchBlt " + hdc + " 0 0 160 120 "));
    EXPECT_NE(lines[capture].find(" 0 0 1024 768 0x00CC0020 -> 1"), std::string::npos);
    // The Backdrop: 24 bits, top-down, rows of DwordAlign(480) bytes.
    EXPECT_NE(lines[capture + 5].find(" 40 160 -120 1 24 0 57600 -> 0x"), std::string::npos)
        << lines[capture + 5];
    // Then the first cloud's numbers (the close in the first cloud's pump ends the clouds).
    EXPECT_TRUE(lines[capture + 8].starts_with("Rnd -> "));
}

TEST(EngineTrace, DesktopOutQuietSpeedAndClock)
{
    // A 64 x 48 screen showing a 40 x 30 picture; the canvas is the whole screen, closed in the
    // set-up's pump, so the image written is the captured desktop.
    platform::bmp::Image desktop;
    desktop.width = 40;
    desktop.height = 30;
    desktop.bitCount = 24;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            desktop.pixels.push_back(std::uint32_t((x * 6) << 16 | (y * 8) << 8 | 0x40));
    std::string error;
    const std::string in = TempPath("engine_trace_desktop.bmp");
    const std::string out = TempPath("engine_trace_out.bmp");
    ASSERT_TRUE(platform::bmp::WriteFile(in, platform::bmp::Write(desktop), &error)) << error;
    std::remove(out.c_str());
    const Output quiet = RunTrace("--width 64 --height 48 --screen-width 64 --screen-height 48 "
                                  "--desktop "
        + in + " --close-at-pump 1 --quiet --out " + out);
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.text, "");
    const auto image = platform::bmp::ReadFile(out);
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image.image.width, 64);
    ASSERT_EQ(image.image.height, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(image.image.Rgb(x, y), x < 40 && y < 30 ? desktop.Rgb(x, y) : 0u)
                << x << "," << y;

    // The stored speed is read; the clock counts one millisecond per pump from its start.
    const Output slow = RunTrace("--width 160 --height 120 --speed 3 --tick-start 4294967290 "
                                 "--close-at-pump 40");
    ASSERT_EQ(slow.status, 0);
    EXPECT_NE(slow.text.find("GetSetting \"Feldane\" \"Vortel\" \"Speed\" \"9\" -> \"3\"\n"),
        std::string::npos);
    std::vector<std::uint32_t> ticks;
    int pumps = 0;
    for (const auto& line : slow.Lines()) {
        pumps += line == "DoEvents";
        if (line.starts_with("GetTickCount -> ")) {
            EXPECT_EQ(
                std::uint32_t(std::stoul(line.substr(16))), std::uint32_t(4294967290u + pumps));
        }
    }
    EXPECT_EQ(pumps, 40);

    // Bad options are refused with status 2 and print nothing on stdout.
    for (const char* bad : { "--width 0", "--width 12x", "--bogus 1", "--seed", "--tornadoes 0" }) {
        const Output refused = RunTrace(bad);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_EQ(refused.text, "") << bad;
    }
}

} // namespace

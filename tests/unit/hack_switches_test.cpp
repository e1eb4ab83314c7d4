// XScreenSaver's hack switches as the program reads them: what each word list asks for.
#include "app/switches.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Turns a plain word list into the program's argument form and checks what the switch functions in
// app make of it. Parse builds an argv and hands back the result flag, the switches and the error
// text together, so a case can compare fields on success or the message on failure. The other two
// functions under test, StartsWithHackSwitch and SpeedValue, are called directly.
struct Parsed {
    bool ok = false;
    app::HackSwitches switches;
    std::string error;
};

Parsed Parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "vortel");
    std::vector<char*> argv;
    // These pointers go into the strings' own buffers, so words must not grow or be reordered
    // after this loop. That is why the program name is inserted first.
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null is not counted: argc comes from words.size(), so { "-root" } gives argc 2
    // and three pointers.
    argv.push_back(nullptr);
    Parsed parsed;
    parsed.ok
        = app::ParseHackSwitches(int(words.size()), argv.data(), &parsed.switches, &parsed.error);
    return parsed;
}

TEST(HackSwitches, RootWindowIdAndSpeedInAnyOrder)
{
    struct Case {
        std::vector<std::string> words;
        bool root;
        std::optional<std::string> windowId;
        std::int16_t speed;
    };
    const Case cases[] = {
        { { "-root" }, true, std::nullopt, 0 },
        // XScreenSaver's daemon runs the programs: line's "-root" as "--root".
        { { "--root", "--speed", "4" }, true, std::nullopt, 4 },
        { { "-root", "-speed", "5" }, true, std::nullopt, 5 },
        { { "-speed", "1", "-root" }, true, std::nullopt, 1 },
        // The settings app's preview pane: its window id after the command's own switches.
        { { "-root", "-speed", "7", "--window-id", "0x1001B41" }, true, "0x1001B41", 7 },
        { { "-window-id", "12" }, false, "12", 0 },
        { { "--speed", "9", "-window-id", "12" }, false, "12", 9 },
        // A later value replaces an earlier one.
        { { "-root", "-speed", "2", "-speed", "3" }, true, std::nullopt, 3 },
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.words);
        ASSERT_TRUE(parsed.ok) << c.words[0] << ": " << parsed.error;
        EXPECT_EQ(parsed.switches.root, c.root) << c.words[0];
        EXPECT_EQ(parsed.switches.windowId, c.windowId) << c.words[0];
        EXPECT_EQ(parsed.switches.speed, c.speed) << c.words[0];
    }
}

TEST(HackSwitches, OnlyTheirWordsStartTheHackForm)
{
    for (const char* first :
        { "-root", "--root", "-window-id", "--window-id", "-speed", "--speed" }) {
        char* argv[] = { const_cast<char*>("vortel"), const_cast<char*>(first), nullptr };
        EXPECT_TRUE(app::StartsWithHackSwitch(2, argv)) << first;
    }
    // Matching is exact: case counts, and one or two dashes are accepted but not none or three.
    for (const char* first : { "/s", "/p", "-s", "--help", "-Root", "root", "---speed" }) {
        char* argv[] = { const_cast<char*>("vortel"), const_cast<char*>(first), nullptr };
        EXPECT_FALSE(app::StartsWithHackSwitch(2, argv)) << first;
    }
    char* alone[] = { const_cast<char*>("vortel"), nullptr };
    EXPECT_FALSE(app::StartsWithHackSwitch(1, alone));
}

TEST(HackSwitches, ASpeedIsOneDigitFromOneToNine)
{
    for (const char* good : { "1", "5", "9" })
        EXPECT_TRUE(app::SpeedValue(good).has_value()) << good;
    // The length counts as well as the value: "05" and " 5" are refused though both would read as
    // 5.
    for (const char* bad : { "", "0", "10", "12", "-1", "5.0", " 5", "x", "05" })
        EXPECT_FALSE(app::SpeedValue(bad).has_value()) << bad;
    const Parsed parsed = Parse({ "-root", "-speed", "12" });
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, "-speed takes a draw speed from 1 to 9, not \"12\"");
}

} // namespace

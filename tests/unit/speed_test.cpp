// LoadSpeedSetting: the stored draw speed, its repair, and the two values from it.
#include "app/speed.h"
#include "platform/names.h"
#include "platform/trace.h"
#include "support/headless_fixture.h"
#include "toolkit/settings.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using vortel_test::HeadlessTest;

// Checks how app::LoadSpeedSetting turns the stored text into the two process-wide values
// app::DrawSpeed and app::SpeedDelay. The tests seed the settings store, load, and compare both
// globals, and the trace shows whether a repair was written back. The expected delay is (10 -
// speed) squared, so speed 3 gives 49. The globals outlive a test, so TearDown sets them back to
// zero, and the death test looks at them in a process of its own.
class SpeedTest : public HeadlessTest {
protected:
    void TearDown() override
    {
        HeadlessTest::TearDown();
        app::DrawSpeed = 0;
        app::SpeedDelay = 0;
    }
    std::string Stored()
    {
        return toolkit::GetSetting(
            names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "<none>");
    }
};

TEST_F(SpeedTest, StoredTextGivesTheSpeedAndBadTextIsRewrittenAsNine)
{
    struct Case {
        std::optional<std::string> stored; // nullopt: nothing stored
        std::int16_t speed;
        std::int32_t delay;
        bool written;
    };
    const Case cases[] = {
        { "5", 5, 25, false },
        { "1", 1, 81, false },
        { "9", 9, 1, false },
        { "2", 2, 64, false },
        { "0", 9, 1, true },
        { "", 9, 1, true },
        { "10", 9, 1, true },
        { " 5", 9, 1, true },
        { "a", 9, 1, true },
        { "-", 9, 1, true },
        { "55", 9, 1, true },
        { std::nullopt, 9, 1, false },
    };
    for (const Case& c : cases) {
        const std::string label = c.stored ? '"' + *c.stored + '"' : "missing";
        // With a shared store, the "9" written as the repair of "55" would still be there for the
        // missing case.
        UseFreshSettingsStore();
        if (c.stored)
            toolkit::SaveSetting(
                names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, *c.stored);
        // Capturing starts after the case's own SaveSetting, since the counts below allow one line
        // for the read and a second only for a repair.
        CaptureTrace();
        app::LoadSpeedSetting();
        EXPECT_EQ(app::DrawSpeed, c.speed) << label;
        EXPECT_EQ(app::SpeedDelay, c.delay) << label;
        // The size is tested first so that m_trace[1] exists; rfind at position 0 is a starts-with
        // test.
        const bool wrote = m_trace.size() == 2 && m_trace[1].rfind("SaveSetting", 0) == 0;
        EXPECT_EQ(wrote, c.written) << label;
        EXPECT_EQ(m_trace.size(), c.written ? 2u : 1u) << label;
        // Stored() reads the setting as well, so the sink is removed before it runs.
        platform::trace::SetSink({});
        const std::string expected = c.written ? "9" : c.stored.value_or("<none>");
        EXPECT_EQ(Stored(), expected) << label;
    }
}

TEST_F(SpeedTest, TheTraceShowsTheReadAndTheRepair)
{
    toolkit::SaveSetting(
        names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "x");
    CaptureTrace();
    app::LoadSpeedSetting();
    EXPECT_EQ(m_trace,
        std::vector<std::string>({
            R"(GetSetting "Feldane" "Vortel" "Speed" "9" -> "x")",
            R"(SaveSetting "Feldane" "Vortel" "Speed" "9")",
        }));
}

TEST_F(SpeedTest, EverySpeedGivesItsDelay)
{
    const std::int32_t delays[] = { 81, 64, 49, 36, 25, 16, 9, 4, 1 };
    for (int n = 1; n <= 9; ++n) {
        toolkit::SaveSetting(names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey,
            std::to_string(n));
        app::LoadSpeedSetting();
        EXPECT_EQ(app::DrawSpeed, n);
        EXPECT_EQ(app::SpeedDelay, delays[n - 1]);
    }
}

// The engine and the dialog reach the same two values through the engine's SpeedSource, and
// the speed shown sets both with the same delay as a stored one; a process's own speed too.
TEST_F(SpeedTest, TheEnginesSourceIsTheProcesssSpeed)
{
    engine::SpeedSource& source = engine::Speed();
    EXPECT_EQ(&source, &app::SpeedForTheEngine());
    const std::int32_t delays[] = { 81, 64, 49, 36, 25, 16, 9, 4, 1 };
    for (std::int16_t n = 1; n <= 9; ++n) {
        source.Show(n);
        EXPECT_EQ(app::DrawSpeed, n);
        EXPECT_EQ(app::SpeedDelay, delays[n - 1]);
        EXPECT_EQ(source.DrawSpeed(), n);
        EXPECT_EQ(source.Delay(), delays[n - 1]);
        EXPECT_EQ(app::SpeedDelayOf(n), delays[n - 1]);
    }
    toolkit::SaveSetting(
        names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "3");
    // The loop left speed 9 and delay 1 behind, so 3 and 49 can only come from this load.
    source.Load();
    EXPECT_EQ(source.DrawSpeed(), 3);
    EXPECT_EQ(source.Delay(), 49);
    // The process's own speed wins over the "3" still in the store: the next Load gives 7 and (10
    // - 7) squared, 9.
    app::SetSpeedForThisProcess(7);
    source.Load();
    EXPECT_EQ(source.DrawSpeed(), 7);
    EXPECT_EQ(source.Delay(), 9);
    // This setting is process-wide and TearDown above does not touch it, so the test puts it back
    // to 0 itself.
    app::SetSpeedForThisProcess(0);
}

// The values a process starts with. Other tests load the setting, so the check runs in a fresh
// process: the "threadsafe" death-test style re-executes the test program for it.
TEST(SpeedValuesDeathTest, AreZeroUntilTheSettingIsLoaded)
{
    // The style is a global flag of the test library, so it is kept here and restored for later
    // death tests.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "DrawSpeed %d SpeedDelay %d\n", app::DrawSpeed, app::SpeedDelay);
            std::exit(app::DrawSpeed == 0 && app::SpeedDelay == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "DrawSpeed 0 SpeedDelay 0");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace

// config_typing_test.cpp: typing the speed's digits on the spin control, with a fake clock.
#include "config/speed_typing.h"
#include "platform/backend.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The spin control as the typing rule sees it: Min 9 at the top, Max 1 at the bottom.
struct FakeBar {
    std::int16_t min = 9, max = 1, value = 9;
    int changes = 0;
    std::int16_t Min() const { return min; }
    std::int16_t Max() const { return max; }
    void SetValue(std::int16_t v)
    {
        if (v != value)
            ++changes;
        value = v;
    }
};

// One step: at tick `at`, a key (or '!' for "the bar gains the focus").
struct Step {
    std::uint32_t at;
    char key;
};

struct Case {
    const char* name;
    std::int16_t start;
    std::vector<Step> steps;
    std::int16_t want;
    int changes;
};

class ConfigTyping : public ::testing::Test {
protected:
    void TearDown() override { platform::SetClock({}); }
    std::uint32_t m_now = 0;
    int m_clockReads = 0;
    void UseFakeClock()
    {
        platform::SetClock([this] {
            ++m_clockReads;
            return m_now;
        });
    }
};

TEST_F(ConfigTyping, TheTableOfCases)
{
    UseFakeClock();
    const std::uint32_t wrap = 0xFFFFFF00u; // 256 ms before the counter wraps
    const Case cases[] = {
        { "a digit after a pause", 9, { { 1000, '5' } }, 5, 1 },
        // Below 500 the digit continues the number 0 the dialog starts with: the same result.
        { "the first digit with the counter below 500", 9, { { 100, '5' } }, 5, 1 },
        { "a quick pair: the second is dropped", 9, { { 1000, '1' }, { 1200, '2' } }, 1, 1 },
        { "a pause between two digits", 9, { { 1000, '3' }, { 1600, '8' } }, 8, 2 },
        { "exactly 500 ms starts a new number", 9, { { 1000, '3' }, { 1500, '8' } }, 8, 2 },
        { "499 ms continues it", 9, { { 1000, '3' }, { 1499, '8' } }, 3, 1 },
        { "0 alone", 5, { { 1000, '0' } }, 5, 0 },
        { "0 then 4", 9, { { 1000, '0' }, { 1300, '4' } }, 4, 1 },
        { "0, 0, 9", 5, { { 1000, '0' }, { 1200, '0' }, { 1400, '9' } }, 9, 1 },
        // Each dropped digit moves the window on: 1000, 1400, 1800, 2200 all within 500 ms.
        { "a quick run keeps the window open", 9,
            { { 1000, '2' }, { 1400, '2' }, { 1800, '2' }, { 2200, '7' } }, 2, 1 },
        { "letters change nothing", 9, { { 1000, 'a' }, { 1100, 'Z' }, { 1200, ' ' } }, 9, 0 },
        // A letter does not extend the window: 7 at 1000, x at 1400, 3 at 1600 starts anew.
        { "a letter does not extend the window", 9, { { 1000, '7' }, { 1400, 'x' }, { 1600, '3' } },
            3, 2 },
        { "the current value raises no change", 6, { { 1000, '6' } }, 6, 0 },
        // Regaining the focus sets the last tick to 0: at 1200 the digit starts a new number
        // although 0 was typed at 1000 (TypedValue 0 is kept but not continued).
        { "regaining the focus", 9, { { 1000, '0' }, { 1100, '!' }, { 1200, '3' } }, 3, 1 },
        // Only while the counter reads 500 or more: just after a wrap, a digit soon after
        // the focus came back continues the number typed before (5, then 53 is dropped).
        { "regaining the focus just after the wrap", 9,
            { { wrap - 1000, '5' }, { 100, '!' }, { 300, '3' } }, 5, 1 },
        // 0xFFFFFF00 then 0x00000064: 356 ms apart across the wrap.
        { "the wrap: quick across it", 9, { { wrap, '0' }, { 100, '6' } }, 6, 1 },
        { "the wrap: a pause across it", 9, { { wrap, '2' }, { 300, '7' } }, 7, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBar bar;
        bar.value = c.start;
        std::uint32_t lastKeyTick = 0;
        std::int32_t typedValue = 0;
        for (const Step& step : c.steps) {
            m_now = step.at;
            if (step.key == '!') {
                lastKeyTick = 0; // what GotFocus does
                continue;
            }
            const std::int16_t key = step.key;
            config::TypeDigit(bar, lastKeyTick, typedValue, key);
        }
        EXPECT_EQ(bar.value, c.want);
        EXPECT_EQ(bar.changes, c.changes);
    }
}

TEST_F(ConfigTyping, NonDigitsReadNoClockAndKeepTheState)
{
    UseFakeClock();
    FakeBar bar;
    std::uint32_t lastKeyTick = 1234;
    std::int32_t typedValue = 7;
    for (const std::int16_t key : { 0, 47, 58, 65, 97, 255, -1 })
        config::TypeDigit(bar, lastKeyTick, typedValue, key);
    EXPECT_EQ(m_clockReads, 0);
    EXPECT_EQ(lastKeyTick, 1234u);
    EXPECT_EQ(typedValue, 7);
}

TEST_F(ConfigTyping, MinAndMaxAreReadAtEachDigit)
{
    UseFakeClock();
    // A bar whose range is 1..30: quick "2", "5" makes 25; then the range shrinks and "2",
    // "5" again makes 2 and drops the 5.
    FakeBar bar;
    bar.min = 30;
    std::uint32_t lastKeyTick = 0;
    std::int32_t typedValue = 0;
    m_now = 1000;
    config::TypeDigit(bar, lastKeyTick, typedValue, std::int16_t('2'));
    m_now = 1100;
    config::TypeDigit(bar, lastKeyTick, typedValue, std::int16_t('5'));
    EXPECT_EQ(bar.value, 25);
    EXPECT_EQ(typedValue, 25);
    bar.min = 9;
    m_now = 2000;
    config::TypeDigit(bar, lastKeyTick, typedValue, std::int16_t('2'));
    m_now = 2100;
    config::TypeDigit(bar, lastKeyTick, typedValue, std::int16_t('5'));
    EXPECT_EQ(bar.value, 2);
    EXPECT_EQ(typedValue, 2);
    EXPECT_EQ(lastKeyTick, 2100u);
}

} // namespace

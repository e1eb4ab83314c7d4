// The handle argument: the number after a command line's first three characters.
#include "toolkit/command_line.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

TEST(HandleArgument, IsTheNumberAfterTheFirstThreeCharactersRoundedHalfToEven)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> handle;
    };
    const Case cases[] = {
        { "/p 12", 12 },
        { "/P:123", 123 },
        { "/a 4660", 4660 },
        { "xyz77", 77 }, // the first three characters, whatever they are
        { "/p  12 ", 12 },
        { "/p +8", 8 },
        { "/p -7", -7 },
        { "/p 2.5", 2 },
        { "/p 3.5", 4 },
        { "/p -2.5", -2 },
        { "/p 2.6", 3 },
        { "/p .5", 0 },
        { "/p 1e3", 1000 },
        { "/p 2147483647", 2147483647 },
        { "/p -2147483648", std::numeric_limits<std::int32_t>::min() },
        { "/p 2147483647.4", 2147483647 },
        { "/p 2147483648", std::nullopt },
        { "/p 99999999999999999999", std::nullopt },
        { "/p 1e400", std::nullopt },
        { "/p", std::nullopt },
        { "/p ", std::nullopt },
        { "", std::nullopt },
        { "/p abc", std::nullopt },
        { "/p 12abc", std::nullopt },
        { "/p 1 2", std::nullopt },
        { "/p 0x1A", std::nullopt },
        { "/p inf", std::nullopt },
        { "/p nan", std::nullopt },
        { "/p -", std::nullopt },
        { "/p .", std::nullopt },
        { "/p 5e", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolkit::HandleArgument(c.text), c.handle) << '"' << c.text << '"';
}

} // namespace

// The handle argument: the number after a command line's first three characters.
#include "toolkit/command_line.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

// Pins down the whole grammar: spaces around the number are accepted, but other text after it
// voids the argument instead of being ignored.
TEST(HandleArgument, IsTheNumberAfterTheFirstThreeCharactersRoundedHalfToEven)
{
    struct Case {
        const char* text;
        // Empty when no handle can be read, which keeps that apart from a real 0, as "/p 0" gives.
        std::optional<std::int32_t> handle;
    };
    // Rounding comes before the range check, so 2147483647.4 fits and 2147483648 does not. Halves
    // go to the even neighbour: 2.5 gives 2, 3.5 gives 4. Hexadecimal takes no sign or fraction,
    // and 0x80000000 is refused, not wrapped to a negative handle.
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
        { "/p 123", 123 },
        { "/p:123", 123 },
        { "/p 12.5", 12 },
        { "/p 0x1a", 26 },
        { "/p 0x1A", 26 },
        { "/p 0X1a00003", 0x1a00003 },
        { "/p:0x1a00003 ", 0x1a00003 },
        { "/p 0x7FFFFFFF", 2147483647 },
        { "/p 0x80000000", std::nullopt },
        { "/p 0x0000000000001", 1 },
        { "/p 0x", std::nullopt },
        { "/p 0x1g", std::nullopt },
        { "/p -0x1a", std::nullopt },
        { "/p 0x1.8", std::nullopt },
        { "/p 0", 0 },
        { "/p 99999999999", std::nullopt },
        { "/p inf", std::nullopt },
        { "/p nan", std::nullopt },
        { "/p -", std::nullopt },
        { "/p .", std::nullopt },
        { "/p 5e", std::nullopt },
    };
    // A mismatch does not stop the loop, and the quotes make trailing spaces visible in the
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(toolkit::HandleArgument(c.text), c.handle) << '"' << c.text << '"';
}

} // namespace

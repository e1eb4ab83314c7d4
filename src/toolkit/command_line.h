// command_line.h: the window handle that follows a switch on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace toolkit {

// The handle argument of an argument text: the text after its first three characters
// (whatever they are), read as a decimal number and rounded to the nearest integer,
// halves to even, into 32 bits: "/p 12" and "/p:12" give 12, "/p 2.5" gives 2. The
// hexadecimal form that X tools print window ids in is read too: "/p 0x1a00003". Blanks
// around the number are allowed. Nothing (nullopt) when there is no number there, when
// anything else follows it, or when it does not fit in 32 bits.
std::optional<std::int32_t> HandleArgument(std::string_view argumentText);

} // namespace toolkit

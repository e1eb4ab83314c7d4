// command_line.cpp: the handle argument of a command line.
#include "toolkit/command_line.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace toolkit {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "0x" or "0X" and hexadecimal digits, the form X tools print window ids in; nothing when
// `text` is not exactly that or the value does not fit in 32 signed bits.
std::optional<std::int32_t> HexNumber(std::string_view text)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text.substr(2)) {
        if (!IsHexDigit(c))
            return std::nullopt;
        const int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + std::uint64_t(digit);
        if (value > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
    }
    return std::int32_t(value);
}

// The length of the decimal number at the start of `text` (sign, digits with at most one
// point, an exponent), 0 when there is none. "inf" and "nan" are not numbers here.
size_t NumberLength(std::string_view text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

std::optional<std::int32_t> HandleArgument(std::string_view argumentText)
{
    if (argumentText.size() <= 3)
        return std::nullopt;
    std::string_view text = argumentText.substr(3);
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (const std::optional<std::int32_t> hex = HexNumber(text))
        return hex;
    const size_t length = NumberLength(text);
    if (length == 0 || length != text.size())
        return std::nullopt;
    // from_chars takes no leading plus sign.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The default rounding mode takes halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= double(std::numeric_limits<std::int32_t>::min())
            && rounded <= double(std::numeric_limits<std::int32_t>::max())))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

} // namespace toolkit

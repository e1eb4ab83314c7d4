// speed_typing.h: typing a number on a spin control, digit by digit.
//
// Digits that follow each other within 500 ms build one number; a digit after a longer pause
// (or the first after the control gains the focus, which sets the last tick to 0) starts a
// new one. A number inside the bar's range becomes its Value; one above Min is dropped. Min
// and Max are read from the bar at every test, and every digit, a dropped one too, moves the
// last tick on, so a quick run of digits keeps extending the window. Tick differences wrap
// modulo 2^32.
//
// Bar is the spin control: Min() and Max() (16-bit; Min may lie above Max) and SetValue(v).
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace config {

// The pause after which a digit starts a new number, milliseconds.
constexpr std::uint32_t DigitRunMs = 500;

template <class Bar>
void TypeDigit(
    Bar& bar, std::uint32_t& lastKeyTick, std::int32_t& typedValue, const std::int16_t& keyAscii)
{
    // Only the digits "0" to "9"; anything else leaves the typing state alone.
    if (!(keyAscii > 47 && keyAscii < 58))
        return;
    const std::uint32_t now = win32::GetTickCount();
    const std::uint32_t elapsed = now - lastKeyTick; // wraps modulo 2^32
    const std::int32_t digit = keyAscii - 48;
    if (elapsed < DigitRunMs) {
        // The digit continues the number, unless that would pass Min.
        const std::int32_t n = typedValue * 10 + digit;
        if (n <= bar.Min()) {
            typedValue = n;
            const bool atLeastMax = n >= bar.Max();
            const bool atMostMin = n <= bar.Min();
            if (atLeastMax && atMostMin)
                bar.SetValue(std::int16_t(n));
        }
    } else {
        typedValue = digit;
        const bool atLeastMax = typedValue >= bar.Max();
        const bool atMostMin = typedValue <= bar.Min();
        if (atLeastMax && atMostMin)
            bar.SetValue(std::int16_t(typedValue));
    }
    lastKeyTick = now;
}

} // namespace config

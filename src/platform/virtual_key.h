// virtual_key.h: the virtual key code (VK_*) of a key symbol. X11 and xkbcommon share the
// symbols' values, so both backends map keys through this one table.
#pragma once

#include <cstdint>

namespace platform {

// The code of what the key means, as its unshifted symbol names it (letters as capitals,
// digits, F keys, the keypad, the editing keys, the punctuation of a US layout); 0 for a
// symbol without one.
unsigned VirtualKeyOfSymbol(std::uint32_t keysym);

} // namespace platform

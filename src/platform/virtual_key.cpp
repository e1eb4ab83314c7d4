// virtual_key.cpp: key symbols to virtual key codes (see virtual_key.h).
#include "platform/virtual_key.h"

#include "platform/win32.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace platform {

// Maps a key symbol in two stages and keeps no state between calls. Letters, digits, F keys and
// keypad digits lie in consecutive runs and are computed by offset. What is left goes through a
// table searched from the top, and a symbol found in neither gives 0.
unsigned VirtualKeyOfSymbol(std::uint32_t sym)
{
    // Virtual key codes of letters are the capitals' ASCII codes, so c becomes 'C' and both cases
    // of a letter give one code.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return unsigned(sym - XKB_KEY_a + 'A');
    // These symbols have their ASCII values, which are the virtual key codes already.
    if ((sym >= XKB_KEY_A && sym <= XKB_KEY_Z) || (sym >= XKB_KEY_0 && sym <= XKB_KEY_9))
        return unsigned(sym);
    // Relies on both runs being consecutive: F5 is 4 past F1 and gives VK_F1 + 4.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24)
        return win32::VK_F1 + unsigned(sym - XKB_KEY_F1);
    // Only the digit symbols, which the keypad sends with Num Lock on. With it off, the 7 key
    // sends KP_Home instead, which the table below maps to VK_HOME.
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return win32::VK_NUMPAD0 + unsigned(sym - XKB_KEY_KP_0);
    struct Pair {
        std::uint32_t sym;
        unsigned vk;
    };
    // Several symbols may share a code: left and right modifiers give the same one, and
    // ISO_Left_Tab, which Shift+Tab usually produces, counts as Tab. Punctuation is listed by its
    // unshifted symbol only, so semicolon gives VK_OEM_1 but colon gives 0; a caller has to pass
    // the unshifted symbol.
    static const Pair table[] = { { XKB_KEY_BackSpace, win32::VK_BACK },
        { XKB_KEY_Tab, win32::VK_TAB }, { XKB_KEY_ISO_Left_Tab, win32::VK_TAB },
        { XKB_KEY_Return, win32::VK_RETURN }, { XKB_KEY_KP_Enter, win32::VK_RETURN },
        { XKB_KEY_Shift_L, win32::VK_SHIFT }, { XKB_KEY_Shift_R, win32::VK_SHIFT },
        { XKB_KEY_Control_L, win32::VK_CONTROL }, { XKB_KEY_Control_R, win32::VK_CONTROL },
        { XKB_KEY_Alt_L, win32::VK_MENU }, { XKB_KEY_Alt_R, win32::VK_MENU },
        { XKB_KEY_Pause, win32::VK_PAUSE }, { XKB_KEY_Caps_Lock, win32::VK_CAPITAL },
        { XKB_KEY_Escape, win32::VK_ESCAPE }, { XKB_KEY_space, win32::VK_SPACE },
        { XKB_KEY_Prior, win32::VK_PRIOR }, { XKB_KEY_Next, win32::VK_NEXT },
        { XKB_KEY_End, win32::VK_END }, { XKB_KEY_Home, win32::VK_HOME },
        { XKB_KEY_Left, win32::VK_LEFT }, { XKB_KEY_Up, win32::VK_UP },
        { XKB_KEY_Right, win32::VK_RIGHT }, { XKB_KEY_Down, win32::VK_DOWN },
        { XKB_KEY_Insert, win32::VK_INSERT }, { XKB_KEY_Delete, win32::VK_DELETE },
        { XKB_KEY_KP_Prior, win32::VK_PRIOR }, { XKB_KEY_KP_Next, win32::VK_NEXT },
        { XKB_KEY_KP_End, win32::VK_END }, { XKB_KEY_KP_Home, win32::VK_HOME },
        { XKB_KEY_KP_Left, win32::VK_LEFT }, { XKB_KEY_KP_Up, win32::VK_UP },
        { XKB_KEY_KP_Right, win32::VK_RIGHT }, { XKB_KEY_KP_Down, win32::VK_DOWN },
        { XKB_KEY_KP_Insert, win32::VK_INSERT }, { XKB_KEY_KP_Delete, win32::VK_DELETE },
        { XKB_KEY_KP_Multiply, win32::VK_MULTIPLY }, { XKB_KEY_KP_Add, win32::VK_ADD },
        { XKB_KEY_KP_Subtract, win32::VK_SUBTRACT }, { XKB_KEY_KP_Decimal, win32::VK_DECIMAL },
        { XKB_KEY_KP_Divide, win32::VK_DIVIDE }, { XKB_KEY_KP_Begin, win32::VK_CLEAR },
        { XKB_KEY_Clear, win32::VK_CLEAR }, { XKB_KEY_Print, win32::VK_SNAPSHOT },
        { XKB_KEY_Super_L, win32::VK_LWIN }, { XKB_KEY_Super_R, win32::VK_RWIN },
        { XKB_KEY_Menu, win32::VK_APPS }, { XKB_KEY_Num_Lock, win32::VK_NUMLOCK },
        { XKB_KEY_Scroll_Lock, win32::VK_SCROLL }, { XKB_KEY_ISO_Level3_Shift, win32::VK_MENU },
        { XKB_KEY_semicolon, win32::VK_OEM_1 }, { XKB_KEY_equal, win32::VK_OEM_PLUS },
        { XKB_KEY_comma, win32::VK_OEM_COMMA }, { XKB_KEY_minus, win32::VK_OEM_MINUS },
        { XKB_KEY_period, win32::VK_OEM_PERIOD }, { XKB_KEY_slash, win32::VK_OEM_2 },
        { XKB_KEY_grave, win32::VK_OEM_3 }, { XKB_KEY_bracketleft, win32::VK_OEM_4 },
        { XKB_KEY_backslash, win32::VK_OEM_5 }, { XKB_KEY_bracketright, win32::VK_OEM_6 },
        { XKB_KEY_apostrophe, win32::VK_OEM_7 }, { XKB_KEY_less, win32::VK_OEM_102 } };
    // The first match wins, so a second entry for the same symbol would have no effect.
    for (const Pair& pair : table)
        if (pair.sym == sym)
            return pair.vk;
    return 0;
}

} // namespace platform

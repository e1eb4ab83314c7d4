// palette.h: the colours controls are painted with. A colour is either a plain COLORREF
// (0x00BBGGRR) or a system colour: the index of an entry of the user's colour scheme with
// the top bit set (0x80000005 is the window background). The scheme is the classic grey one:
// button faces 0xC0C0C0, windows white with black text, navy highlight with white text.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace toolkit {

// System colours by name, as the references a control's colour property holds.
struct SysColor {
    static constexpr win32::COLORREF Flag = 0x80000000;
    static constexpr win32::COLORREF ScrollBar = Flag | 0;
    static constexpr win32::COLORREF Desktop = Flag | 1;
    static constexpr win32::COLORREF ActiveCaption = Flag | 2;
    static constexpr win32::COLORREF InactiveCaption = Flag | 3;
    static constexpr win32::COLORREF Menu = Flag | 4;
    static constexpr win32::COLORREF Window = Flag | 5;
    static constexpr win32::COLORREF WindowFrame = Flag | 6;
    static constexpr win32::COLORREF MenuText = Flag | 7;
    static constexpr win32::COLORREF WindowText = Flag | 8;
    static constexpr win32::COLORREF CaptionText = Flag | 9;
    static constexpr win32::COLORREF ActiveBorder = Flag | 10;
    static constexpr win32::COLORREF InactiveBorder = Flag | 11;
    static constexpr win32::COLORREF AppWorkspace = Flag | 12;
    static constexpr win32::COLORREF Highlight = Flag | 13;
    static constexpr win32::COLORREF HighlightText = Flag | 14;
    static constexpr win32::COLORREF ButtonFace = Flag | 15;
    static constexpr win32::COLORREF ButtonShadow = Flag | 16;
    static constexpr win32::COLORREF GrayText = Flag | 17;
    static constexpr win32::COLORREF ButtonText = Flag | 18;
    static constexpr win32::COLORREF InactiveCaptionText = Flag | 19;
    static constexpr win32::COLORREF ButtonHighlight = Flag | 20;
    static constexpr win32::COLORREF DarkShadow3D = Flag | 21;
    static constexpr win32::COLORREF Light3D = Flag | 22;
    static constexpr win32::COLORREF InfoText = Flag | 23;
    static constexpr win32::COLORREF InfoBackground = Flag | 24;
};

constexpr bool IsSystemColor(std::uint32_t color) { return (color & SysColor::Flag) != 0; }

// The COLORREF to draw with: a system colour's value in the scheme (black for an index the
// scheme does not have), a plain colour as it is with its top byte cleared.
win32::COLORREF ResolveColor(std::uint32_t color);

} // namespace toolkit

// canvas.h: what a window with a persistent image offers to the code that draws into it.
//
// Forms and picture boxes with pixel scale and their persistent image on implement it; the
// engine draws through nothing else. hdc is the device context of the persistent image (a
// memory DC holding a 32 bpp bitmap); Refresh shows what changed since the last Refresh.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace toolkit {

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual win32::HWND hwnd() const = 0;
    virtual win32::HDC hdc() const = 0;
    virtual std::int32_t ScaleWidth() const = 0; // drawing area, pixels
    virtual std::int32_t ScaleHeight() const = 0;
    virtual float Width() const = 0; // outer size, twips
    virtual float Height() const = 0;
    virtual void Refresh() = 0;
    virtual win32::HBITMAP Image() const = 0;
    virtual void SetPicture(win32::HBITMAP picture) = 0; // Picture = ...
};

} // namespace toolkit

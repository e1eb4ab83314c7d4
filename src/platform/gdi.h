// gdi.h: what the toolkit and the tests see of the software raster behind the gdi32 calls.
//
// The Win32-named calls themselves are declared in win32.h. This header adds the few things
// the layer above needs and Win32 does not offer: the storage of a bitmap (to present it or
// fill it), the bitmap a DC draws on, the rectangle written since the last present, the
// object counts that let a test assert that a run released everything, and the switch that
// makes every blit take the generic path so tests can check the fast paths against it.
//
// Pixel storage, by format:
//   Mono1   1 bit a pixel, rows padded to 16 bits, first row on top, leftmost pixel in the
//           high bit; 0 is black, 1 is white.
//   Xrgb32  one 32-bit word 0x00RRGGBB a pixel (bytes blue, green, red, 0), top row first.
//           The X byte is always 0; code that writes the bits directly must keep it so.
//   Bgr24   bytes blue, green, red, rows of DwordAlign(width * 3) bytes; top-down or
//           bottom-up as the DIB section header said.
// The layer is single-threaded, as is the program.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace platform::gdi {

enum class Format : std::uint8_t { Mono1, Xrgb32, Bgr24 };

struct BitmapInfo {
    Format format = Format::Mono1;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes from one stored row to the next, > 0
    std::uint8_t* bits = nullptr; // the first stored row (the bottom one when !topDown)
    bool topDown = true;
};

// Fills *info for a live bitmap (the stock bitmap included); false for any other handle.
bool GetBitmapInfo(win32::HBITMAP bitmap, BitmapInfo* info);

// The bitmap selected into a memory DC (the 1x1 stock bitmap for a fresh one); 0 for a
// screen DC or a handle that is not a live DC.
win32::HBITMAP SelectedBitmap(win32::HDC hdc);

// The bounding rectangle (half-open) of the pixels the raster calls wrote into the bitmap
// since the last call, which clears it. Empty is all zero. Writes made directly through
// the bits pointer are not seen.
win32::RECT TakeDamage(win32::HBITMAP bitmap);

// DCs (memory DCs and screen DCs from GetDC) and bitmaps alive now; the stock bitmap is
// not counted.
int LiveDCs();
int LiveBitmaps();

// true: every blit takes the generic path instead of its fast path (for tests).
void ForceGenericPaths(bool force);

} // namespace platform::gdi

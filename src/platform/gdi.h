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
//   Coverage8  one byte a pixel, 0 (none) to 255 (full): the masks BlendCoverage reads
//           (glyphs). A source only: no bitmap has this format.
// The layer is single-threaded, as is the program.
#pragma once

#include "platform/damage.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

namespace platform::gdi {

enum class Format : std::uint8_t { Mono1, Xrgb32, Bgr24, Coverage8 };

struct BitmapInfo {
    Format format = Format::Mono1;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes from one stored row to the next, > 0
    std::uint8_t* bits = nullptr; // the first stored row (the bottom one when !topDown)
    bool topDown = true;
};

// Fills *info for a live bitmap (the stock bitmap included); false for any other handle.
// Blits that wait for the bitmap (KeepStorageLazy) run first, so its bits are up to date.
bool GetBitmapInfo(win32::HBITMAP bitmap, BitmapInfo* info);
// The same without running them: for a caller that only hands the bits on to one that
// calls SettleStorage before it reads them (a present).
bool PeekBitmapInfo(win32::HBITMAP bitmap, BitmapInfo* info);

// Lazy blits. The bitmap whose pixels start at `bits` (a window's image, which the display
// backend reads later than the present that handed it over) may keep its blits waiting
// until its pixels are needed: each call is checked and its damage added at once, with the
// result it always had, but it runs when the bitmap is next read where it writes, written
// by other means, handed out (GetBitmapInfo), or one of its sources written or deleted;
// and a blit that a later copy overwrites whole never runs. A caller that reads the bits at
// another time calls SettleStorage first. A DIB section's bits written directly while a
// blit that reads them waits are not seen by it: call GetBitmapInfo of the lazy bitmap
// first (Win32's GdiFlush rule). False for memory that is no live bitmap's.
bool KeepStorageLazy(const void* bits);
// Runs the blits that wait for the bitmap whose pixels start at `bits` (none: nothing).
void SettleStorage(const void* bits);
// For such a lazy bitmap: settles it and gives where calls that ran wrote its pixels since
// the last call (all of it the first time, and after its bits were handed out), which
// clears it: a present need send nothing else of what it sent before. The damage of a blit
// that never ran, or wrote back what nothing had changed, is not in it. False for any
// other memory.
bool TakeWrittenStorage(const void* bits, DamageList* written);
// false: no blit waits from now on (those waiting run); tests compare both ways.
void KeepBlitsLazy(bool keep);
// Blits that were dropped unrun since the process started.
std::uint64_t LazyBlitsDropped();

// The bitmap selected into a memory DC (the 1x1 stock bitmap for a fresh one); 0 for a
// screen DC or a handle that is not a live DC.
win32::HBITMAP SelectedBitmap(win32::HDC hdc);

// The bounding rectangle (half-open) of the pixels the raster calls wrote into the bitmap
// since the last call, which clears it. Empty is all zero. Writes made directly through
// the bits pointer are not seen.
win32::RECT TakeDamage(win32::HBITMAP bitmap);
// The same as a few rectangles (damage.h), also clearing it: what a present copies and sends.
DamageList TakeDamageList(win32::HBITMAP bitmap);

// For the live 32-bit bitmap whose pixels start at `bits`, when they are top-down and a
// mapping of their own (a large bitmap, never a DIB section's): that mapping's length, and
// the damage not taken yet (written since the last TakeDamage). False for any other memory.
bool MappedStorage(const void* bits, std::size_t* mappedBytes, DamageList* untaken);
// Gives such a bitmap other pixels: `pixels`, a mapping of the same length that holds the
// same pixels (the display backend's buffers, wayland.h), freed with munmap when the bitmap
// goes. The old memory is the caller's from then on. False (nothing changed) for any other
// memory. Nobody keeps a bitmap's bits across calls that may present it, so none sees this;
// a blit looks its destination's rows up after it has read a screen source, since a screen
// read may be such a call.
bool MoveStorage(const void* bits, void* pixels);
// Guards such a bitmap (or ends its guard): its pixels are where they must not be written
// (a buffer the display holds). Before a raster call writes a guarded bitmap, the hook set
// below runs, which moves its pixels (MoveStorage, which ends the guard) or gives it
// memory of its own; reading it (as a source, or GetBitmapInfo's bits) is not guarded.
// False (nothing changed) for any other memory.
bool GuardStorage(const void* bits, bool guard);
void SetStorageGuardHook(void (*hook)());

// DCs (memory DCs and screen DCs from GetDC) and bitmaps alive now; the stock bitmap is
// not counted.
int LiveDCs();
int LiveBitmaps();

// ---- Fills and blends (not Win32 calls; the toolkit's painter and the text module use them)
// Fills `rect` (half-open, DC coordinates) with `color` (COLORREF 0x00BBGGRR), clipped to
// the bitmap. On a mono bitmap white gives 1 and anything else 0. FALSE for a handle that
// is not a memory DC, TRUE otherwise (also when nothing is inside).
win32::BOOL FillSolidRect(win32::HDC hdc, const win32::RECT& rect, win32::COLORREF color);

// Blends `color` into the DC's bitmap through an 8-bit coverage mask of width x height
// bytes whose rows are `stride` bytes apart; mask pixel (i, j) lands on (x + i, y + j).
// Each channel becomes (color * a + dst * (255 - a)) / 255, rounded to nearest, for a
// coverage a (0 leaves the pixel, 255 writes the colour); on a mono bitmap coverage of 128
// or more writes the colour as a fill would. Clipped to the bitmap and, when `clip` is not
// null, to *clip (half-open). FALSE for a handle that is not a memory DC or a null mask
// with a non-empty size, TRUE otherwise.
win32::BOOL BlendCoverage(win32::HDC hdc, int x, int y, const std::uint8_t* coverage, int width,
    int height, int stride, win32::COLORREF color, const win32::RECT* clip);

// true: every blit, fill and blend takes the generic path instead of its fast path (for
// tests).
void ForceGenericPaths(bool force);
// Whether fast paths whose rows have a vector form use it where the CPU has one (the
// default); with false they take their plain loops, so tests can check both.
void UseVectorRows(bool use);

} // namespace platform::gdi

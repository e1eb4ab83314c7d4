// gdi_internal.h: what the gdi_*.cpp files share: the object table's records, the raster
// operations as we dispatch them, and the row kernels (fast paths and the generic path).
//
// Sections: objects (gdi_objects.cpp), kernels (gdi_kernels.cpp), blits (gdi_blit.cpp,
// gdi_stretch.cpp).
#pragma once

#include "platform/gdi.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform::gdi::detail {

// ---- Objects -----------------------------------------------------------------------
// Storage comes from the heap, or for a large bitmap from mmap (`mapped` bytes): such pages
// are zero until written, and a page that is never written costs no memory.
struct FreeStorage {
    std::size_t mapped = 0;
    void operator()(std::uint32_t* p) const;
};

struct Bitmap {
    Format format = Format::Mono1;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes a stored row
    bool topDown = true;
    bool stock = false; // the shared 1x1 stock bitmap: never written, never deleted
    // Page-aligned: a row copy between two bitmaps of one width then has source and
    // destination at the same offset within a page, which keeps the C library's block copy
    // on its fast path (a small offset, as heap neighbours get, makes it several times
    // slower). At least 4 bytes beyond the last row: slack for 4-byte reads of 24 bpp pixels.
    std::unique_ptr<std::uint32_t, FreeStorage> storage;
    win32::HDC selectedIn = 0; // the one DC holding it (not tracked for the stock bitmap)
    DamageList damage; // written since the last TakeDamage
    // Its pixels are a buffer the display holds: the guard hook gives it other memory
    // before a raster call writes it (gdi.h, GuardStorage).
    bool guarded = false;
    // Blits into it may wait until its pixels are needed (gdi.h, KeepStorageLazy).
    bool lazy = false;
    // Of a lazy bitmap: where calls that ran wrote since TakeWrittenStorage last took it,
    // or all of it (its bits were handed out, and may have been written through them).
    DamageList written;
    bool writtenAll = false;

    std::uint8_t* Bits() { return reinterpret_cast<std::uint8_t*>(storage.get()); }
    // Row y counted from the top, and the step from one row to the next one down.
    std::uint8_t* Row(int y)
    {
        return Bits() + std::ptrdiff_t(topDown ? y : height - 1 - y) * stride;
    }
    std::ptrdiff_t Pitch() const { return topDown ? stride : -std::ptrdiff_t(stride); }
};

enum class DcKind : std::uint8_t { Memory, Screen };

struct Dc {
    DcKind kind = DcKind::Memory;
    win32::HBITMAP bitmap = 0; // memory DC: the selected bitmap, never 0
    win32::HWND window = 0; // screen DC: the window GetDC was given
};

Bitmap* FindBitmap(win32::HBITMAP handle);
Dc* FindDc(win32::HDC handle);
// The bitmap a memory DC draws on; nullptr for a screen DC or a bad handle.
Bitmap* DcBitmap(win32::HDC handle);
// The same for a call that writes the bitmap now: a guarded one gets memory it may write
// first, and blits that wait for it, or that read it, run first (gdi_lazy.cpp).
Bitmap* DcBitmapToWrite(win32::HDC handle);
// The same for a blit, which may wait itself (PerformBlit): blits that wait are not run yet.
Bitmap* DcBitmapToBlit(win32::HDC handle);
void AddDamage(Bitmap& bitmap, int left, int top, int right, int bottom);

// ---- Raster operations -------------------------------------------------------------
// The five raster operations of BitBlt/StretchBlt, then the two painting operations that
// share their table: Fill (no source; writes Job::color) and Blend (a Coverage8 source
// blends Job::color into the destination).
enum class Rop : std::uint8_t { SrcCopy, SrcAnd, SrcPaint, Blackness, DSna, Fill, Blend };
constexpr int kRopCount = 7;
constexpr int kFormatCount = 4;

// The operation with exactly this 32-bit code; false for any other code.
bool RopFromCode(win32::DWORD code, Rop* rop);
constexpr bool ReadsSource(Rop rop) { return rop != Rop::Blackness && rop != Rop::Fill; }

// ---- Row kernels -------------------------------------------------------------------
// One clipped rectangle: `height` rows of `width` pixels. dst and src point at the first
// row; dx and sx are pixel columns within those rows (bit columns for Mono1). Pitches are
// signed (bottom-up storage). Callers must do clipping; src is unused for Blackness and
// Fill; color (0x00RRGGBB) is used by Fill and Blend only.
// A Bgr24 source is read four bytes a pixel, so its buffer must have one byte of slack
// after the last pixel (bitmaps and the scratch copies have).
struct Job {
    std::uint8_t* dst = nullptr;
    std::ptrdiff_t dstPitch = 0;
    int dx = 0;
    const std::uint8_t* src = nullptr;
    std::ptrdiff_t srcPitch = 0;
    int sx = 0;
    int width = 0;
    int height = 0;
    std::uint32_t color = 0;
};

using Kernel = void (*)(const Job& job);

// The fast path for (op, source format, destination format), nullptr when there is none.
Kernel FindFastPath(Rop rop, Format src, Format dst);
// Name of that fast path ("srccopy_xrgb32_xrgb32"), nullptr when there is none.
const char* FastPathName(Rop rop, Format src, Format dst);
// The generic path: any combination, one pixel at a time through lines of values.
void GenericBlit(Rop rop, Format src, Format dst, const Job& job);
// Runs the job on its fast path, or on the generic one when forced or when there is none.
void RunBlit(Rop rop, Format src, Format dst, const Job& job);

// Value of a pixel in `to`'s value space: mono 0/1, colour 0x00RRGGBB.
constexpr std::uint32_t ConvertValue(std::uint32_t v, Format from, Format to)
{
    const bool fromMono = from == Format::Mono1;
    const bool toMono = to == Format::Mono1;
    if (fromMono && !toMono)
        return v ? 0xFFFFFFu : 0u;
    if (!fromMono && toMono)
        return v == 0xFFFFFFu ? 1u : 0u;
    return v;
}

// Loads n values of a row from column x, in the format's own value space (the generic
// path's line reader).
void LoadValues(Format format, const std::uint8_t* row, int x, int n, std::uint32_t* out);
// The same, ANDed into out.
void AndValues(Format format, const std::uint8_t* row, int x, int n, std::uint32_t* out);

// Bytes of storage a row of `width` pixels takes.
int RowBytes(Format format, int width);

// Grows a scratch buffer to at least n elements (never shrinks, so steady state allocates
// nothing) and returns its data.
template <typename T> T* Scratch(std::vector<T>& buffer, std::size_t n)
{
    if (buffer.size() < n)
        buffer.resize(n);
    return buffer.data();
}

// ---- Blits -------------------------------------------------------------------------
// What a blit reads from: the bitmap of a memory DC, or the screen behind a screen DC.
struct Source {
    Bitmap* bitmap = nullptr; // nullptr for the screen
    Format format = Format::Xrgb32;
    int width = 0;
    int height = 0;
};

// The source behind a DC; false for a bad handle, or a screen DC with no backend.
bool ResolveSource(win32::HDC hdc, Source* source);

// Source pixels ready for a kernel: `row` is the first row, `x` its first column.
struct SourceView {
    const std::uint8_t* row = nullptr;
    std::ptrdiff_t pitch = 0;
    int x = 0;
};

// Makes the source rectangle (x, y, width, height), which lies inside the source, readable
// while `dst` is written inside `dstRect`: the screen is read now; a rectangle of the
// destination bitmap itself that overlaps dstRect is copied first, so the blit reads the
// source as it was before it began. Uses a scratch buffer that grows, never shrinks.
// False when the screen could not be read.
bool ReadSource(const Source& source, const Bitmap& dst, const win32::RECT& dstRect, int x, int y,
    int width, int height, SourceView* view);

// Gives back a large scratch that a screen read left (call after the blit that used it).
void ReleaseScreenCopy();

// Narrows [lo, hi) to the i for which pos + i lies in [0, limit).
inline void ClipSpan(std::int64_t pos, std::int64_t limit, std::int64_t& lo, std::int64_t& hi)
{
    if (lo < -pos)
        lo = -pos;
    if (hi > limit - pos)
        hi = limit - pos;
}

// One validated blit call: its operation, its source and its rectangles as the call gave
// them (a stretch when `stretch`; for BitBlt, srcWidth and srcHeight are unused).
struct BlitCall {
    Rop rop = Rop::SrcCopy;
    Source source;
    bool stretch = false;
    int x = 0, y = 0, width = 0, height = 0;
    int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
};

// Runs the call into dst (gdi_blit.cpp, gdi_stretch.cpp), only inside *clip when clip is not
// null; with draw false it writes nothing. *written is the rectangle it writes (or would),
// empty when none. Adds no damage. FALSE when the screen could not be read.
win32::BOOL RunBitBlt(
    Bitmap& dst, const BlitCall& call, const win32::RECT* clip, bool draw, win32::RECT* written);
win32::BOOL RunStretchBlt(
    Bitmap& dst, const BlitCall& call, const win32::RECT* clip, bool draw, win32::RECT* written);

// ---- Lazy blits (gdi_lazy.cpp) -----------------------------------------------------
// Runs the call now, or, into a lazy bitmap, later (adding its damage either way): the result
// of BitBlt and StretchBlt for a validated call.
win32::BOOL PerformBlit(Bitmap& dst, const BlitCall& call);
// Before `bitmap` is written now: the blits that wait for it, and those that read it, run.
void BeforeWrite(const Bitmap& bitmap);
// Before `area` of `bitmap` is read: the blits that wait for it there run (all of them).
void BeforeRead(const Bitmap& bitmap, const win32::RECT& area);
// Before all of `bitmap` is read, or handed out: every blit that waits for it runs.
void BeforeReadAll(const Bitmap& bitmap);

// BitBlt without its trace line (StretchBlt hands equal sizes and BLACKNESS to it).
win32::BOOL DoBitBlt(win32::HDC dest, int x, int y, int width, int height, win32::HDC src, int srcX,
    int srcY, win32::DWORD rop);

} // namespace platform::gdi::detail

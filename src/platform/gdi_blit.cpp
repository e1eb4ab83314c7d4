// gdi_blit.cpp: BitBlt, and the source handling that BitBlt and StretchBlt share (screen
// reads, blits within one bitmap).
//
// BitBlt clips once: pixel (i, j) of the rectangle is written only when (x+i, y+j) is
// inside the destination and, for an operation that reads the source, (sx+i, sy+j) is
// inside the source. The clipped rectangle then goes to one row kernel.
#include "platform/backend.h"
#include "platform/gdi_internal.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstring>

namespace platform::gdi::detail {
namespace {

using namespace win32;

// Holds the screen pixels a blit reads, or a copy of an overlapping source rectangle.
std::vector<std::uint32_t> g_sourceCopy;

// A scratch this large after a screen read is given back (captures are rare and large).
constexpr std::size_t kKeptScratchPixels = 64 * 1024;
// A blit from the screen reads it in bands of at most this many pixels.
constexpr std::size_t kScreenBandPixels = 64 * 1024;

bool Overlaps(const RECT& a, int x, int y, int width, int height)
{
    return a.left < x + width && x < a.right && a.top < y + height && y < a.bottom;
}

} // namespace

bool ResolveSource(HDC hdc, Source* source)
{
    Dc* dc = FindDc(hdc);
    if (!dc)
        return false;
    if (dc->kind == DcKind::Screen) {
        if (!HasBackend())
            return false;
        *source
            = Source { nullptr, Format::Xrgb32, Backend().ScreenWidth(), Backend().ScreenHeight() };
        return true;
    }
    Bitmap* bitmap = FindBitmap(dc->bitmap);
    if (!bitmap)
        return false;
    *source = Source { bitmap, bitmap->format, bitmap->width, bitmap->height };
    return true;
}

bool ReadSource(const Source& source, const Bitmap& dst, const RECT& dstRect, int x, int y,
    int width, int height, SourceView* view)
{
    if (!source.bitmap) {
        // The backend's own copy when it has one (no scratch as large as the screen).
        PixelView screen;
        if (HasBackend() && Backend().ReadScreenView(x, y, width, height, &screen)) {
            *view = SourceView { reinterpret_cast<const std::uint8_t*>(screen.pixels),
                std::ptrdiff_t(screen.stride) * 4, 0 };
            return true;
        }
        const std::size_t count = std::size_t(width) * height;
        std::uint32_t* pixels = Scratch(g_sourceCopy, count);
        if (!HasBackend() || !Backend().ReadScreen(x, y, width, height, pixels, width))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            pixels[i] &= 0xFFFFFFu; // colour values are 24-bit; the X byte may be anything
        *view = SourceView { reinterpret_cast<const std::uint8_t*>(pixels),
            std::ptrdiff_t(width) * 4, 0 };
        return true;
    }
    Bitmap& bitmap = *source.bitmap;
    BeforeRead(bitmap, RECT { x, y, x + width, y + height });
    if (&bitmap != &dst || !Overlaps(dstRect, x, y, width, height)) {
        *view = SourceView { bitmap.Row(y), bitmap.Pitch(), x };
        return true;
    }
    // Within one bitmap: copy the source rows first (whole bytes, so a mono rectangle keeps
    // its bit offset).
    int first = 0, bytes = 0, column = 0;
    if (bitmap.format == Format::Mono1) {
        first = x >> 3;
        bytes = ((x + width - 1) >> 3) - first + 1;
        column = x & 7;
    } else {
        const int bpp = bitmap.format == Format::Xrgb32 ? 4 : 3;
        first = x * bpp;
        bytes = width * bpp;
    }
    const std::size_t pitch = (std::size_t(bytes) + 3) & ~std::size_t(3);
    auto* copy = reinterpret_cast<std::uint8_t*>(
        Scratch(g_sourceCopy, pitch / 4 * std::size_t(height) + 1)); // + slack
    for (int j = 0; j < height; ++j)
        std::memcpy(copy + pitch * j, bitmap.Row(y + j) + first, std::size_t(bytes));
    *view = SourceView { copy, std::ptrdiff_t(pitch), column };
    return true;
}

void ReleaseScreenCopy()
{
    if (g_sourceCopy.capacity() > kKeptScratchPixels)
        std::vector<std::uint32_t>().swap(g_sourceCopy);
}

BOOL DoBitBlt(
    HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD code)
{
    Bitmap* dst = DcBitmapToBlit(dest);
    Rop rop;
    Source source;
    if (!dst || !RopFromCode(code, &rop) || (ReadsSource(rop) && !ResolveSource(src, &source)))
        return FALSE;
    if (width <= 0 || height <= 0 || dst->stock)
        return TRUE;
    BlitCall call;
    call.rop = rop;
    call.source = source;
    call.x = x;
    call.y = y;
    call.width = width;
    call.height = height;
    call.srcX = srcX;
    call.srcY = srcY;
    return PerformBlit(*dst, call);
}

BOOL RunBitBlt(Bitmap& dstBitmap, const BlitCall& call, const RECT* clip, bool draw, RECT* written)
{
    Bitmap* dst = &dstBitmap;
    const Rop rop = call.rop;
    const Source& source = call.source;
    const int x = call.x, y = call.y, srcX = call.srcX, srcY = call.srcY;
    *written = RECT {};

    // Clip once: columns [i0, i1) and rows [j0, j1) of the rectangle are written.
    std::int64_t i0 = 0, i1 = call.width, j0 = 0, j1 = call.height;
    ClipSpan(x, dst->width, i0, i1);
    ClipSpan(y, dst->height, j0, j1);
    if (clip) {
        i0 = std::max<std::int64_t>(i0, std::int64_t(clip->left) - x);
        i1 = std::min<std::int64_t>(i1, std::int64_t(clip->right) - x);
        j0 = std::max<std::int64_t>(j0, std::int64_t(clip->top) - y);
        j1 = std::min<std::int64_t>(j1, std::int64_t(clip->bottom) - y);
    }
    if (ReadsSource(rop)) {
        ClipSpan(srcX, source.width, i0, i1);
        ClipSpan(srcY, source.height, j0, j1);
    }
    if (i0 >= i1 || j0 >= j1)
        return TRUE;
    const int dx = int(x + i0), dy = int(y + j0), w = int(i1 - i0), h = int(j1 - j0);
    *written = RECT { dx, dy, dx + w, dy + h };
    if (!draw)
        return TRUE;

    Job job;
    job.dst = dst->Row(dy);
    job.dstPitch = dst->Pitch();
    job.dx = dx;
    job.width = w;
    job.height = h;
    if (ReadsSource(rop) && !source.bitmap) {
        // The screen, band by band: the backend's view of a band (or the scratch copy)
        // stays small however large the blit is. Every pixel is independent of the others,
        // so the bands draw what one pass would.
        const int band = int(std::max<std::size_t>(1, kScreenBandPixels / std::size_t(w)));
        for (int top = 0; top < h; top += band) {
            const int rows = std::min(band, h - top);
            SourceView view;
            const RECT part { dx, dy + top, dx + w, dy + top + rows };
            if (!ReadSource(
                    source, *dst, part, int(srcX + i0), int(srcY + j0) + top, w, rows, &view)) {
                ReleaseScreenCopy();
                *written = RECT {};
                return FALSE;
            }
            job.dst = dst->Row(dy + top);
            job.height = rows;
            job.src = view.row;
            job.srcPitch = view.pitch;
            job.sx = view.x;
            RunBlit(rop, source.format, dst->format, job);
        }
        ReleaseScreenCopy();
        return TRUE;
    }
    if (ReadsSource(rop)) {
        SourceView view;
        if (!ReadSource(source, *dst, *written, int(srcX + i0), int(srcY + j0), w, h, &view)) {
            *written = RECT {};
            return FALSE;
        }
        job.src = view.row;
        job.srcPitch = view.pitch;
        job.sx = view.x;
    }
    RunBlit(rop, source.format, dst->format, job);
    return TRUE;
}

} // namespace platform::gdi::detail

namespace win32 {

// Returns 1 for a call with live DCs and a known operation, also when it writes nothing
// (empty or fully clipped), 0 for a bad handle, an unknown operation (nothing is drawn) or
// a screen that could not be read. The source DC is not looked at for BLACKNESS.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    platform::trace::Scope scope;
    const BOOL result
        = platform::gdi::detail::DoBitBlt(dest, x, y, width, height, src, srcX, srcY, rop);
    if (scope.Outer())
        platform::trace::Line("BitBlt 0x%08X %d %d %d %d 0x%08X %d %d 0x%08X -> %d", dest, x, y,
            width, height, src, srcX, srcY, rop, result);
    return result;
}

} // namespace win32

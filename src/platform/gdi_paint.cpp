// gdi_paint.cpp: solid fills and coverage-mask blends into a DC's bitmap, the two painting
// operations the toolkit's painter and the text module draw with.
//
// Both clip once (bitmap, then the caller's clip rectangle), then hand one rectangle to the
// raster's kernel table (Rop::Fill, Rop::Blend), so they have fast paths checked against
// the generic path like every blit.
#include "platform/gdi_internal.h"

#include <algorithm>

namespace platform::gdi {
namespace {

using namespace win32;

// COLORREF 0x00BBGGRR as a colour value 0x00RRGGBB.
std::uint32_t ColorValue(COLORREF c)
{
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// rect ∩ the bitmap; false when empty.
bool ClipToBitmap(const detail::Bitmap& bitmap, RECT& rect)
{
    rect.left = std::max<LONG>(rect.left, 0);
    rect.top = std::max<LONG>(rect.top, 0);
    rect.right = std::min<LONG>(rect.right, bitmap.width);
    rect.bottom = std::min<LONG>(rect.bottom, bitmap.height);
    return rect.left < rect.right && rect.top < rect.bottom;
}

} // namespace

BOOL FillSolidRect(HDC hdc, const RECT& rect, COLORREF color)
{
    detail::Bitmap* bitmap = detail::DcBitmapToWrite(hdc);
    if (!bitmap)
        return FALSE;
    RECT r = rect;
    if (bitmap->stock || !ClipToBitmap(*bitmap, r))
        return TRUE;
    detail::Job job;
    job.dst = bitmap->Row(r.top);
    job.dstPitch = bitmap->Pitch();
    job.dx = r.left;
    job.width = r.right - r.left;
    job.height = r.bottom - r.top;
    job.color = ColorValue(color);
    detail::RunBlit(detail::Rop::Fill, Format::Mono1, bitmap->format, job);
    detail::AddDamage(*bitmap, r.left, r.top, r.right, r.bottom);
    return TRUE;
}

BOOL BlendCoverage(HDC hdc, int x, int y, const std::uint8_t* coverage, int width, int height,
    int stride, COLORREF color, const RECT* clip)
{
    detail::Bitmap* bitmap = detail::DcBitmapToWrite(hdc);
    if (!bitmap || (!coverage && width > 0 && height > 0))
        return FALSE;
    if (width <= 0 || height <= 0 || bitmap->stock)
        return TRUE;
    // The mask's rectangle in DC coordinates (64-bit: x + width may not fit in 32 bits).
    std::int64_t left = x, top = y, right = std::int64_t(x) + width,
                 bottom = std::int64_t(y) + height;
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, bitmap->width);
    bottom = std::min<std::int64_t>(bottom, bitmap->height);
    if (clip) {
        left = std::max<std::int64_t>(left, clip->left);
        top = std::max<std::int64_t>(top, clip->top);
        right = std::min<std::int64_t>(right, clip->right);
        bottom = std::min<std::int64_t>(bottom, clip->bottom);
    }
    if (left >= right || top >= bottom)
        return TRUE;
    detail::Job job;
    job.dst = bitmap->Row(int(top));
    job.dstPitch = bitmap->Pitch();
    job.dx = int(left);
    job.src = coverage + (top - y) * std::int64_t(stride);
    job.srcPitch = stride;
    job.sx = int(left - x);
    job.width = int(right - left);
    job.height = int(bottom - top);
    job.color = ColorValue(color);
    detail::RunBlit(detail::Rop::Blend, Format::Coverage8, bitmap->format, job);
    detail::AddDamage(*bitmap, int(left), int(top), int(right), int(bottom));
    return TRUE;
}

} // namespace platform::gdi

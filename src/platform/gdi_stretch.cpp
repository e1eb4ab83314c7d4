// gdi_stretch.cpp: StretchBlt, in the one stretch mode the program uses: the source
// pixels a destination pixel covers are combined with AND (black wins when shrinking).
//
// Destination column i covers source columns sx + a .. sx + b - 1 with a = floor(i*sw/w)
// and b = max(a + 1, floor((i+1)*sw/w)), rows likewise. A destination pixel is written only
// when it is inside the destination and its whole footprint is inside the source. Both
// a and b grow with i, so the columns (and rows) that may be written are one contiguous
// span, found once per call.
//
// Per destination row: AND the footprint's source rows into a line of values, AND each
// column's footprint out of that line into a row in the destination's value space, and
// hand that row to the same row kernels as BitBlt (runs of destination rows with the same
// footprint share one row). Equal sizes and BLACKNESS are exactly BitBlt.
#include "platform/gdi_internal.h"
#include "platform/trace.h"

#include <algorithm>

namespace platform::gdi::detail {
namespace {

using namespace win32;

struct Span {
    std::int64_t a; // first source index, absolute
    std::int64_t b; // one past the last
};

// Footprints for destination indexes [lo, hi) of a size-d run read from a size-s run at
// pos in a source of `limit`; narrows [lo, hi) to the indexes whose footprint lies inside.
// floor(i*s/d) is stepped with a quotient and a remainder, so there is no division per
// index.
void Footprints(std::int64_t d, std::int64_t s, std::int64_t pos, std::int64_t limit,
    std::int64_t& lo, std::int64_t& hi, Span* spans)
{
    const std::int64_t q = s / d, r = s % d;
    std::int64_t a = lo * s / d, rem = lo * s % d;
    for (std::int64_t i = lo; i < hi; ++i) {
        std::int64_t next = a + q; // floor((i+1)*s/d)
        rem += r;
        if (rem >= d) {
            ++next;
            rem -= d;
        }
        spans[i - lo] = Span { pos + a, pos + std::max(a + 1, next) };
        a = next;
    }
    std::int64_t first = 0, last = hi - lo;
    while (first < last && spans[first].a < 0)
        ++first;
    while (last > first && spans[last - 1].b > limit)
        --last;
    if (first > 0)
        for (std::int64_t k = first; k < last; ++k)
            spans[k - first] = spans[k];
    hi = lo + last;
    lo = lo + first;
}

// Scratch, kept between calls.
std::vector<Span> g_columns;
std::vector<Span> g_rows;
std::vector<std::int32_t> g_columnFirst; // per destination column, relative to c0
std::vector<std::int32_t> g_columnCount;
std::vector<std::uint32_t> g_columnValues; // source columns, ANDed down a footprint's rows
std::vector<std::uint32_t> g_stretchedRow; // one destination row of source values
std::vector<std::uint8_t> g_monoRow; // the same, packed, for a mono destination

// ANDs source rows [r0, r1) of the view into n values, converted to `to`'s value space.
void AndRows(const SourceView& view, Format from, Format to, std::int64_t r0, std::int64_t r1,
    int n, std::uint32_t* out)
{
    LoadValues(from, view.row + r0 * view.pitch, view.x, n, out);
    for (std::int64_t r = r0 + 1; r < r1; ++r)
        AndValues(from, view.row + r * view.pitch, view.x, n, out);
    // AND commutes with both conversions, so converting once afterwards is exact.
    if ((from == Format::Mono1) != (to == Format::Mono1))
        for (int k = 0; k < n; ++k)
            out[k] = ConvertValue(out[k], from, to);
}

BOOL DoStretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
    int srcWidth, int srcHeight, DWORD code)
{
    Bitmap* dst = DcBitmapToBlit(dest);
    Rop rop;
    Source source;
    if (!dst || !RopFromCode(code, &rop) || (ReadsSource(rop) && !ResolveSource(src, &source)))
        return FALSE;
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0 || dst->stock)
        return TRUE;
    if ((width == srcWidth && height == srcHeight) || !ReadsSource(rop))
        return DoBitBlt(dest, x, y, width, height, src, srcX, srcY, code);
    BlitCall call;
    call.rop = rop;
    call.source = source;
    call.stretch = true;
    call.x = x;
    call.y = y;
    call.width = width;
    call.height = height;
    call.srcX = srcX;
    call.srcY = srcY;
    call.srcWidth = srcWidth;
    call.srcHeight = srcHeight;
    return PerformBlit(*dst, call);
}

} // namespace

BOOL RunStretchBlt(
    Bitmap& dstBitmap, const BlitCall& call, const RECT* clip, bool draw, RECT* written)
{
    Bitmap* dst = &dstBitmap;
    const Rop rop = call.rop;
    const Source& source = call.source;
    const int x = call.x, y = call.y;
    *written = RECT {};

    // Clip once: to the destination (and the clip), then to the footprints inside the source.
    std::int64_t i0 = 0, i1 = call.width, j0 = 0, j1 = call.height;
    ClipSpan(x, dst->width, i0, i1);
    ClipSpan(y, dst->height, j0, j1);
    if (clip) {
        i0 = std::max<std::int64_t>(i0, std::int64_t(clip->left) - x);
        i1 = std::min<std::int64_t>(i1, std::int64_t(clip->right) - x);
        j0 = std::max<std::int64_t>(j0, std::int64_t(clip->top) - y);
        j1 = std::min<std::int64_t>(j1, std::int64_t(clip->bottom) - y);
    }
    if (i0 >= i1 || j0 >= j1)
        return TRUE;
    Span* columns = Scratch(g_columns, std::size_t(i1 - i0));
    Span* rows = Scratch(g_rows, std::size_t(j1 - j0));
    Footprints(call.width, call.srcWidth, call.srcX, source.width, i0, i1, columns);
    Footprints(call.height, call.srcHeight, call.srcY, source.height, j0, j1, rows);
    if (i0 >= i1 || j0 >= j1)
        return TRUE;
    const int dx = int(x + i0), dy = int(y + j0), w = int(i1 - i0), h = int(j1 - j0);
    *written = RECT { dx, dy, dx + w, dy + h };
    if (!draw)
        return TRUE;

    // The source rectangle all footprints lie in.
    const std::int64_t c0 = columns[0].a, c1 = columns[w - 1].b;
    const std::int64_t r0 = rows[0].a, r1 = rows[h - 1].b;
    const int n = int(c1 - c0);
    SourceView view;
    if (!ReadSource(source, *dst, *written, int(c0), int(r0), n, int(r1 - r0), &view)) {
        *written = RECT {};
        return FALSE;
    }

    // A colour destination takes the stretched row as Xrgb32 values, a mono one as bits.
    const bool mono = dst->format == Format::Mono1;
    const Format rowFormat = mono ? Format::Mono1 : Format::Xrgb32;
    std::uint32_t* values = Scratch(g_columnValues, std::size_t(n));
    std::uint32_t* stretched = Scratch(g_stretchedRow, std::size_t(w));
    std::uint8_t* packed = Scratch(g_monoRow, std::size_t(w + 7) / 8);
    // Column footprints as compact offsets into the line of values; when every footprint
    // is one column (enlarging), a destination row just picks values.
    std::int32_t* first = Scratch(g_columnFirst, std::size_t(w));
    std::int32_t* count = Scratch(g_columnCount, std::size_t(w));
    bool single = true;
    for (int i = 0; i < w; ++i) {
        first[i] = std::int32_t(columns[i].a - c0);
        count[i] = std::int32_t(columns[i].b - columns[i].a);
        single = single && count[i] == 1;
    }

    Job job;
    job.dstPitch = dst->Pitch();
    job.dx = dx;
    job.src = mono ? packed : reinterpret_cast<const std::uint8_t*>(stretched);
    job.srcPitch = 0; // every row of a run reads the same stretched row
    job.width = w;
    for (int j = 0; j < h;) {
        int run = 1;
        while (j + run < h && rows[j + run].a == rows[j].a && rows[j + run].b == rows[j].b)
            ++run;
        AndRows(view, source.format, dst->format, rows[j].a - r0, rows[j].b - r0, n, values);
        if (single) {
            for (int i = 0; i < w; ++i)
                stretched[i] = values[first[i]];
        } else {
            for (int i = 0; i < w; ++i) {
                const std::uint32_t* v = values + first[i];
                std::uint32_t all = v[0];
                for (int k = 1; k < count[i]; ++k)
                    all &= v[k];
                stretched[i] = all;
            }
        }
        if (mono) {
            for (int i = 0; i < w; i += 8)
                packed[i >> 3] = 0;
            for (int i = 0; i < w; ++i)
                packed[i >> 3] |= std::uint8_t(stretched[i] << (7 - (i & 7)));
        }
        job.dst = dst->Row(dy + j);
        job.height = run;
        RunBlit(rop, rowFormat, dst->format, job);
        j += run;
    }
    if (!source.bitmap)
        ReleaseScreenCopy();
    return TRUE;
}

} // namespace platform::gdi::detail

namespace win32 {

// Results as BitBlt: 1 for a valid call (also when it writes nothing), 0 for a bad handle,
// an unknown operation or a screen that could not be read.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
    int srcWidth, int srcHeight, DWORD rop)
{
    platform::trace::Scope scope;
    const BOOL result = platform::gdi::detail::DoStretchBlt(
        dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
    if (scope.Outer())
        platform::trace::Line("StretchBlt 0x%08X %d %d %d %d 0x%08X %d %d %d %d 0x%08X -> %d", dest,
            x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop, result);
    return result;
}

} // namespace win32

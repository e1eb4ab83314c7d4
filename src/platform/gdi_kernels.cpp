// gdi_kernels.cpp: the row kernels under BitBlt and StretchBlt.
//
// Sections: pixel access; the fast paths (one template instantiated per entry of the
// table, named op_src_dst), with the fills and coverage blends; the generic path; dispatch.
//
// Every kernel gets a rectangle that is already clipped (Job) and runs tight row loops:
// no bounds tests, no calls per pixel. The generic path handles any combination through
// lines of plain values and is the reference the fast paths are tested against
// (ForceGenericPaths). Destinations in Mono1 have no fast path: nothing draws into masks
// often enough to need one.
#include "platform/gdi_internal.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform::gdi::detail {
namespace {

// ---- Pixel access --------------------------------------------------------------------
// Values are in the format's own space: 0/1 for Mono1, 0x00RRGGBB for colour.
template <Format F> inline std::uint32_t Load(const std::uint8_t* row, int x)
{
    if constexpr (F == Format::Mono1) {
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    } else if constexpr (F == Format::Coverage8) {
        return row[x];
    } else if constexpr (F == Format::Xrgb32) {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * std::ptrdiff_t(x), 4);
        return v;
    } else {
        // One 4-byte read: every 24 bpp buffer has a byte of slack after its last pixel.
        std::uint32_t v;
        std::memcpy(&v, row + 3 * std::ptrdiff_t(x), 4);
        return v & 0xFFFFFFu;
    }
}

template <Format F> inline void Store(std::uint8_t* row, int x, std::uint32_t v)
{
    static_assert(F != Format::Mono1, "mono destinations take the generic path");
    if constexpr (F == Format::Xrgb32) {
        std::memcpy(row + 4 * std::ptrdiff_t(x), &v, 4);
    } else {
        std::uint8_t* p = row + 3 * std::ptrdiff_t(x);
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v >> 16);
    }
}

template <Format F> constexpr int kBytesPerPixel = F == Format::Xrgb32 ? 4 : 3;

template <Format S, Format D> constexpr std::uint32_t Convert(std::uint32_t v)
{
    if constexpr (S == Format::Mono1 && D != Format::Mono1)
        return (0u - v) & 0xFFFFFFu; // 0 -> black, 1 -> white
    else
        return ConvertValue(v, S, D);
}

// Bitwise on the values; d and s never carry bits above the value's width, so neither
// does the result.
template <Rop R> constexpr std::uint32_t Apply(std::uint32_t d, std::uint32_t s)
{
    if constexpr (R == Rop::SrcCopy)
        return s;
    else if constexpr (R == Rop::SrcAnd)
        return d & s;
    else if constexpr (R == Rop::SrcPaint)
        return d | s;
    else if constexpr (R == Rop::DSna)
        return d & ~s;
    else
        return 0;
}

// ---- Fast paths ----------------------------------------------------------------------
// One row: n pixels from source column sx of s into the destination pixels at d. Within a
// row the source and destination bytes never overlap (an overlapping source is copied
// first), hence __restrict, which lets the compiler keep everything in registers.
// Eight pixels of a mono byte as colour values, leftmost (high bit) first.
constexpr auto kMonoExpansion = [] {
    std::array<std::array<std::uint32_t, 8>, 256> table {};
    for (int byte = 0; byte < 256; ++byte)
        for (int k = 0; k < 8; ++k)
            table[byte][k] = (byte >> (7 - k)) & 1 ? 0xFFFFFFu : 0u;
    return table;
}();

// Mono into 32 bpp, eight pixels a source byte (two bytes merged when sx is not a
// multiple of 8), then the rest one by one.
template <Rop R>
inline void MonoRowToXrgb32(
    std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int sx, int n)
{
    const int shift = sx & 7;
    const std::uint8_t* p = s + (sx >> 3);
    int i = 0;
    for (; i + 8 <= n; i += 8, ++p) {
        // Pixels i..i+7 end inside the row, so p[1] is read only when they reach it.
        const unsigned byte
            = shift ? ((unsigned(p[0]) << shift) | (p[1] >> (8 - shift))) & 0xFFu : p[0];
        const std::uint32_t* masks = kMonoExpansion[byte].data();
        for (int k = 0; k < 8; ++k)
            Store<Format::Xrgb32>(d, i + k, Apply<R>(Load<Format::Xrgb32>(d, i + k), masks[k]));
    }
    for (; i < n; ++i) {
        const std::uint32_t v
            = Convert<Format::Mono1, Format::Xrgb32>(Load<Format::Mono1>(s, sx + i));
        Store<Format::Xrgb32>(d, i, Apply<R>(Load<Format::Xrgb32>(d, i), v));
    }
}

// 24 bpp into 32 bpp, one by one: the reference for the vector form below and its tail.
inline void Bgr24RowToXrgb32Scalar(
    std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n)
{
    for (int i = 0; i < n; ++i)
        Store<Format::Xrgb32>(d, i, Load<Format::Bgr24>(s, i));
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels from three 16-byte loads (exactly their 48 bytes, no read past them), four
// pixels a shuffle, the fourth byte zeroed. A row of 16 or more ends with one more group of
// sixteen that overlaps the last: it writes the same values again. The engine's sky strips,
// 24 bpp copies 20 to 50 pixels wide, are most of a frame's raster work.
__attribute__((target("ssse3"))) inline void Sixteen24To32(
    std::uint8_t* __restrict d, const std::uint8_t* __restrict s)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    __m128i* to = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(to, _mm_shuffle_epi8(a, spread));
    _mm_storeu_si128(to + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
    _mm_storeu_si128(to + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
    _mm_storeu_si128(to + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
}

__attribute__((target("ssse3"))) void Bgr24RowToXrgb32Ssse3(
    std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n)
{
    if (n < 16) {
        Bgr24RowToXrgb32Scalar(d, s, n);
        return;
    }
    int i = 0;
    for (; i + 16 <= n; i += 16)
        Sixteen24To32(d + 4 * std::ptrdiff_t(i), s + 3 * std::ptrdiff_t(i));
    if (i < n)
        Sixteen24To32(d + 4 * std::ptrdiff_t(n - 16), s + 3 * std::ptrdiff_t(n - 16));
}

// Asked while static objects are being built, so the CPU is examined here first.
const bool g_hasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

bool g_vectorRows = true; // UseVectorRows

inline void Bgr24RowToXrgb32(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n)
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_hasSsse3 && g_vectorRows) {
        Bgr24RowToXrgb32Ssse3(d, s, n);
        return;
    }
#endif
    Bgr24RowToXrgb32Scalar(d, s, n);
}

template <Rop R, Format S, Format D>
inline void BlitRow(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int sx, int n)
{
    constexpr int bpp = kBytesPerPixel<D>;
    if constexpr (R == Rop::Blackness) {
        std::memset(d, 0, std::size_t(n) * bpp);
    } else if constexpr (R == Rop::SrcCopy && S == D) {
        std::memcpy(d, s + std::ptrdiff_t(sx) * bpp, std::size_t(n) * bpp);
    } else if constexpr (R == Rop::SrcCopy && S == Format::Bgr24 && D == Format::Xrgb32) {
        Bgr24RowToXrgb32(d, s + 3 * std::ptrdiff_t(sx), n);
    } else if constexpr (S == Format::Mono1 && D == Format::Xrgb32) {
        MonoRowToXrgb32<R>(d, s, sx, n);
    } else {
        for (int i = 0; i < n; ++i) {
            const std::uint32_t v = Convert<S, D>(Load<S>(s, sx + i));
            if constexpr (R == Rop::SrcCopy)
                Store<D>(d, i, v);
            else
                Store<D>(d, i, Apply<R>(Load<D>(d, i), v));
        }
    }
}

template <Rop R, Format S, Format D> void Blit(const Job& job)
{
    const Job k = job; // locals: stores to pixels cannot touch them
    std::uint8_t* dst = k.dst + std::ptrdiff_t(k.dx) * kBytesPerPixel<D>;
    for (int j = 0; j < k.height; ++j)
        BlitRow<R, S, D>(dst + j * k.dstPitch,
            R == Rop::Blackness ? nullptr : k.src + j * k.srcPitch, k.sx, k.width);
}

// ---- Fills and coverage blends ---------------------------------------------------------
// x / 255 rounded to nearest for x in [0, 255 * 255], without a division: the fast paths'
// form (the generic path divides). Works on two 16-bit lanes at once (0x00FF00FF masks).
constexpr std::uint32_t Div255Lanes(std::uint32_t x)
{
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

template <Format D> void FillRows(const Job& job)
{
    const Job k = job;
    std::uint8_t* dst = k.dst + std::ptrdiff_t(k.dx) * kBytesPerPixel<D>;
    for (int j = 0; j < k.height; ++j) {
        std::uint8_t* __restrict d = dst + j * k.dstPitch;
        for (int i = 0; i < k.width; ++i)
            Store<D>(d, i, k.color);
    }
}

// One pixel: colour c over d with coverage a (1..254), both 0x00RRGGBB.
inline std::uint32_t BlendPixel(std::uint32_t d, std::uint32_t c, std::uint32_t a)
{
    const std::uint32_t rb = (c & 0xFF00FFu) * a + (d & 0xFF00FFu) * (255 - a);
    const std::uint32_t g = ((c >> 8) & 0xFFu) * a + ((d >> 8) & 0xFFu) * (255 - a);
    return Div255Lanes(rb) | (Div255Lanes(g) << 8);
}

template <Format D> void BlendRows(const Job& job)
{
    const Job k = job;
    std::uint8_t* dst = k.dst + std::ptrdiff_t(k.dx) * kBytesPerPixel<D>;
    for (int j = 0; j < k.height; ++j) {
        std::uint8_t* __restrict d = dst + j * k.dstPitch;
        const std::uint8_t* __restrict a = k.src + j * k.srcPitch + k.sx;
        for (int i = 0; i < k.width; ++i) {
            const std::uint32_t cover = a[i];
            if (cover == 255)
                Store<D>(d, i, k.color);
            else if (cover != 0)
                Store<D>(d, i, BlendPixel(Load<D>(d, i), k.color, cover));
        }
    }
}

struct FastPath {
    Rop rop;
    Format src;
    Format dst;
    const char* name;
    Kernel kernel;
};

#define VORTEL_FAST_PATH(op, Op, src, Src, dst, Dst)                                               \
    FastPath                                                                                       \
    {                                                                                              \
        Rop::Op, Format::Src, Format::Dst, #op "_" #src "_" #dst,                                  \
            &Blit<Rop::Op, Format::Src, Format::Dst>                                               \
    }
#define VORTEL_FAST_PATHS_INTO(dst, Dst)                                                           \
    VORTEL_FAST_PATH(srccopy, SrcCopy, mono1, Mono1, dst, Dst),                                    \
        VORTEL_FAST_PATH(srccopy, SrcCopy, xrgb32, Xrgb32, dst, Dst),                              \
        VORTEL_FAST_PATH(srccopy, SrcCopy, bgr24, Bgr24, dst, Dst),                                \
        VORTEL_FAST_PATH(srcand, SrcAnd, mono1, Mono1, dst, Dst),                                  \
        VORTEL_FAST_PATH(srcand, SrcAnd, xrgb32, Xrgb32, dst, Dst),                                \
        VORTEL_FAST_PATH(srcand, SrcAnd, bgr24, Bgr24, dst, Dst),                                  \
        VORTEL_FAST_PATH(srcpaint, SrcPaint, mono1, Mono1, dst, Dst),                              \
        VORTEL_FAST_PATH(srcpaint, SrcPaint, xrgb32, Xrgb32, dst, Dst),                            \
        VORTEL_FAST_PATH(srcpaint, SrcPaint, bgr24, Bgr24, dst, Dst),                              \
        VORTEL_FAST_PATH(dsna, DSna, mono1, Mono1, dst, Dst),                                      \
        VORTEL_FAST_PATH(dsna, DSna, xrgb32, Xrgb32, dst, Dst),                                    \
        VORTEL_FAST_PATH(dsna, DSna, bgr24, Bgr24, dst, Dst),                                      \
        VORTEL_FAST_PATH(blackness, Blackness, any, Mono1, dst, Dst)

// Blackness and Fill read no source: their entries (source "any"/"solid") serve every
// source format.
constexpr FastPath kFastPaths[] = {
    VORTEL_FAST_PATHS_INTO(xrgb32, Xrgb32),
    VORTEL_FAST_PATHS_INTO(bgr24, Bgr24),
    { Rop::Fill, Format::Mono1, Format::Xrgb32, "fill_solid_xrgb32", &FillRows<Format::Xrgb32> },
    { Rop::Fill, Format::Mono1, Format::Bgr24, "fill_solid_bgr24", &FillRows<Format::Bgr24> },
    { Rop::Blend, Format::Coverage8, Format::Xrgb32, "blend_coverage8_xrgb32",
        &BlendRows<Format::Xrgb32> },
    { Rop::Blend, Format::Coverage8, Format::Bgr24, "blend_coverage8_bgr24",
        &BlendRows<Format::Bgr24> },
};

#undef VORTEL_FAST_PATHS_INTO
#undef VORTEL_FAST_PATH

constexpr int Index(Rop rop, Format src, Format dst)
{
    if (!ReadsSource(rop))
        src = Format::Mono1;
    return (int(rop) * kFormatCount + int(src)) * kFormatCount + int(dst);
}

const FastPath* Lookup(Rop rop, Format src, Format dst)
{
    static const auto table = [] {
        std::array<const FastPath*, kRopCount * kFormatCount * kFormatCount> t {};
        for (const FastPath& path : kFastPaths)
            t[Index(path.rop, path.src, path.dst)] = &path;
        return t;
    }();
    return table[Index(rop, src, dst)];
}

bool g_forceGeneric = false;

// ---- Generic path --------------------------------------------------------------------
// Reads n values from column x; with And, ANDs them into out instead.
template <bool And>
void LoadLine(
    Format format, const std::uint8_t* __restrict row, int x, int n, std::uint32_t* __restrict out)
{
    auto put = [&](int i, std::uint32_t v) { out[i] = And ? out[i] & v : v; };
    switch (format) {
    case Format::Mono1: {
        // Eight pixels a byte (two merged when x is not a multiple of 8), then the rest.
        const int shift = x & 7;
        const std::uint8_t* p = row + (x >> 3);
        int i = 0;
        for (; i + 8 <= n; i += 8, ++p) {
            const unsigned byte
                = shift ? ((unsigned(p[0]) << shift) | (p[1] >> (8 - shift))) & 0xFFu : p[0];
            for (int k = 0; k < 8; ++k)
                put(i + k, (byte >> (7 - k)) & 1u);
        }
        for (; i < n; ++i)
            put(i, Load<Format::Mono1>(row, x + i));
        break;
    }
    case Format::Xrgb32:
        for (int i = 0; i < n; ++i)
            put(i, Load<Format::Xrgb32>(row, x + i));
        break;
    case Format::Bgr24:
        for (int i = 0; i < n; ++i)
            put(i, Load<Format::Bgr24>(row, x + i));
        break;
    case Format::Coverage8:
        for (int i = 0; i < n; ++i)
            put(i, row[x + i]);
        break;
    }
}

void StoreLine(Format format, std::uint8_t* row, int x, int n, const std::uint32_t* in)
{
    switch (format) {
    case Format::Mono1:
        for (int i = 0; i < n; ++i) {
            std::uint8_t& byte = row[(x + i) >> 3];
            const auto bit = std::uint8_t(0x80u >> ((x + i) & 7));
            byte = in[i] ? std::uint8_t(byte | bit) : std::uint8_t(byte & ~bit);
        }
        break;
    case Format::Xrgb32:
        std::memcpy(row + 4 * std::ptrdiff_t(x), in, 4 * std::size_t(n));
        break;
    case Format::Bgr24:
        for (int i = 0; i < n; ++i) {
            std::uint8_t* p = row + 3 * std::ptrdiff_t(x + i);
            p[0] = std::uint8_t(in[i]);
            p[1] = std::uint8_t(in[i] >> 8);
            p[2] = std::uint8_t(in[i] >> 16);
        }
        break;
    case Format::Coverage8: // a source only
        break;
    }
}

std::uint32_t ApplyRop(Rop rop, std::uint32_t d, std::uint32_t s)
{
    switch (rop) {
    case Rop::SrcCopy:
        return s;
    case Rop::SrcAnd:
        return d & s;
    case Rop::SrcPaint:
        return d | s;
    case Rop::DSna:
        return d & ~s;
    case Rop::Blackness:
        return 0;
    case Rop::Fill: // s is the colour
        return s;
    case Rop::Blend: // handled by GenericBlend
        break;
    }
    return d;
}

// Colour c over d with coverage a, one channel at a time, dividing.
std::uint32_t BlendValue(std::uint32_t d, std::uint32_t c, std::uint32_t a)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t cc = (c >> shift) & 0xFFu, dc = (d >> shift) & 0xFFu;
        out |= ((cc * a + dc * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

std::vector<std::uint32_t> g_srcLine;
std::vector<std::uint32_t> g_dstLine;

} // namespace

void LoadValues(Format format, const std::uint8_t* row, int x, int n, std::uint32_t* out)
{
    LoadLine<false>(format, row, x, n, out);
}

void AndValues(Format format, const std::uint8_t* row, int x, int n, std::uint32_t* out)
{
    LoadLine<true>(format, row, x, n, out);
}

bool RopFromCode(win32::DWORD code, Rop* rop)
{
    switch (code) {
    case win32::SRCCOPY:
        *rop = Rop::SrcCopy;
        return true;
    case win32::SRCAND:
        *rop = Rop::SrcAnd;
        return true;
    case win32::SRCPAINT:
        *rop = Rop::SrcPaint;
        return true;
    case win32::BLACKNESS:
        *rop = Rop::Blackness;
        return true;
    case win32::DSNA:
        *rop = Rop::DSna;
        return true;
    default:
        return false;
    }
}

void GenericBlit(Rop rop, Format src, Format dst, const Job& job)
{
    const auto n = std::size_t(job.width);
    std::uint32_t* s = Scratch(g_srcLine, n);
    std::uint32_t* d = Scratch(g_dstLine, n);
    const std::uint32_t color = ConvertValue(job.color & 0xFFFFFFu, Format::Xrgb32, dst);
    for (int j = 0; j < job.height; ++j) {
        std::uint8_t* dstRow = job.dst + j * job.dstPitch;
        if (rop == Rop::Blend) {
            LoadLine<false>(Format::Coverage8, job.src + j * job.srcPitch, job.sx, job.width, s);
            LoadLine<false>(dst, dstRow, job.dx, job.width, d);
            for (std::size_t i = 0; i < n; ++i) {
                if (dst == Format::Mono1)
                    d[i] = s[i] >= 128 ? color : d[i];
                else
                    d[i] = BlendValue(d[i], color, s[i]);
            }
            StoreLine(dst, dstRow, job.dx, job.width, d);
            continue;
        }
        if (rop == Rop::Fill) {
            for (std::size_t i = 0; i < n; ++i)
                s[i] = color;
        } else if (ReadsSource(rop)) {
            LoadLine<false>(src, job.src + j * job.srcPitch, job.sx, job.width, s);
            for (std::size_t i = 0; i < n; ++i)
                s[i] = ConvertValue(s[i], src, dst);
        }
        LoadLine<false>(dst, dstRow, job.dx, job.width, d);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = ApplyRop(rop, d[i], s[i]);
        StoreLine(dst, dstRow, job.dx, job.width, d);
    }
}

Kernel FindFastPath(Rop rop, Format src, Format dst)
{
    const FastPath* path = Lookup(rop, src, dst);
    return path ? path->kernel : nullptr;
}

const char* FastPathName(Rop rop, Format src, Format dst)
{
    const FastPath* path = Lookup(rop, src, dst);
    return path ? path->name : nullptr;
}

void RunBlit(Rop rop, Format src, Format dst, const Job& job)
{
    if (job.width <= 0 || job.height <= 0)
        return;
    if (Kernel kernel = g_forceGeneric ? nullptr : FindFastPath(rop, src, dst))
        kernel(job);
    else
        GenericBlit(rop, src, dst, job);
}

} // namespace platform::gdi::detail

namespace platform::gdi {
void ForceGenericPaths(bool force) { detail::g_forceGeneric = force; }
void UseVectorRows(bool use) { detail::g_vectorRows = use; }
} // namespace platform::gdi

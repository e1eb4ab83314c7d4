// raster_fixture.h: small fixtures for the raster tests: a memory DC with a bitmap of a
// given format (RAII), pixel snapshots decoded from the documented storage layout, and a
// straightforward per-pixel reference of BitBlt and StretchBlt to compare against.
#pragma once

#include "platform/gdi.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace rastertest {

using platform::gdi::Format;
using namespace win32;

// Pixel values in the format's own space: 0/1 for Mono1, 0x00RRGGBB for colour.
struct Pixels {
    // Decides how v is read, and RefBitBlt converts source values according to it.
    Format format = Format::Xrgb32;
    int width = 0;
    int height = 0;
    // Row by row from the top without padding, width * height entries; At relies on that size.
    std::vector<std::uint32_t> v;

    // No bounds check: in a snapshot 4 wide, (2, 1) is entry 6, and x = 4 would silently reach the
    // next row. The reference calls Inside first.
    std::uint32_t& At(int x, int y) { return v[std::size_t(y) * width + x]; }
    std::uint32_t At(int x, int y) const { return v[std::size_t(y) * width + x]; }
    // Compares format and size as well as the values, so equal numbers in different formats are
    // not equal.
    bool operator==(const Pixels&) const = default;
};

inline const char* FormatName(Format f)
{
    return f == Format::Mono1 ? "mono1" : f == Format::Xrgb32 ? "xrgb32" : "bgr24";
}

inline bool IsMono(Format f) { return f == Format::Mono1; }

// Storage decoding, written from the layout documented in gdi.h.
inline std::uint8_t* RowOf(const platform::gdi::BitmapInfo& info, int y)
{
    // Row 0 is the top one for callers. In a bottom-up bitmap 7 rows high it is stored last, at 6
    // * stride. The cast makes the product pointer-sized.
    return info.bits + std::ptrdiff_t(info.topDown ? y : info.height - 1 - y) * info.stride;
}

// A memory DC with its own bitmap selected; everything is released at destruction.
class Surface {
public:
    // Picks the creation call that yields the wanted format. topDown matters only for Bgr24; the
    // other two formats ignore it.
    Surface(Format format, int width, int height, bool topDown = true)
    {
        m_dc = CreateCompatibleDC(0);
        if (format == Format::Mono1) {
            m_bitmap = CreateBitmap(width, height, 1, 1, nullptr);
        } else if (format == Format::Xrgb32) {
            m_bitmap = CreateCompatibleBitmap(0, width, height);
        } else {
            BITMAPINFO info {};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = width;
            // In a DIB header a negative height means that the top row is stored first.
            info.bmiHeader.biHeight = topDown ? -height : height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
        }
        // Keeps the object that was selected before, which the destructor needs to put back.
        m_old = SelectObject(m_dc, m_bitmap);
        // EXPECT and not ASSERT, because the fatal gtest checks return from the function and
        // cannot be used in a constructor.
        EXPECT_NE(m_dc, 0u);
        EXPECT_NE(m_bitmap, 0u);
        EXPECT_NE(m_old, 0u);
    }
    ~Surface()
    {
        // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the
        // old object goes back first.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // A copy would release the same handles a second time.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }

    platform::gdi::BitmapInfo Info() const
    {
        platform::gdi::BitmapInfo info;
        EXPECT_TRUE(platform::gdi::GetBitmapInfo(m_bitmap, &info));
        return info;
    }

    // Decodes the stored bytes directly, without a GDI drawing or reading call, so the result does
    // not depend on the code under test.
    Pixels Read() const
    {
        const auto info = Info();
        Pixels p { info.format, info.width, info.height, {} };
        p.v.resize(std::size_t(info.width) * info.height);
        for (int y = 0; y < info.height; ++y) {
            const std::uint8_t* row = RowOf(info, y);
            for (int x = 0; x < info.width; ++x) {
                if (info.format == Format::Mono1) {
                    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by
                    // 7 - 2 = 5.
                    p.At(x, y) = (row[x / 8] >> (7 - x % 8)) & 1u;
                } else if (info.format == Format::Xrgb32) {
                    std::uint32_t w;
                    std::memcpy(&w, row + 4 * x, 4);
                    // The top byte is kept unmasked, so a blit that leaves anything but zero there
                    // fails the comparison.
                    p.At(x, y) = w;
                } else {
                    const std::uint8_t* q = row + 3 * x;
                    // Blue is stored first: bytes 56 34 12 (hex) read back as 0x123456.
                    p.At(x, y) = q[0] | (q[1] << 8) | (std::uint32_t(q[2]) << 16);
                }
            }
        }
        return p;
    }

    // Loops over the size of the bitmap and encodes in its format, so p must be at least as large
    // and hold values meant for that format.
    void Write(const Pixels& p) const
    {
        const auto info = Info();
        for (int y = 0; y < info.height; ++y) {
            std::uint8_t* row = RowOf(info, y);
            for (int x = 0; x < info.width; ++x) {
                const std::uint32_t v = p.At(x, y);
                if (info.format == Format::Mono1) {
                    const auto bit = std::uint8_t(0x80 >> (x % 8));
                    // Changes one bit and keeps the other seven pixels that share the byte.
                    row[x / 8]
                        = v ? std::uint8_t(row[x / 8] | bit) : std::uint8_t(row[x / 8] & ~bit);
                } else if (info.format == Format::Xrgb32) {
                    std::memcpy(row + 4 * x, &v, 4);
                } else {
                    row[3 * x] = std::uint8_t(v);
                    row[3 * x + 1] = std::uint8_t(v >> 8);
                    row[3 * x + 2] = std::uint8_t(v >> 16);
                }
            }
        }
    }

private:
    HDC m_dc = 0;
    HBITMAP m_bitmap = 0;
    HGDIOBJ m_old = 0;
};

// Random content; colour pixels are often pure white or black so that the mono conversion
// sees both of its cases.
inline Pixels RandomPixels(std::mt19937& rng, Format format, int width, int height)
{
    Pixels p { format, width, height, std::vector<std::uint32_t>(std::size_t(width) * height) };
    for (auto& v : p.v) {
        // One draw serves the whole pixel. For colour the low two bits choose white (0), black (1)
        // or a free colour (2 or 3), and that colour comes from bits 8 up, so it does not depend
        // on the choice.
        const std::uint32_t r = rng();
        if (IsMono(format))
            v = r & 1u;
        else if ((r & 3u) == 0)
            v = 0xFFFFFFu;
        else if ((r & 3u) == 1)
            v = 0;
        else
            v = (r >> 8) & 0xFFFFFFu;
    }
    return p;
}

// ---- The reference: the raster rules, one pixel at a time ----------------------------
inline std::uint32_t RefConvert(std::uint32_t v, Format from, Format to)
{
    if (IsMono(from) && !IsMono(to))
        return v ? 0xFFFFFFu : 0u;
    // Only exact white becomes 1; 0xFFFFFE becomes 0.
    if (!IsMono(from) && IsMono(to))
        return v == 0xFFFFFFu ? 1u : 0u;
    // The two colour formats share the 0x00RRGGBB value space, so nothing changes between them.
    return v;
}

inline bool RefReadsSource(DWORD rop) { return rop != BLACKNESS; }

inline bool RefKnown(DWORD rop)
{
    return rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT || rop == BLACKNESS || rop == DSNA;
}

inline std::uint32_t RefApply(DWORD rop, std::uint32_t d, std::uint32_t s, Format dst)
{
    // The bits a pixel of this format can have. Inverting s also sets the bits above them, which
    // the mask in DSNA removes: for mono, ~1 & 1 is 0.
    const std::uint32_t all = IsMono(dst) ? 1u : 0xFFFFFFu;
    switch (rop) {
    case SRCCOPY:
        return s;
    case SRCAND:
        return d & s;
    case SRCPAINT:
        return d | s;
    case BLACKNESS:
        return 0;
    case DSNA:
        return d & (~s & all);
    }
    // Not reached from the two blits below, which turn unknown codes away with RefKnown first.
    return d;
}

inline bool Inside(const Pixels& p, std::int64_t x, std::int64_t y)
{
    return x >= 0 && y >= 0 && x < p.width && y < p.height;
}

// BitBlt on snapshots; src is read as given (a copy), so overlap needs no care here.
// Returns the written rectangle.
inline RECT RefBitBlt(
    Pixels& dst, int x, int y, int w, int h, const Pixels& src, int sx, int sy, DWORD rop)
{
    RECT r { 0, 0, 0, 0 };
    if (!RefKnown(rop))
        return r;
    bool any = false;
    // The 64-bit counters keep x + i and sx + i from overflowing at extreme coordinates. A zero or
    // negative size runs no iteration and leaves r empty.
    for (std::int64_t j = 0; j < h; ++j)
        for (std::int64_t i = 0; i < w; ++i) {
            if (!Inside(dst, x + i, y + j))
                continue;
            std::uint32_t s = 0;
            if (RefReadsSource(rop)) {
                // A pixel without a source is skipped and not treated as black, so the destination
                // keeps its value there and the written rectangle shrinks.
                if (!Inside(src, sx + i, sy + j))
                    continue;
                s = RefConvert(src.At(int(sx + i), int(sy + j)), src.format, dst.format);
            }
            std::uint32_t& d = dst.At(int(x + i), int(y + j));
            d = RefApply(rop, d, s, dst.format);
            const RECT p { int(x + i), int(y + j), int(x + i + 1), int(y + j + 1) };
            // The first pixel must replace r: a union with the initial zero rectangle would turn a
            // lone pixel at 7,8 into {0,0,8,9}.
            r = any ? RECT { std::min(r.left, p.left), std::min(r.top, p.top),
                std::max(r.right, p.right), std::max(r.bottom, p.bottom) }
                    : p;
            any = true;
        }
    return r;
}

// StretchBlt on snapshots: each destination pixel ANDs its whole footprint.
inline RECT RefStretchBlt(Pixels& dst, int x, int y, int w, int h, const Pixels& src, int sx,
    int sy, int sw, int sh, DWORD rop)
{
    RECT r { 0, 0, 0, 0 };
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || !RefKnown(rop))
        return r;
    // Without a source there is nothing to scale, so this is a plain clipped fill.
    if (!RefReadsSource(rop))
        return RefBitBlt(dst, x, y, w, h, src, sx, sy, rop);
    bool any = false;
    for (std::int64_t j = 0; j < h; ++j) {
        // Source rows ra to rb - 1 feed row j. Shrinking 8 rows to 3 gives 0-1, 2-4 and 5-7. When
        // enlarging, 4 rows to 8, both divisions may give the same number, and the max keeps one
        // row.
        const std::int64_t ra = j * sh / h;
        const std::int64_t rb = std::max(ra + 1, (j + 1) * sh / h);
        for (std::int64_t i = 0; i < w; ++i) {
            const std::int64_t ca = i * sw / w;
            const std::int64_t cb = std::max(ca + 1, (i + 1) * sw / w);
            // The footprint is a rectangle, so testing its first and last corner covers all of it;
            // one that is partly outside the source leaves the pixel alone.
            if (!Inside(dst, x + i, y + j) || !Inside(src, sx + ca, sy + ra)
                || !Inside(src, sx + cb - 1, sy + rb - 1))
                continue;
            // Starts with all bits set, which AND leaves unchanged. A single black pixel in the
            // footprint therefore makes the result black.
            std::uint32_t s = IsMono(dst.format) ? 1u : 0xFFFFFFu;
            for (std::int64_t v = ra; v < rb; ++v)
                for (std::int64_t u = ca; u < cb; ++u)
                    s &= RefConvert(src.At(int(sx + u), int(sy + v)), src.format, dst.format);
            std::uint32_t& d = dst.At(int(x + i), int(y + j));
            d = RefApply(rop, d, s, dst.format);
            const RECT p { int(x + i), int(y + j), int(x + i + 1), int(y + j + 1) };
            r = any ? RECT { std::min(r.left, p.left), std::min(r.top, p.top),
                std::max(r.right, p.right), std::max(r.bottom, p.bottom) }
                    : p;
            any = true;
        }
    }
    return r;
}

inline std::string RectText(const RECT& r)
{
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + ","
        + std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

// Compares the coordinates themselves, so two empty rectangles at different places are not the
// same; nothing written has to be exactly zero.
inline bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Checks that a test releases every DC and bitmap it makes, and leaves the fast paths on.
class RasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts are compared with this starting point and not with zero, so objects that were
        // alive before the test do not matter.
        m_dcs = platform::gdi::LiveDCs();
        m_bitmaps = platform::gdi::LiveBitmaps();
    }
    void TearDown() override
    {
        // Resets a process-wide setting, so that a test which forces the generic paths does not
        // affect the next one.
        platform::gdi::ForceGenericPaths(false);
        // Runs after the test body, when its local Surfaces are already destroyed; a higher count
        // means that a handle was left behind.
        EXPECT_EQ(platform::gdi::LiveDCs(), m_dcs);
        EXPECT_EQ(platform::gdi::LiveBitmaps(), m_bitmaps);
    }

private:
    int m_dcs = 0;
    int m_bitmaps = 0;
};

} // namespace rastertest

// rect.h: half-open rectangles (left and top inside, right and bottom outside) and what the
// layers do with them. An empty rectangle (no pixel: right <= left or bottom <= top) is
// empty wherever it lies; Intersect returns the all-zero rectangle for no overlap.
#pragma once

#include "platform/win32.h"

#include <algorithm>
#include <cstdint>

namespace platform {

constexpr bool IsEmpty(const win32::RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The pixels both cover; (0, 0, 0, 0) when none.
constexpr win32::RECT Intersect(const win32::RECT& a, const win32::RECT& b)
{
    const win32::RECT r { std::max(a.left, b.left), std::max(a.top, b.top),
        std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
    return IsEmpty(r) ? win32::RECT {} : r;
}

// The bounding box of both; an empty one adds nothing.
constexpr win32::RECT Union(const win32::RECT& a, const win32::RECT& b)
{
    if (IsEmpty(a))
        return IsEmpty(b) ? win32::RECT {} : b;
    if (IsEmpty(b))
        return a;
    return { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom) };
}

// Moved by (dx, dy).
constexpr win32::RECT Offset(const win32::RECT& r, int dx, int dy)
{
    return { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
}

// The pixel (x, y) lies inside.
constexpr bool Contains(const win32::RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The number of pixels; 0 when empty.
constexpr std::int64_t Area(const win32::RECT& r)
{
    return IsEmpty(r) ? 0 : std::int64_t(r.right - r.left) * std::int64_t(r.bottom - r.top);
}

} // namespace platform

// damage.cpp: see damage.h.
#include "platform/damage.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

using win32::RECT;

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

std::int64_t Area(const RECT& r)
{
    return IsEmpty(r) ? 0 : std::int64_t(r.right - r.left) * std::int64_t(r.bottom - r.top);
}

RECT Join(const RECT& a, const RECT& b)
{
    return RECT { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom) };
}

RECT Overlap(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

// Pixels that the bounding box of a and b covers and neither of them does.
std::int64_t Waste(const RECT& a, const RECT& b)
{
    return Area(Join(a, b)) - Area(a) - Area(b) + Area(Overlap(a, b));
}

} // namespace

void DamageList::Add(const RECT& rect)
{
    if (IsEmpty(rect))
        return;
    RECT r = rect;
    // Join cheap neighbours; a joined rectangle may now be a cheap neighbour of another.
    for (bool joined = true; joined;) {
        joined = false;
        for (int i = 0; i < m_count; ++i)
            if (Waste(m_rects[i], r) <= kJoinSlackPixels) {
                r = Join(m_rects[i], r);
                Remove(i);
                joined = true;
                break;
            }
    }
    if (m_count < kCapacity) {
        m_rects[m_count++] = r;
        return;
    }
    int best = 0;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < m_count; ++i)
        if (const std::int64_t waste = Waste(m_rects[i], r); waste < least) {
            least = waste;
            best = i;
        }
    m_rects[best] = Join(m_rects[best], r);
}

RECT DamageList::Bounds() const
{
    if (m_count == 0)
        return RECT {};
    RECT bounds = m_rects[0];
    for (int i = 1; i < m_count; ++i)
        bounds = Join(bounds, m_rects[i]);
    return bounds;
}

} // namespace platform

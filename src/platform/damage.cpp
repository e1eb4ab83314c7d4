// damage.cpp: see damage.h.
#include "platform/damage.h"

#include "platform/rect.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

using win32::RECT;

// Pixels that the bounding box of a and b covers and neither of them does.
std::int64_t Waste(const RECT& a, const RECT& b)
{
    return Area(Union(a, b)) - Area(a) - Area(b) + Area(Intersect(a, b));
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
                r = Union(m_rects[i], r);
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
    m_rects[best] = Union(m_rects[best], r);
}

RECT DamageList::Bounds() const
{
    if (m_count == 0)
        return RECT {};
    RECT bounds = m_rects[0];
    for (int i = 1; i < m_count; ++i)
        bounds = Union(bounds, m_rects[i]);
    return bounds;
}

} // namespace platform

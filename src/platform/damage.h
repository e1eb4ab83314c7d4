// damage.h: the parts of an image written since it was last shown, as a few rectangles.
//
// One bounding box makes a frame whose blits lie far apart (a funnel's strips, the chunk
// beside it) copy and send all the space between them; a list that grew without bound would
// make a frame of many small blits cost a put each. This keeps at most kCapacity rectangles:
// a new one joins a kept one when their bounding box covers little that neither does, else
// it is kept on its own while there is room, else it joins the one it wastes least with.
// The rectangles may overlap; together they cover everything added, and nothing outside
// the bounding box of what was added.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace platform {

class DamageList {
public:
    static constexpr int kCapacity = 8;
    // A new rectangle joins a kept one when their bounding box covers at most this many
    // pixels that neither of them does.
    static constexpr std::int64_t kJoinSlackPixels = 1024;

    DamageList() = default;
    explicit DamageList(const win32::RECT& rect) { Add(rect); }

    // Adds a half-open rectangle; an empty one is ignored.
    void Add(const win32::RECT& rect);
    void Clear() { m_count = 0; }
    bool Empty() const { return m_count == 0; }
    int Count() const { return m_count; }
    const win32::RECT& operator[](int i) const { return m_rects[i]; }
    const win32::RECT* begin() const { return m_rects; }
    const win32::RECT* end() const { return m_rects + m_count; }
    // The bounding box of everything added since the last Clear (all zero when empty).
    win32::RECT Bounds() const;

private:
    void Remove(int i) { m_rects[i] = m_rects[--m_count]; }

    win32::RECT m_rects[kCapacity] {};
    int m_count = 0;
};

} // namespace platform

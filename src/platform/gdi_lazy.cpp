// gdi_lazy.cpp: blits into a window's image that wait until its pixels are needed.
//
// At a fast speed the engine draws many frames for each one the display shows: the chunk is
// drawn, the frame presented (the backend only notes the damage), and the next frame puts
// back what lay under the chunk. A bitmap the backend reads later than the present that
// handed it over (KeepStorageLazy) therefore keeps its blits in a queue: each call is
// checked, clipped and its damage added at once, as before, but it runs only when something
// needs the pixels: a read of the bitmap where a queued blit writes, a call that writes it
// other than a blit, a write to (or the deletion of) the source of a queued blit, the
// bitmap's pixels handed out (GetBitmapInfo, gdi.h), and the backend's SettleStorage before
// it sends them. A queued blit that a later copy (SRCCOPY or BLACKNESS) overwrites whole is
// dropped, and one it overwrites along a whole side is narrowed to what stays: that is the
// chunk's picture of a frame that no present showed.
//
// The copy that puts back what a frame saved costs nothing either when nothing has changed
// there since the save but blits that the copy drops: a copy out of a lazy bitmap into
// another is remembered (the saved rectangle), and forgotten when either bitmap is written
// there by a blit that runs, or written otherwise, or handed out; a copy back of the same
// pixels to the same place then only drops the blits it covers.
//
// The queue runs in order, so the pixels are those that running every call at once gives:
// each blit writes only its own clipped rectangle, reads only its source (never the lazy
// bitmap itself: such a blit runs at once, after the queue) and a source is never written
// while a queued blit reads it. One bitmap at a time keeps a queue (a blit into another
// runs the first one's queue): the program has one fast animation at a time.
#include "platform/gdi_internal.h"
#include "platform/rect.h"

#include <array>
#include <memory>

namespace platform::gdi::detail {
namespace {

using namespace win32;

struct Queued {
    BlitCall call;
    RECT clip; // the part of its written rectangle still to be drawn
};

constexpr int kQueueLength = 256;

struct Queue {
    const Bitmap* owner = nullptr; // the bitmap the queued blits write
    int count = 0;
    std::array<Queued, kQueueLength> blits;
};

// Made at the first lazy bitmap, kept for the process: frames allocate nothing.
std::unique_ptr<Queue> g_queue;
bool g_keepLazy = true;
std::uint64_t g_dropped = 0;

// `copy` holds at `rect` what the lazy bitmap `original` holds at rect moved by (dx, dy).
struct Saved {
    const Bitmap* copy = nullptr;
    const Bitmap* original = nullptr;
    RECT rect {};
    int dx = 0, dy = 0;
};
Saved g_saved;

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top
        && inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// What stays of `r` outside `cover` when that is one rectangle (cover spans r along one
// axis and reaches one of its ends along the other); false otherwise.
bool Remainder(const RECT& r, const RECT& cover, RECT* rest)
{
    *rest = r;
    if (cover.left <= r.left && cover.right >= r.right) {
        if (cover.top <= r.top)
            rest->top = cover.bottom;
        else if (cover.bottom >= r.bottom)
            rest->bottom = cover.top;
        else
            return false;
        return true;
    }
    if (cover.top <= r.top && cover.bottom >= r.bottom) {
        if (cover.left <= r.left)
            rest->left = cover.right;
        else if (cover.right >= r.right)
            rest->right = cover.left;
        else
            return false;
        return true;
    }
    return false;
}

// An operation whose result does not depend on the destination.
constexpr bool Overwrites(Rop rop) { return rop == Rop::SrcCopy || rop == Rop::Blackness; }

BOOL Run(Bitmap& dst, const BlitCall& call, const RECT* clip, bool draw, RECT* written)
{
    return call.stretch ? RunStretchBlt(dst, call, clip, draw, written)
                        : RunBitBlt(dst, call, clip, draw, written);
}

// Runs a blit that was queued; the saved rectangle is forgotten where it writes there.
void RunOne(Bitmap& owner, const Queued& blit)
{
    RECT written;
    Run(owner, blit.call, &blit.clip, true, &written);
    if (!IsEmpty(written))
        owner.written.Add(written);
    if (&owner == g_saved.original
        && Overlap(written, Offset(g_saved.rect, g_saved.dx, g_saved.dy)))
        g_saved = Saved {};
}

// Runs every queued blit, in order.
void RunQueue()
{
    Queue& queue = *g_queue;
    if (!queue.owner)
        return;
    // Nothing queued while they run: their source reads come back here.
    auto* owner = const_cast<Bitmap*>(queue.owner);
    const int count = queue.count;
    queue.owner = nullptr;
    queue.count = 0;
    for (int i = 0; i < count; ++i)
        RunOne(*owner, queue.blits[std::size_t(i)]);
}

// A copy back of the saved pixels to where they came from, which nothing has changed since
// but blits it drops (Cover has dropped or narrowed them already).
bool PutsBackSaved(const Bitmap& dst, const BlitCall& call, const RECT& written)
{
    if (call.rop != Rop::SrcCopy || call.stretch || call.source.bitmap != g_saved.copy
        || &dst != g_saved.original || call.x - call.srcX != g_saved.dx
        || call.y - call.srcY != g_saved.dy
        || !Inside(Offset(written, -g_saved.dx, -g_saved.dy), g_saved.rect))
        return false;
    for (int i = 0; i < g_queue->count; ++i)
        if (Overlap(g_queue->blits[std::size_t(i)].clip, written))
            return false;
    return true;
}

bool Queues(const Bitmap& bitmap) { return g_queue && g_queue->owner == &bitmap; }

// Runs, in order, the queued blits that write `area` and the earlier ones that write where
// those do; the others (which write neither) stay queued, in order.
void RunQueueWhere(const RECT& area)
{
    Queue& queue = *g_queue;
    std::array<bool, kQueueLength> runs {};
    bool any = false;
    for (int i = queue.count - 1; i >= 0; --i) {
        const RECT& clip = queue.blits[std::size_t(i)].clip;
        bool needed = Overlap(clip, area);
        for (int j = i + 1; j < queue.count && !needed; ++j)
            needed = runs[std::size_t(j)] && Overlap(clip, queue.blits[std::size_t(j)].clip);
        runs[std::size_t(i)] = needed;
        any = any || needed;
    }
    if (!any)
        return;
    std::array<Queued, kQueueLength>& blits = queue.blits;
    auto* owner = const_cast<Bitmap*>(queue.owner);
    const int count = queue.count;
    // Those that stay first, so the reads of the ones that run find a queue without them.
    int kept = 0;
    static std::array<Queued, kQueueLength> running; // kept: frames allocate nothing
    int runCount = 0;
    for (int i = 0; i < count; ++i) {
        if (runs[std::size_t(i)])
            running[std::size_t(runCount++)] = blits[std::size_t(i)];
        else
            blits[std::size_t(kept++)] = blits[std::size_t(i)];
    }
    queue.count = kept;
    if (kept == 0)
        queue.owner = nullptr;
    for (int i = 0; i < runCount; ++i)
        RunOne(*owner, running[std::size_t(i)]);
}

bool Deferrable(const Bitmap& dst, const BlitCall& call)
{
    // A source of memory other than the bitmap itself (the screen changes; a blit within
    // one bitmap reads what the queue writes).
    return g_keepLazy && dst.lazy && !dst.guarded
        && (!ReadsSource(call.rop) || (call.source.bitmap && call.source.bitmap != &dst));
}

// The queued blits that `cover` overwrites whole go; those it overwrites along a side shrink.
void Cover(const RECT& cover)
{
    Queue& queue = *g_queue;
    int kept = 0;
    for (int i = 0; i < queue.count; ++i) {
        Queued& blit = queue.blits[std::size_t(i)];
        if (Inside(blit.clip, cover)) {
            ++g_dropped;
            continue;
        }
        RECT rest;
        if (Overlap(blit.clip, cover) && Remainder(blit.clip, cover, &rest))
            blit.clip = rest;
        queue.blits[std::size_t(kept++)] = blit;
    }
    queue.count = kept;
}

} // namespace

BOOL PerformBlit(Bitmap& dst, const BlitCall& call)
{
    RECT written;
    if (!Deferrable(dst, call)) {
        BeforeWrite(dst);
        const BOOL result = Run(dst, call, nullptr, true, &written);
        if (!IsEmpty(written)) {
            AddDamage(dst, written.left, written.top, written.right, written.bottom);
            const Bitmap* from = call.source.bitmap;
            if (call.rop == Rop::SrcCopy && !call.stretch && from && from != &dst && from->lazy)
                g_saved = Saved { &dst, from, written, call.srcX - call.x, call.srcY - call.y };
        }
        return result;
    }
    Run(dst, call, nullptr, false, &written);
    if (IsEmpty(written))
        return TRUE;
    if (!g_queue)
        g_queue = std::make_unique<Queue>();
    if (g_queue->owner && g_queue->owner != &dst)
        RunQueue();
    if (Overwrites(call.rop))
        Cover(written);
    // The damage now, as for a blit that runs; where it writes, later (RunOne).
    dst.damage.Add(written);
    if (PutsBackSaved(dst, call, written)) {
        ++g_dropped;
        return TRUE;
    }
    if (g_queue->count == kQueueLength)
        RunQueue();
    g_queue->owner = &dst;
    g_queue->blits[std::size_t(g_queue->count++)] = Queued { call, written };
    return TRUE;
}

void BeforeWrite(const Bitmap& bitmap)
{
    if (&bitmap == g_saved.copy || &bitmap == g_saved.original)
        g_saved = Saved {};
    if (!g_queue || !g_queue->owner)
        return;
    if (Queues(bitmap)) {
        RunQueue();
        return;
    }
    for (int i = 0; i < g_queue->count; ++i)
        if (g_queue->blits[std::size_t(i)].call.source.bitmap == &bitmap) {
            RunQueue();
            return;
        }
}

void BeforeRead(const Bitmap& bitmap, const RECT& area)
{
    if (Queues(bitmap))
        RunQueueWhere(area);
}

void BeforeReadAll(const Bitmap& bitmap)
{
    // Handed out: it may be written through its bits.
    if (&bitmap == g_saved.copy || &bitmap == g_saved.original)
        g_saved = Saved {};
    if (bitmap.lazy)
        const_cast<Bitmap&>(bitmap).writtenAll = true;
    if (Queues(bitmap))
        RunQueue();
}

} // namespace platform::gdi::detail

namespace platform::gdi {

void KeepBlitsLazy(bool keep)
{
    detail::g_saved = detail::Saved {};
    if (!keep && detail::g_queue)
        detail::RunQueue();
    detail::g_keepLazy = keep;
}

std::uint64_t LazyBlitsDropped() { return detail::g_dropped; }

void SettleStorage(const void* bits)
{
    if (detail::g_queue && detail::g_queue->owner
        && const_cast<detail::Bitmap*>(detail::g_queue->owner)->Bits() == bits)
        detail::RunQueue();
}

} // namespace platform::gdi

// x11_screen.cpp: reading the screen and presenting window images (see x11.h).
//
// The direct format is the usual one of 24- and 32-bit TrueColor visuals: 32 bits a pixel,
// red 0xFF0000, green 0xFF00, blue 0xFF, in our byte order; it is XRGB as we keep it, so
// rows are copied with memcpy. Other visuals go through XGetPixel/XPutPixel.
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/x11.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform {
namespace {

int HostByteOrder() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

// A channel of a pixel in the visual's layout, as 8 bits.
std::uint32_t Channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = std::countr_zero(mask);
    unsigned long max = mask >> shift;
    return std::uint32_t(((pixel & mask) >> shift) * 255 / max);
}

unsigned long Pack(std::uint32_t value, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = std::countr_zero(mask);
    unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
}

} // namespace

bool X11Backend::DirectFormat() const
{
    if (m_visual->c_class != TrueColor || (m_depth != 24 && m_depth != 32)
        || m_visual->red_mask != 0xFF0000 || m_visual->green_mask != 0xFF00
        || m_visual->blue_mask != 0xFF || ImageByteOrder(m_display) != HostByteOrder())
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(m_display, &count);
    bool direct = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == m_depth)
            direct = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return direct;
}

// ---- Reading the screen --------------------------------------------------------------

bool X11Backend::ReadScreen(int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
    if (!dst || width <= 0 || height <= 0 || dstStride < width)
        return false;
    if (ReadDesktopPicture(x, y, width, height, dst, dstStride))
        return true;
    for (int j = 0; j < height; ++j)
        std::fill(dst + size_t(j) * dstStride, dst + size_t(j) * dstStride + width, 0);
    RECT part = Intersect(
        RECT { x, y, x + width, y + height }, RECT { 0, 0, ScreenWidth(), ScreenHeight() });
    if (IsEmpty(part))
        return true; // all of it is outside: black
    const int w = part.right - part.left;
    // Band after band: neither the segment nor Xlib's image needs to hold all of it.
    const int band = int(std::max<std::size_t>(1, kReadBandPixels / std::size_t(w)));
    for (int top = part.top; top < part.bottom; top += band) {
        const int h = std::min(band, int(part.bottom) - top);
        XImage* image = ReadIntoSegment(part.left, top, w, h);
        if (!image)
            image = XGetImage(
                m_display, m_root, part.left, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image)
            return false;
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000
            && image->green_mask == 0xFF00 && image->blue_mask == 0xFF
            && image->byte_order == HostByteOrder();
        for (int j = 0; j < h; ++j) {
            std::uint32_t* row = dst + size_t(top - y + j) * dstStride + (part.left - x);
            if (direct) {
                auto* src = reinterpret_cast<const std::uint32_t*>(
                    image->data + size_t(j) * image->bytes_per_line);
                for (int i = 0; i < w; ++i)
                    row[i] = src[i] & 0xFFFFFF;
            } else {
                for (int i = 0; i < w; ++i) {
                    unsigned long p = XGetPixel(image, i, j);
                    row[i] = Channel(p, image->red_mask) << 16 | Channel(p, image->green_mask) << 8
                        | Channel(p, image->blue_mask);
                }
            }
        }
        XDestroyImage(image); // for a segment's image, the header only
    }
    return true;
}

XImage* X11Backend::ReadIntoSegment(int x, int y, int width, int height)
{
    if (!m_shmAvailable)
        return nullptr;
    // The segment of one of our windows that can hold the rectangle: one that exists
    // first, else one made now for a window that will present through it anyway. A put
    // still in flight from it is no matter: the server handles our requests in order, so
    // it has read the put's pixels before it writes the screen's there.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    HWND chosen = 0;
    for (auto& [hwnd, window] : m_windows) {
        const Shm& shm = window.shm;
        const size_t room = shm.image ? shm.capacity : SegmentBytesFor(window);
        if (room >= bytes && (!chosen || (shm.image && !Own(chosen)->shm.image)))
            chosen = hwnd;
    }
    OwnWindow* window = chosen ? Own(chosen) : nullptr;
    if (!window || !EnsureSegment(*window))
        return nullptr;
    Shm& shm = window->shm;
    XImage* image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap,
        shm.info.shmaddr, &shm.info, unsigned(width), unsigned(height));
    if (!image)
        return nullptr;
    Trap trap(m_display);
    const Status read = XShmGetImage(m_display, m_root, image, x, y, AllPlanes);
    if (trap.Sync() != 0 || !read) {
        XDestroyImage(image); // the header only: the pixels are the segment's
        return nullptr;
    }
    return image;
}

bool X11Backend::ReadScreenView(int x, int y, int width, int height, PixelView* view)
{
    if (!view || width <= 0 || height <= 0 || m_desktopHost != 0 || x < 0 || y < 0
        || x + width > ScreenWidth() || y + height > ScreenHeight() || !DirectFormat())
        return false;
    XImage* image = ReadIntoSegment(x, y, width, height);
    if (!image)
        return false;
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
    const int stride = image->bytes_per_line / 4;
    XDestroyImage(image); // the header only
    // Colour values are 24-bit; the byte above them may be anything.
    for (int j = 0; j < height; ++j)
        for (std::uint32_t *p = pixels + size_t(j) * stride, *end = p + width; p < end; ++p)
            *p &= 0xFFFFFF;
    *view = PixelView { pixels, stride, width, height };
    return true;
}

// ---- Presenting ----------------------------------------------------------------------

void X11Backend::ReleaseSegment(Shm& shm)
{
    if (!shm.image)
        return;
    // The detach is ordered after any put still in flight; the sync lets the server let go.
    XShmDetach(m_display, &shm.info);
    XSync(m_display, False);
    shmdt(shm.info.shmaddr);
    XDestroyImage(shm.image);
    shm = Shm {};
}

std::size_t X11Backend::SegmentBytesFor(const OwnWindow& window)
{
    const std::size_t windowPixels = std::size_t(window.width) * std::size_t(window.height);
    const std::size_t screenPixels = std::size_t(ScreenWidth()) * std::size_t(ScreenHeight());
    return std::min(windowPixels, std::max(kReadBandPixels, screenPixels / 12)) * 4;
}

bool X11Backend::EnsureSegment(OwnWindow& window)
{
    Shm& shm = window.shm;
    const std::size_t bytes = SegmentBytesFor(window);
    if (shm.image && shm.capacity >= bytes)
        return true;
    ReleaseSegment(shm);
    XImage* image = XShmCreateImage(
        m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr, &shm.info, 1, 1);
    if (!image)
        return false;
    shm.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.info.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    shm.info.shmaddr = image->data = static_cast<char*>(shmat(shm.info.shmid, nullptr, 0));
    shm.info.readOnly = False; // screen reads land in it too
    bool attached = false;
    // shmat's failure is the address -1.
    if (shm.info.shmaddr != reinterpret_cast<char*>(-1)) { // NOLINT(performance-no-int-to-ptr)
        Trap trap(m_display);
        XShmAttach(m_display, &shm.info);
        attached = trap.Sync() == 0; // fails on a server on another machine
        if (!attached)
            shmdt(shm.info.shmaddr);
    }
    // Marked for removal at once: the segment goes away with its last user, us included.
    shmctl(shm.info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        image->data = nullptr;
        XDestroyImage(image);
        shm = Shm {};
        m_shmAvailable = false;
        return false;
    }
    shm.image = image;
    shm.capacity = bytes;
    return true;
}

void X11Backend::PutConverted(Window window, const std::uint32_t* pixels, int stride, const RECT& r)
{
    int w = r.right - r.left, h = r.bottom - r.top;
    XImage* image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0, nullptr,
        unsigned(w), unsigned(h), 32, 0);
    if (!image)
        return;
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(h)));
    if (image->data) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                std::uint32_t p = pixels[size_t(r.top + j) * stride + r.left + i];
                XPutPixel(image, i, j,
                    Pack(p >> 16 & 0xFF, m_visual->red_mask)
                        | Pack(p >> 8 & 0xFF, m_visual->green_mask)
                        | Pack(p & 0xFF, m_visual->blue_mask));
            }
        XPutImage(m_display, window, m_gc, image, 0, 0, r.left, r.top, unsigned(w), unsigned(h));
    }
    XDestroyImage(image); // frees the pixels too
}

namespace {

// Whether request number `request` is at most `handled` (both wrap around).
bool Handled(unsigned long request, unsigned long handled) { return long(handled - request) >= 0; }

} // namespace

void X11Backend::RetireBatches(Shm& shm)
{
    const unsigned long handled = LastKnownRequestProcessed(m_display);
    int done = 0;
    while (done < shm.batchCount && Handled(shm.batches[done].request, handled))
        ++done;
    if (done > 0) {
        std::copy(shm.batches + done, shm.batches + shm.batchCount, shm.batches);
        shm.batchCount -= done;
    }
    if (shm.asked && Handled(shm.askedRequest, handled))
        shm.asked = false;
}

// Sends the window's pending damage to the server. Each rectangle is copied from the image
// into the segment, packed after the one before, and put from there; the batch goes after
// the last one in the ring, or at its start when it does not fit before the end. Where the
// server may still read an earlier batch there, the damage waits for the completion that
// is due, or (when none is: a batch larger than half the ring) for a round trip. A
// rectangle that does not fit at all (a large window's first present, an Expose of all of
// it) goes by XPutImage.
bool X11Backend::SendPending(HWND hwnd, OwnWindow& window)
{
    const PixelView& image = window.source;
    const RECT inside { 0, 0, std::min(window.width, image.width),
        std::min(window.height, image.height) };
    DamageList parts;
    for (const RECT& r : window.pending)
        parts.Add(Intersect(r, inside));
    if (parts.Empty() || !image.pixels) {
        window.pending.Clear();
        return true;
    }
    Shm& shm = window.shm;
    // The blits that waited for this present run now (gdi.h, KeepStorageLazy), and only
    // what they and other calls wrote since the last send goes out again, with what an
    // Expose said the server lost: the rest of the damage (a chunk drawn and put back
    // between two presents) is pixels the server has.
    DamageList written;
    if (gdi::TakeWrittenStorage(image.pixels, &written)) {
        for (const RECT& r : written)
            window.written.Add(r);
        if (window.sentFrom == image.pixels) {
            DamageList changed;
            for (const RECT& p : parts) {
                for (const RECT& w : window.written)
                    changed.Add(Intersect(p, w));
                for (const RECT& e : window.exposed)
                    changed.Add(Intersect(p, e));
            }
            parts = changed;
        }
    } else {
        gdi::SettleStorage(image.pixels);
        window.sentFrom = nullptr;
    }
    if (parts.Empty()) {
        window.pending.Clear();
        window.written.Clear();
        window.exposed.Clear();
        return true;
    }
    // The rectangles that go through the segment, in order, while they fit.
    bool staged[DamageList::kCapacity] = {};
    std::size_t bytes = 0;
    int index = 0;
    for (const RECT& r : parts) {
        const std::size_t size = std::size_t(r.right - r.left) * std::size_t(r.bottom - r.top) * 4;
        staged[index] = shm.image && bytes + size <= shm.capacity;
        if (staged[index])
            bytes += size;
        ++index;
    }
    std::size_t begin = shm.head;
    if (bytes > 0) {
        if (begin + bytes > shm.capacity)
            begin = 0;
        auto free = [&] {
            RetireBatches(shm);
            if (shm.batchCount == kMaxBatches)
                return false;
            for (int i = 0; i < shm.batchCount; ++i)
                if (shm.batches[i].begin < begin + bytes && begin < shm.batches[i].end)
                    return false;
            return true;
        };
        if (!free()) {
            if (shm.asked)
                return false; // its completion sends the damage
            XSync(m_display, False);
            NoteRead();
            RetireBatches(shm);
        }
    }
    window.pending.Clear();
    window.written.Clear();
    window.exposed.Clear();
    window.sentFrom = image.pixels;
    struct Staged {
        RECT rect;
        std::size_t offset;
    };
    Staged batch[DamageList::kCapacity];
    int count = 0;
    std::size_t used = begin;
    bool direct = false;
    index = 0;
    for (const RECT& r : parts) {
        if (!staged[index++]) {
            PutDirect(hwnd, image, r);
            direct = true;
            continue;
        }
        const std::size_t w = std::size_t(r.right - r.left), h = std::size_t(r.bottom - r.top);
        char* to = shm.info.shmaddr + used;
        const std::uint32_t* from = image.pixels + size_t(r.top) * image.stride + r.left;
        for (std::size_t j = 0; j < h; ++j)
            std::memcpy(to + j * w * 4, from + j * size_t(image.stride), w * 4);
        batch[count++] = Staged { r, used };
        used += w * h * 4;
    }
    // About once in three quarters of a trip round the ring a put asks for its completion,
    // which frees what was staged before it (it has come long before the ring is round
    // again); the others ask for none and wake nobody.
    const bool ask = count > 0
        && (shm.sinceAsked + bytes >= shm.capacity / 4 * 3
            || shm.batchesSinceAsked + 1 >= kMaxBatches / 2);
    XImage* header = shm.image;
    for (int i = 0; i < count; ++i) {
        const RECT& r = batch[i].rect;
        const int w = r.right - r.left, h = r.bottom - r.top;
        header->width = w;
        header->height = h;
        header->bytes_per_line = w * 4;
        header->data = shm.info.shmaddr + batch[i].offset;
        XShmPutImage(m_display, XWindowOf(hwnd), m_gc, header, 0, 0, r.left, r.top, unsigned(w),
            unsigned(h), ask && i == count - 1 ? True : False);
    }
    if (header)
        header->data = shm.info.shmaddr;
    if (count == 0) {
        if (direct)
            FlushAndRead();
        return true;
    }
    const unsigned long request = NextRequest(m_display) - 1;
    shm.batches[shm.batchCount++] = Batch { begin, used, request };
    shm.head = used;
    if (ask) {
        ++shm.asks;
        shm.asked = true;
        shm.askedRequest = request;
        shm.sinceAsked = 0;
        shm.batchesSinceAsked = 0;
    } else {
        shm.sinceAsked += bytes;
        ++shm.batchesSinceAsked;
    }
    const std::int64_t now = MonotonicNs();
    if (shm.puts > 0)
        shm.shortestGapNs = std::min(shm.shortestGapNs, now - shm.lastPutNs);
    shm.lastPutNs = now;
    ++shm.puts;
    FlushAndRead();
    return true;
}

// A completion has come: what was staged before its put is free, and damage that waited
// for room goes out when due.
void X11Backend::PresentCompleted(HWND hwnd)
{
    OwnWindow* window = Own(hwnd);
    if (!window)
        return;
    RetireBatches(window->shm);
    m_presentCompleted = true;
    if (!window->pending.Empty() && MonotonicNs() - window->shm.lastPutNs >= m_presentIntervalNs)
        SendPending(hwnd, *window);
}

bool X11Backend::SendDuePresents(std::int64_t now, std::int64_t* wake)
{
    bool sent = false;
    for (auto& [hwnd, window] : m_windows) {
        if (window.pending.Empty())
            continue;
        const std::int64_t due = window.shm.lastPutNs + m_presentIntervalNs;
        if (now < due)
            *wake = std::min(*wake, due);
        else if (SendPending(hwnd, window))
            sent = true;
        // Else it waits for room in the segment: the completion that frees it wakes the wait.
    }
    return sent;
}

std::int64_t X11Backend::NextPresentDue() const
{
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    for (const auto& [hwnd, window] : m_windows)
        if (!window.pending.Empty())
            next = std::min(next, window.shm.lastPutNs + m_presentIntervalNs);
    return next;
}

// Puts rectangle r of the image at once, without shared memory.
void X11Backend::PutDirect(HWND hwnd, const PixelView& view, const RECT& r)
{
    gdi::SettleStorage(view.pixels);
    if (!DirectFormat()) {
        PutConverted(XWindowOf(hwnd), view.pixels, view.stride, r);
        return;
    }
    XImage* image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0,
        reinterpret_cast<char*>(const_cast<std::uint32_t*>(view.pixels)), unsigned(view.width),
        unsigned(view.height), 32, view.stride * 4);
    if (!image)
        return;
    // Whole rows of an image without padding go out straight from it; narrower ones are
    // gathered into a buffer that Xlib keeps for the connection's life, so they go in small
    // bands.
    constexpr std::size_t GatheredPixels = 16 * 1024;
    const int w = r.right - r.left;
    const bool straight = w == view.width && view.stride == view.width;
    const int band = straight ? r.bottom - r.top
                              : int(std::max<std::size_t>(1, GatheredPixels / std::size_t(w)));
    for (int top = r.top; top < r.bottom; top += band)
        XPutImage(m_display, XWindowOf(hwnd), m_gc, image, r.left, top, r.left, top, unsigned(w),
            unsigned(std::min(band, int(r.bottom) - top)));
    image->data = nullptr; // the image is not Xlib's to free
    XDestroyImage(image);
}

void X11Backend::PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage)
{
    OwnWindow* window = Own(hwnd);
    if (!window || !image.pixels)
        return;
    const RECT inside { 0, 0, std::min(window->width, image.width),
        std::min(window->height, image.height) };
    DamageList parts;
    for (const RECT& r : damage)
        parts.Add(Intersect(r, inside));
    if (parts.Empty())
        return;
    if (!m_shmAvailable || !EnsureSegment(*window)) {
        for (const RECT& r : parts)
            PutDirect(hwnd, image, r);
        XFlush(m_display);
        return;
    }
    // Only noted here: the damage of the frames in between is merged, and copied and sent
    // at most once per display refresh, from what the image holds then; until then the
    // image's blits may wait, and those that a later frame undoes never run.
    if (window->source.pixels != image.pixels)
        gdi::KeepStorageLazy(image.pixels);
    window->source = image;
    for (const RECT& r : parts)
        window->pending.Add(r);
    if (MonotonicNs() - window->shm.lastPutNs < m_presentIntervalNs)
        return;
    // Where the segment has no room yet, a completion that has arrived may free it (and
    // sends the damage).
    if (!SendPending(hwnd, *window))
        ReadPendingEvents();
}

void X11Backend::ReleaseImage(const void* pixels, std::size_t bytes)
{
    const auto* begin = static_cast<const char*>(pixels);
    for (auto& [hwnd, window] : m_windows) {
        const auto* at = reinterpret_cast<const char*>(window.source.pixels);
        if (!at || at < begin || at >= begin + bytes)
            continue;
        // What is still owed from it goes out now, by XPutImage, which has read it when it
        // returns (the segment may be in flight).
        const PixelView image = window.source;
        const RECT inside { 0, 0, std::min(window.width, image.width),
            std::min(window.height, image.height) };
        for (const RECT& r : window.pending)
            if (const RECT part = Intersect(r, inside); !IsEmpty(part))
                PutDirect(hwnd, image, part);
        if (!window.pending.Empty())
            XFlush(m_display);
        window.pending.Clear();
        window.source = PixelView {};
        window.sentFrom = nullptr; // other pixels may come to these addresses
        window.written.Clear();
        window.exposed.Clear();
    }
}

X11Backend::PresentStats X11Backend::PresentStatsOf(HWND hwnd) const
{
    const OwnWindow* window = Own(hwnd);
    if (!window)
        return {};
    return PresentStats { window->shm.puts, window->shm.asks,
        window->shm.puts > 1 ? window->shm.shortestGapNs : 0,
        window->shm.asked || !window->pending.Empty() };
}

} // namespace platform

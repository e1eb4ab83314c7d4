// x11_screen.cpp: reading the screen and presenting window images (see x11.h).
//
// The direct format is the usual one of 24- and 32-bit TrueColor visuals: 32 bits a pixel,
// red 0xFF0000, green 0xFF00, blue 0xFF, in our byte order; it is XRGB as we keep it, so
// rows are copied with memcpy. Other visuals go through XGetPixel/XPutPixel.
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
    int w = part.right - part.left, h = part.bottom - part.top;
    XImage* image = ReadIntoSegment(part.left, part.top, w, h);
    if (!image)
        image = XGetImage(
            m_display, m_root, part.left, part.top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000
        && image->green_mask == 0xFF00 && image->blue_mask == 0xFF
        && image->byte_order == HostByteOrder();
    for (int j = 0; j < h; ++j) {
        std::uint32_t* row = dst + size_t(part.top - y + j) * dstStride + (part.left - x);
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
    XDestroyImage(image);
    return true;
}

XImage* X11Backend::ReadIntoSegment(int x, int y, int width, int height)
{
    if (!m_shmAvailable)
        return nullptr;
    // The segment of one of our windows that can hold the rectangle: one that exists
    // first, else one made now for a window that will present through it anyway.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    HWND chosen = 0;
    for (auto& [hwnd, window] : m_windows) {
        const Shm& shm = window.shm;
        const size_t room = shm.image
            ? size_t(shm.image->bytes_per_line) * size_t(shm.image->height)
            : size_t(window.width) * size_t(window.height) * 4;
        if (room >= bytes && (!chosen || (shm.image && !Own(chosen)->shm.image)))
            chosen = hwnd;
    }
    OwnWindow* window = chosen ? Own(chosen) : nullptr;
    if (!window || !EnsureSegment(*window))
        return nullptr;
    Shm& shm = window->shm;
    // Damage waiting in the segment goes out first; the server reads it before it writes
    // the screen's pixels there, as it handles our requests in order.
    if (!window->pending.Empty() && !shm.inFlight && shm.current)
        SendPending(chosen, *window);
    XImage* image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap,
        shm.info.shmaddr, &shm.info, unsigned(width), unsigned(height));
    if (!image)
        return nullptr;
    Trap trap(m_display);
    const Status read = XShmGetImage(m_display, m_root, image, x, y, AllPlanes);
    shm.current = false;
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

bool X11Backend::EnsureSegment(OwnWindow& window)
{
    Shm& shm = window.shm;
    if (shm.image && shm.image->width >= window.width && shm.image->height >= window.height)
        return true;
    ReleaseSegment(shm);
    XImage* image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr,
        &shm.info, unsigned(window.width), unsigned(window.height));
    if (!image)
        return false;
    shm.info.shmid = shmget(
        IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height), IPC_CREAT | 0600);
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
    shm.current = false;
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

// Copies rectangle r of `pixels` (stride in pixels) into the segment at the same place.
void X11Backend::CopyIntoSegment(Shm& shm, const std::uint32_t* pixels, int stride, const RECT& r)
{
    XImage* image = shm.image;
    const size_t bytes = size_t(r.right - r.left) * 4;
    for (int j = r.top; j < r.bottom; ++j)
        std::memcpy(image->data + size_t(j) * image->bytes_per_line + size_t(r.left) * 4,
            pixels + size_t(j - r.top) * stride, bytes);
}

// Sends the window's pending damage (already in its segment) to the server: a put for each
// rectangle, the last one asking for the completion (the server handles them in order).
void X11Backend::SendPending(HWND hwnd, OwnWindow& window)
{
    const RECT inside { 0, 0, window.width, window.height };
    DamageList parts;
    for (const RECT& r : window.pending)
        parts.Add(Intersect(r, inside));
    window.pending.Clear();
    if (parts.Empty() || !window.shm.image)
        return;
    for (int i = 0; i < parts.Count(); ++i) {
        const RECT& r = parts[i];
        XShmPutImage(m_display, XWindowOf(hwnd), m_gc, window.shm.image, r.left, r.top, r.left,
            r.top, unsigned(r.right - r.left), unsigned(r.bottom - r.top),
            i == parts.Count() - 1 ? True : False);
    }
    window.shm.inFlight = true;
    const std::int64_t now = MonotonicNs();
    if (window.shm.puts > 0)
        window.shm.shortestGapNs = std::min(window.shm.shortestGapNs, now - window.shm.lastPutNs);
    window.shm.lastPutNs = now;
    ++window.shm.puts;
    FlushAndRead();
}

// A put has completed: the damage held meanwhile goes into the segment, and out when due.
void X11Backend::PresentCompleted(HWND hwnd)
{
    OwnWindow* window = Own(hwnd);
    if (!window)
        return;
    window->shm.inFlight = false;
    m_presentCompleted = true;
    size_t offset = 0;
    for (const RECT& r : window->heldRects) {
        CopyIntoSegment(window->shm, window->heldPixels.data() + offset, r.right - r.left, r);
        offset += size_t(r.right - r.left) * size_t(r.bottom - r.top);
    }
    window->heldRects.clear();
    // A large hold is given back; a small one stays for the next time.
    if (window->heldPixels.capacity() > kKeptHoldPixels)
        std::vector<std::uint32_t>().swap(window->heldPixels);
    window->heldPixels.clear();
    // After a screen read into the segment only the next present makes it whole again.
    if (!window->pending.Empty() && window->shm.current
        && MonotonicNs() - window->shm.lastPutNs >= m_presentIntervalNs)
        SendPending(hwnd, *window);
}

void X11Backend::SendDuePresents(std::int64_t now, std::int64_t* wake)
{
    for (auto& [hwnd, window] : m_windows) {
        if (window.pending.Empty() || window.shm.inFlight || !window.shm.current)
            continue;
        const std::int64_t due = window.shm.lastPutNs + m_presentIntervalNs;
        if (now >= due)
            SendPending(hwnd, window);
        else
            *wake = std::min(*wake, due);
    }
}

// Puts rectangle r of the image at once, without shared memory.
void X11Backend::PutDirect(HWND hwnd, const PixelView& view, const RECT& r)
{
    if (!DirectFormat()) {
        PutConverted(XWindowOf(hwnd), view.pixels, view.stride, r);
        return;
    }
    XImage* image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0,
        reinterpret_cast<char*>(const_cast<std::uint32_t*>(view.pixels)), unsigned(view.width),
        unsigned(view.height), 32, view.stride * 4);
    if (!image)
        return;
    XPutImage(m_display, XWindowOf(hwnd), m_gc, image, r.left, r.top, r.left, r.top,
        unsigned(r.right - r.left), unsigned(r.bottom - r.top));
    image->data = nullptr; // the image is not Xlib's to free
    XDestroyImage(image);
}

void X11Backend::PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage)
{
    OwnWindow* window = Own(hwnd);
    if (!window || !image.pixels)
        return;
    // A completion that has arrived frees the segment for this present.
    if (window->shm.inFlight)
        ReadPendingEvents();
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
    Shm& shm = window->shm;
    if (shm.inFlight) {
        // The server may still be reading the segment: the damage is held until it is done.
        for (const RECT& r : parts) {
            const size_t size = size_t(r.right - r.left) * size_t(r.bottom - r.top);
            const size_t offset = window->heldPixels.size();
            window->heldPixels.resize(offset + size);
            for (int j = r.top; j < r.bottom; ++j)
                std::memcpy(&window->heldPixels[offset + size_t(j - r.top) * (r.right - r.left)],
                    image.pixels + size_t(j) * image.stride + r.left, size_t(r.right - r.left) * 4);
            window->heldRects.push_back(r);
        }
    } else if (!shm.current) {
        // A new segment, or one a screen read wrote into: all of the image goes in, as what
        // the window shows outside the damage is what the image holds there.
        CopyIntoSegment(shm, image.pixels, image.stride, inside); // `inside` starts at 0, 0
        shm.current = true;
    } else {
        for (const RECT& r : parts)
            CopyIntoSegment(
                shm, image.pixels + size_t(r.top) * image.stride + r.left, image.stride, r);
    }
    // Damage of frames in between is merged; it goes out at most once per display refresh.
    for (const RECT& r : parts)
        window->pending.Add(r);
    if (!shm.inFlight && MonotonicNs() - shm.lastPutNs >= m_presentIntervalNs)
        SendPending(hwnd, *window);
}

X11Backend::PresentStats X11Backend::PresentStatsOf(HWND hwnd) const
{
    const OwnWindow* window = Own(hwnd);
    if (!window)
        return {};
    return PresentStats { window->shm.puts, window->shm.puts > 1 ? window->shm.shortestGapNs : 0,
        window->shm.inFlight || !window->pending.Empty() };
}

} // namespace platform

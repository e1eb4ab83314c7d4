// x11_screen.cpp: reading the screen and presenting window images (see x11.h).
//
// The direct format is the usual one of 24- and 32-bit TrueColor visuals: 32 bits a pixel,
// red 0xFF0000, green 0xFF00, blue 0xFF, in our byte order; it is XRGB as we keep it, so
// rows are copied with memcpy. Other visuals go through XGetPixel/XPutPixel.
#include "platform/x11.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform {
namespace {

RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Union(const RECT& a, const RECT& b)
{
    if (Empty(a))
        return b;
    if (Empty(b))
        return a;
    return RECT { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom) };
}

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
    if (Empty(part))
        return true; // all of it is outside: black
    int w = part.right - part.left, h = part.bottom - part.top;
    XImage* image = XGetImage(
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
    shm.info.readOnly = True;
    bool attached = false;
    if (shm.info.shmaddr != reinterpret_cast<char*>(-1)) {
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

// Sends the window's pending damage from its shadow to the server.
void X11Backend::SendPending(HWND hwnd, OwnWindow& window)
{
    RECT r = Intersect(window.pending, RECT { 0, 0, window.width, window.height });
    if (Empty(r) || window.shm.inFlight
        || window.shadow.size() != size_t(window.width) * window.height) {
        if (Empty(r))
            window.pending = RECT {};
        return;
    }
    window.pending = RECT {};
    int w = r.right - r.left, h = r.bottom - r.top;
    const std::uint32_t* shadow = window.shadow.data();
    if (m_shmAvailable && EnsureSegment(window)) {
        XImage* image = window.shm.image;
        for (int j = r.top; j < r.bottom; ++j)
            std::memcpy(image->data + size_t(j) * image->bytes_per_line + size_t(r.left) * 4,
                shadow + size_t(j) * window.width + r.left, size_t(w) * 4);
        XShmPutImage(m_display, Window(hwnd), m_gc, image, r.left, r.top, r.left, r.top,
            unsigned(w), unsigned(h), True);
        window.shm.inFlight = true;
    } else if (DirectFormat()) {
        XImage* image = XCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, 0,
            reinterpret_cast<char*>(const_cast<std::uint32_t*>(shadow)), unsigned(window.width),
            unsigned(window.height), 32, window.width * 4);
        if (image) {
            XPutImage(m_display, Window(hwnd), m_gc, image, r.left, r.top, r.left, r.top,
                unsigned(w), unsigned(h));
            image->data = nullptr; // the shadow is not Xlib's to free
            XDestroyImage(image);
        }
    } else {
        PutConverted(Window(hwnd), shadow, window.width, r);
    }
    XFlush(m_display);
}

void X11Backend::Present(HWND hwnd, const PixelView& image, const RECT& damage)
{
    // A completion that has arrived frees the segment for this present.
    ReadPendingEvents();
    OwnWindow* window = Own(hwnd);
    if (!window || !image.pixels)
        return;
    size_t size = size_t(window->width) * size_t(window->height);
    if (window->shadow.size() != size) {
        window->shadow.assign(size, 0);
        window->pending = RECT {};
    }
    RECT r = Intersect(damage,
        RECT {
            0, 0, std::min(window->width, image.width), std::min(window->height, image.height) });
    if (Empty(r))
        return;
    for (int j = r.top; j < r.bottom; ++j)
        std::memcpy(&window->shadow[size_t(j) * window->width + r.left],
            image.pixels + size_t(j) * image.stride + r.left, size_t(r.right - r.left) * 4);
    // While a put is in flight the damage waits, merged, for its completion.
    window->pending = Union(window->pending, r);
    SendPending(hwnd, *window);
}

} // namespace platform

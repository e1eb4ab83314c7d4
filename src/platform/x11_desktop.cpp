// x11_desktop.cpp: the desktop picture that screen reads give (see x11.h).
//
// A screen-saver daemon blanks the screen before it runs a saver in its own window, so the
// screen itself no longer shows the desktop then. XScreenSaver keeps a picture of the
// desktop as a pixmap named by the property _SCREENSAVER_SCREENSHOT on its window (and
// some daemons on the root): when the preview's host or the root carries one, screen reads
// come from it. Otherwise a host that covers the whole screen and is not on the screen yet
// gets a picture of the screen taken at once, before it shows; reads then come from that.
#include "platform/x11.h"

#include <X11/Xatom.h>
#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {
namespace {

std::uint32_t Channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return std::uint32_t(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

X11Backend::Screenshot X11Backend::FindScreenshot(Window window)
{
    Screenshot found;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Trap trap(m_display);
    const bool read = XGetWindowProperty(m_display, window, m_screenshotAtom, 0, 1, False,
                          AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32 && count == 1;
    const Pixmap pixmap = read ? Pixmap(*reinterpret_cast<unsigned long*>(data)) : 0;
    if (data)
        XFree(data);
    trap.Sync();
    if (!pixmap)
        return found;
    // Whatever the property names must be a pixmap of our depth that still exists.
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    Trap geometry(m_display);
    const Status ok = XGetGeometry(m_display, pixmap, &root, &x, &y, &w, &h, &border, &depth);
    if (geometry.Sync() != 0 || !ok || int(depth) != m_depth || w == 0 || h == 0)
        return found;
    // The picture covers the window it is on; a window's origin is its place on the screen.
    int originX = 0, originY = 0;
    Window child = 0;
    if (window != m_root
        && !XTranslateCoordinates(m_display, window, m_root, 0, 0, &originX, &originY, &child))
        return found;
    found.pixmap = pixmap;
    found.area = RECT { originX, originY, originX + int(w), originY + int(h) };
    return found;
}

void X11Backend::UseDesktopPictureOf(HWND host)
{
    m_desktopHost = host;
    m_snapshot.clear();
    if (host == 0 || FindScreenshot(Window(host)).pixmap || FindScreenshot(m_root).pixmap)
        return;
    XWindowAttributes attributes {};
    RECT rect {};
    if (!XGetWindowAttributes(m_display, Window(host), &attributes)
        || attributes.map_state == IsViewable || !GetRootRect(host, &rect))
        return;
    const int sw = ScreenWidth(), sh = ScreenHeight();
    if (rect.left > 0 || rect.top > 0 || rect.right < sw || rect.bottom < sh)
        return;
    // A daemon's window that is not shown yet: the screen is still the desktop.
    std::vector<std::uint32_t> snapshot(size_t(sw) * size_t(sh));
    m_desktopHost = 0;
    if (ReadScreen(0, 0, sw, sh, snapshot.data(), sw))
        m_snapshot = std::move(snapshot);
    m_desktopHost = host;
}

bool X11Backend::ReadDesktopPicture(
    int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
    if (m_desktopHost == 0)
        return false;
    const RECT want { x, y, x + width, y + height };
    const int sw = ScreenWidth(), sh = ScreenHeight();
    if (!m_snapshot.empty()) {
        for (int j = 0; j < height; ++j) {
            std::uint32_t* row = dst + size_t(j) * dstStride;
            for (int i = 0; i < width; ++i) {
                const int sx = x + i, sy = y + j;
                row[i] = sx >= 0 && sy >= 0 && sx < sw && sy < sh
                    ? m_snapshot[size_t(sy) * size_t(sw) + size_t(sx)]
                    : 0;
            }
        }
        return true;
    }
    Screenshot shot = FindScreenshot(Window(m_desktopHost));
    if (!shot.pixmap)
        shot = FindScreenshot(m_root);
    if (!shot.pixmap)
        return false;
    for (int j = 0; j < height; ++j)
        std::fill(dst + size_t(j) * dstStride, dst + size_t(j) * dstStride + width, 0);
    // Outside the picture reads as black, as outside the screen does.
    const RECT part { std::max(want.left, shot.area.left), std::max(want.top, shot.area.top),
        std::min(want.right, shot.area.right), std::min(want.bottom, shot.area.bottom) };
    if (part.right <= part.left || part.bottom <= part.top)
        return true;
    Trap trap(m_display);
    XImage* image
        = XGetImage(m_display, shot.pixmap, part.left - shot.area.left, part.top - shot.area.top,
            unsigned(part.right - part.left), unsigned(part.bottom - part.top), AllPlanes, ZPixmap);
    if (trap.Sync() != 0 || !image) {
        if (image)
            XDestroyImage(image);
        return false; // the daemon freed it meanwhile: the screen then
    }
    const unsigned long red = m_visual->red_mask, green = m_visual->green_mask,
                        blue = m_visual->blue_mask;
    for (int j = 0; j < part.bottom - part.top; ++j) {
        std::uint32_t* row = dst + size_t(part.top - y + j) * dstStride + (part.left - x);
        for (int i = 0; i < part.right - part.left; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            row[i] = Channel(p, red) << 16 | Channel(p, green) << 8 | Channel(p, blue);
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace platform

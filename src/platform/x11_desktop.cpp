// x11_desktop.cpp: the desktop picture that screen reads give (see x11.h).
//
// A screen-saver daemon blanks the screen before it runs a saver in its own window, so the
// screen itself no longer shows the desktop then. XScreenSaver keeps a picture of the
// desktop as a pixmap named by the property _SCREENSAVER_SCREENSHOT on its window (and
// some daemons on the root): when the preview's host or the root carries one, screen reads
// come from it. Otherwise a host that covers the whole screen and is not on the screen yet
// gets a picture of the screen taken at once, before it shows; reads then come from that.
// Where what the host shows at its start is one plain colour (a daemon that blanks its
// window and keeps no picture), the landscape is the root window's background picture, the
// user's wallpaper, that desktops and wallpaper tools name in _XROOTPMAP_ID (or
// ESETROOT_PMAP_ID); without one, the blank screen stays what reads give.
//
// A picture the size of its window shows what is under the window; a larger one (the
// settings app's preview pane has the whole screen's) is the screen's.
//
// A daemon's window shows its own monitor's part of that picture, as the monitor showed it:
// one window per monitor each gets its monitor's part, at 1:1 where the window is as large
// as its monitor, and a window smaller than its monitor (a settings app's preview pane) gets
// its monitor's part scaled down. For that the host's part of the picture (PictureAreaOf)
// stands for the whole screen in screen reads: a read of screen pixel (x, y) gives the
// part's pixel that the engine's full-screen capture (a StretchBlt of the screen to the
// window's size) takes for the window pixel that covers (x, y), so that the capture, which
// stretches "the whole screen" into the window, draws the part pixel for pixel.
//
// Those properties are other clients' word: a property of another type or format, a pixmap
// that is gone or of another depth is no wallpaper, and no read of one asks for more than
// the screen's size.
#include "platform/rect.h"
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

// Converts `width` x `height` pixels of `image` (from 0, 0) into XRGB rows at `dst`.
void ToXrgb(XImage* image, const Visual* visual, int width, int height, std::uint32_t* dst,
    size_t dstStride)
{
    const unsigned long red = visual->red_mask, green = visual->green_mask,
                        blue = visual->blue_mask;
    for (int j = 0; j < height; ++j) {
        std::uint32_t* row = dst + size_t(j) * dstStride;
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            row[i] = Channel(p, red) << 16 | Channel(p, green) << 8 | Channel(p, blue);
        }
    }
}

bool OneColour(const std::vector<std::uint32_t>& pixels)
{
    return std::all_of(pixels.begin(), pixels.end(),
        [&](std::uint32_t p) { return (p & 0xFFFFFF) == (pixels.front() & 0xFFFFFF); });
}

} // namespace

X11Backend::Screenshot X11Backend::FindScreenshot(Window window)
{
    Screenshot found;
    Trap trap(m_display);
    const Pixmap pixmap = Pixmap(PropertyItem(window, m_screenshotAtom, AnyPropertyType));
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
    // A picture as large as the window it is on (or smaller) is what the window covers, from
    // its place on the screen; a larger one (a settings app's preview pane carries the
    // whole screen's) is the screen's, from its origin.
    int originX = 0, originY = 0;
    Window child = 0;
    if (window != m_root
        && !XTranslateCoordinates(m_display, window, m_root, 0, 0, &originX, &originY, &child))
        return found;
    XWindowAttributes attributes {};
    Trap size(m_display);
    const Status known = window != m_root && XGetWindowAttributes(m_display, window, &attributes);
    if (size.Sync() == 0 && known && (int(w) > attributes.width || int(h) > attributes.height))
        originX = originY = 0;
    found.pixmap = pixmap;
    found.area = RECT { originX, originY, originX + int(w), originY + int(h) };
    return found;
}

Pixmap X11Backend::RootPixmap(const char* property)
{
    const Atom atom = XInternAtom(m_display, property, True);
    if (atom == None)
        return 0; // never named, so never set
    Trap trap(m_display);
    const Pixmap pixmap = Pixmap(PropertyItem(m_root, atom, XA_PIXMAP));
    return trap.Sync() == 0 ? pixmap : 0;
}

bool X11Backend::ReadWallpaper(std::vector<std::uint32_t>* picture)
{
    const int sw = ScreenWidth(), sh = ScreenHeight();
    for (const char* property : { "_XROOTPMAP_ID", "ESETROOT_PMAP_ID" }) {
        const Pixmap pixmap = RootPixmap(property);
        if (!pixmap)
            continue;
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        Trap geometry(m_display);
        const Status ok = XGetGeometry(m_display, pixmap, &root, &x, &y, &w, &h, &border, &depth);
        if (geometry.Sync() != 0 || !ok || root != m_root || int(depth) != m_depth || w == 0
            || h == 0)
            continue;
        // The root's background repeats its picture from the root's origin; one copy of as
        // much of it as the screen can show is all there is to read.
        const int pw = std::min(int(w), sw), ph = std::min(int(h), sh);
        Trap trap(m_display);
        XImage* image
            = XGetImage(m_display, pixmap, 0, 0, unsigned(pw), unsigned(ph), AllPlanes, ZPixmap);
        if (trap.Sync() != 0 || !image) {
            if (image)
                XDestroyImage(image);
            continue; // freed meanwhile
        }
        std::vector<std::uint32_t> tile(size_t(pw) * size_t(ph));
        ToXrgb(image, m_visual, pw, ph, tile.data(), size_t(pw));
        XDestroyImage(image);
        picture->assign(size_t(sw) * size_t(sh), 0);
        for (int j = 0; j < sh; ++j) {
            const std::uint32_t* from = tile.data() + size_t(j % ph) * size_t(pw);
            std::uint32_t* row = picture->data() + size_t(j) * size_t(sw);
            for (int i = 0; i < sw; i += pw)
                std::copy(from, from + std::min(pw, sw - i), row + i);
        }
        return true;
    }
    return false;
}

RECT X11Backend::PictureAreaOf(HWND host)
{
    RECT rect {};
    const RECT screen { 0, 0, ScreenWidth(), ScreenHeight() };
    if (!GetRootRect(host, &rect) || IsEmpty(Intersect(rect, screen)))
        return {};
    // Its monitor: the smallest one that holds the window's middle (the whole screen when
    // the server names none).
    const int cx = rect.left + (rect.right - rect.left) / 2;
    const int cy = rect.top + (rect.bottom - rect.top) / 2;
    RECT monitor = screen;
    for (const RECT& m : Monitors()) {
        const bool holds = cx >= m.left && cx < m.right && cy >= m.top && cy < m.bottom;
        if (holds && Area(m) < Area(monitor))
            monitor = Intersect(m, screen);
    }
    // As large as its monitor or larger: its own part. Smaller: a pane, its monitor's part.
    const bool covers = rect.left <= monitor.left && rect.top <= monitor.top
        && rect.right >= monitor.right && rect.bottom >= monitor.bottom;
    return covers ? Intersect(rect, screen) : monitor;
}

void X11Backend::UseDesktopPictureOf(HWND host)
{
    m_desktopHost = host;
    m_snapshot.clear();
    m_pictureArea = host ? PictureAreaOf(host) : RECT {};
    if (host == 0 || FindScreenshot(Window(host)).pixmap || FindScreenshot(m_root).pixmap)
        return;
    XWindowAttributes attributes {};
    RECT rect {};
    if (!XGetWindowAttributes(m_display, Window(host), &attributes) || !GetRootRect(host, &rect))
        return;
    const int sw = ScreenWidth(), sh = ScreenHeight();
    const RECT screen { 0, 0, sw, sh };
    const bool shown = attributes.map_state == IsViewable;
    const bool coversScreen
        = rect.left <= 0 && rect.top <= 0 && rect.right >= sw && rect.bottom >= sh;
    // What shows at the start: the host where it is on the screen; a daemon's window that
    // is not shown yet has the screen, which is still the desktop. Other hosts not shown
    // yet show nothing to go by, and reads are the screen's.
    if (!shown && !coversScreen)
        return;
    const RECT seen = shown ? Intersect(rect, screen) : screen;
    if (IsEmpty(seen))
        return;
    const int w = seen.right - seen.left, h = seen.bottom - seen.top;
    std::vector<std::uint32_t> start(size_t(w) * size_t(h));
    m_desktopHost = 0;
    const bool read = ReadScreen(seen.left, seen.top, w, h, start.data(), w);
    m_desktopHost = host;
    if (!read)
        return;
    std::vector<std::uint32_t> wallpaper;
    if (OneColour(start) && ReadWallpaper(&wallpaper))
        m_snapshot = std::move(wallpaper);
    else if (!shown)
        m_snapshot = std::move(start); // the whole screen, taken before the host shows
}

namespace {

// The part's column (or row) that screen column c reads, for a part of `part` pixels
// standing for a screen of `screen`: the window pixel whose footprint in a StretchBlt of the
// screen to `part` pixels holds c (the largest i with floor(i * screen / part) <= c).
int PartIndex(int c, int screen, int part)
{
    const std::int64_t i = ((std::int64_t(c) + 1) * part - 1) / screen;
    return int(std::clamp<std::int64_t>(i, 0, part - 1));
}

} // namespace

bool X11Backend::ReadDesktopPicture(
    int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
    if (m_desktopHost == 0)
        return false;
    const int sw = ScreenWidth(), sh = ScreenHeight();
    const RECT area = m_pictureArea;
    if (IsEmpty(area) || (area.left == 0 && area.top == 0 && area.right == sw && area.bottom == sh))
        return ReadPictureSource(x, y, width, height, dst, dstStride);
    // The host's part, read once, then spread over the screen's pixels.
    const int aw = area.right - area.left, ah = area.bottom - area.top;
    std::vector<std::uint32_t> part(size_t(aw) * size_t(ah));
    if (!ReadPictureSource(area.left, area.top, aw, ah, part.data(), aw)) {
        // No picture of the desktop: the screen itself, in the same way.
        const HWND host = m_desktopHost;
        m_desktopHost = 0;
        const bool read = ReadScreen(area.left, area.top, aw, ah, part.data(), aw);
        m_desktopHost = host;
        if (!read)
            return false;
    }
    for (int j = 0; j < height; ++j) {
        std::uint32_t* row = dst + size_t(j) * dstStride;
        const int sy = y + j;
        if (sy < 0 || sy >= sh) {
            std::fill(row, row + width, 0);
            continue;
        }
        const std::uint32_t* from = part.data() + size_t(PartIndex(sy, sh, ah)) * size_t(aw);
        for (int i = 0; i < width; ++i) {
            const int sx = x + i;
            row[i] = sx >= 0 && sx < sw ? from[PartIndex(sx, sw, aw)] : 0;
        }
    }
    return true;
}

bool X11Backend::ReadPictureSource(
    int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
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
    const RECT part = Intersect(want, shot.area);
    if (IsEmpty(part))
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
    ToXrgb(image, m_visual, part.right - part.left, part.bottom - part.top,
        dst + size_t(part.top - y) * dstStride + (part.left - x), size_t(dstStride));
    XDestroyImage(image);
    return true;
}

} // namespace platform

// wayland_frame.cpp: the frame the Wayland backend draws round a top-level window where the
// compositor draws none (it offers no xdg-decoration): the classic raised edge, the caption
// bar with the window's caption, and its close button. Dragging the bar moves the window
// (xdg_toplevel.move); a click of the close button asks the window to close, as the
// compositor's close does (see wayland.h).
//
// The frame is part of the window's surface, round the window's own pixels: the surface's
// area starts left of and above the window (negative window coordinates), and pointer
// events there go to the frame, not to the window.
#include "platform/gdi.h"
#include "platform/text.h"
#include "platform/wayland.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>

namespace platform {
namespace {

// The classic scheme's colours (COLORREF, 0x00BBGGRR), as the toolkit paints its controls.
constexpr win32::COLORREF kFace = 0xC0C0C0;
constexpr win32::COLORREF kHighlight = 0xFFFFFF;
constexpr win32::COLORREF kLight3D = 0xDFDFDF;
constexpr win32::COLORREF kShadow = 0x808080;
constexpr win32::COLORREF kDarkShadow = 0x000000;
constexpr win32::COLORREF kActiveCaption = 0x800000; // navy
constexpr win32::COLORREF kCaptionText = 0xFFFFFF;
constexpr win32::COLORREF kInactiveCaption = 0x808080;
constexpr win32::COLORREF kInactiveCaptionText = 0xC0C0C0;

// The frame's measures at 96 DPI, in pixels; at scale k each is k times as many.
constexpr int kEdge = 3; // the raised edge (two lines) and a line of the face inside it
constexpr int kBar = 18; // the caption bar
constexpr int kBelowBar = 1; // the face between the bar and the window
constexpr int kCloseWidth = 16, kCloseHeight = 14, kCloseMargin = 2;

// Top and left lines in one colour, bottom and right ones (and their corners) in another,
// each `width` thick.
void Bevel(win32::HDC dc, const win32::RECT& r, win32::COLORREF topLeft,
    win32::COLORREF bottomRight, int width)
{
    gdi::FillSolidRect(dc, { r.left, r.top, r.right, r.top + width }, topLeft);
    gdi::FillSolidRect(dc, { r.left, r.top, r.left + width, r.bottom }, topLeft);
    gdi::FillSolidRect(dc, { r.left, r.bottom - width, r.right, r.bottom }, bottomRight);
    gdi::FillSolidRect(dc, { r.right - width, r.top, r.right, r.bottom }, bottomRight);
}

win32::RECT Inset(const win32::RECT& r, int by)
{
    return { r.left + by, r.top + by, r.right - by, r.bottom - by };
}

bool Inside(const win32::RECT& r, int x, int y)
{
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

} // namespace

int WaylandBackend::FrameEdge() const { return kEdge * Scale(); }

int WaylandBackend::FrameTop() const { return (kEdge + kBar + kBelowBar) * Scale(); }

RECT WaylandBackend::CaptionBarRect(const Surface& s) const
{
    const int edge = FrameEdge(), width = s.area.right - s.area.left;
    return { edge, edge, width - edge, edge + kBar * Scale() };
}

RECT WaylandBackend::CloseButtonRect(const Surface& s) const
{
    const int k = Scale();
    const RECT bar = CaptionBarRect(s);
    const int right = bar.right - kCloseMargin * k, top = bar.top + kCloseMargin * k;
    return { right - kCloseWidth * k, top, right, top + kCloseHeight * k };
}

void WaylandBackend::SetFramed(Surface& s, bool framed)
{
    const Window* window = Find(s.hwnd);
    if (!window)
        return;
    // The buffer is whole logical units; what lies beyond the window stays black.
    const int scale = Scale();
    s.area = RECT { 0, 0, (window->width + scale - 1) / scale * scale,
        (window->height + scale - 1) / scale * scale };
    s.framed = framed;
    if (framed)
        s.area = RECT { -FrameEdge(), -FrameTop(), s.area.right + FrameEdge(),
            s.area.bottom + FrameEdge() };
    if (window->fixedSize && s.toplevel) {
        const int width = (s.area.right - s.area.left) / scale;
        const int height = (s.area.bottom - s.area.top) / scale;
        xdg_toplevel_set_min_size(s.toplevel, width, height);
        xdg_toplevel_set_max_size(s.toplevel, width, height);
    }
    s.closeHeld = s.closeUnderPointer = false;
    ResetBuffers(s);
}

void WaylandBackend::DrawFrame(Surface& s)
{
    const Window* window = Find(s.hwnd);
    if (!s.framed || !window)
        return;
    const int k = Scale();
    const int width = s.area.right - s.area.left, height = s.area.bottom - s.area.top;
    const win32::HDC dc = win32::CreateCompatibleDC(0);
    const win32::HBITMAP bitmap = win32::CreateCompatibleBitmap(0, width, height);
    const win32::HGDIOBJ stock = win32::SelectObject(dc, bitmap);
    gdi::BitmapInfo info;
    if (!dc || !bitmap || !gdi::GetBitmapInfo(bitmap, &info)
        || info.format != gdi::Format::Xrgb32) {
        win32::SelectObject(dc, stock);
        win32::DeleteObject(bitmap);
        win32::DeleteDC(dc);
        return;
    }
    // The edge: raised, as a window's is.
    const RECT whole { 0, 0, width, height };
    gdi::FillSolidRect(dc, whole, kFace);
    Bevel(dc, whole, kLight3D, kDarkShadow, k);
    Bevel(dc, Inset(whole, k), kHighlight, kShadow, k);
    // The caption bar: the caption in bold, left after a margin, centred up and down, up to
    // the close button.
    const RECT bar = CaptionBarRect(s);
    const RECT close = CloseButtonRect(s);
    gdi::FillSolidRect(dc, bar, s.activated ? kActiveCaption : kInactiveCaption);
    const text::Font bold { text::kDefaultPoints, 96 * k, true };
    const int lineHeight = text::GetMetrics(bold).lineHeight;
    const RECT textClip { bar.left + 3 * k, bar.top, close.left - k, bar.bottom };
    text::DrawText(dc, bold, textClip.left, bar.top + (bar.bottom - bar.top - lineHeight) / 2,
        window->caption, s.activated ? kCaptionText : kInactiveCaptionText, textClip);
    // The close button: a push button, sunk while held, with its cross (8 x 7 at 96 DPI, two
    // pixels thick) one pixel down and right then.
    gdi::FillSolidRect(dc, close, kFace);
    const bool down = s.closeHeld && s.closeUnderPointer;
    if (down) {
        Bevel(dc, close, kDarkShadow, kHighlight, k);
        Bevel(dc, Inset(close, k), kShadow, kLight3D, k);
    } else {
        Bevel(dc, close, kHighlight, kDarkShadow, k);
        Bevel(dc, Inset(close, k), kLight3D, kShadow, k);
    }
    const int crossX = close.left + 4 * k + (down ? k : 0);
    const int crossY = close.top + 3 * k + (down ? k : 0);
    for (int row = 0; row < 7; ++row)
        for (int column : { row, row + 1, 6 - row, 7 - row }) {
            const int x = crossX + column * k, y = crossY + row * k;
            gdi::FillSolidRect(dc, { x, y, x + k, y + k }, kDarkShadow);
        }
    // Into the surface's buffers: the four sides round the window.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(info.bits);
    const int stride = info.stride / 4;
    const int edge = FrameEdge(), top = FrameTop();
    for (const RECT& r : { RECT { 0, 0, width, top }, RECT { 0, top, edge, height - edge },
             RECT { width - edge, top, width, height - edge },
             RECT { 0, height - edge, width, height } })
        if (r.right > r.left && r.bottom > r.top)
            WriteRect(s, pixels + size_t(r.top) * stride + r.left, stride, r);
    win32::SelectObject(dc, stock);
    win32::DeleteObject(bitmap);
    win32::DeleteDC(dc);
}

bool WaylandBackend::FramePointer(
    Surface& s, int x, int y, int button, bool pressed, std::uint32_t serial)
{
    if (!s.framed)
        return false;
    const Window* window = Find(s.hwnd);
    if (!window)
        return false;
    const RECT client { -s.area.left, -s.area.top, -s.area.left + window->width,
        -s.area.top + window->height };
    if (!s.closeHeld && Inside(client, x, y))
        return false;
    const RECT close = CloseButtonRect(s);
    const bool overClose = Inside(close, x, y);
    auto redrawClose = [&](bool held, bool under) {
        if (held == s.closeHeld && under == s.closeUnderPointer)
            return;
        s.closeHeld = held;
        s.closeUnderPointer = under;
        DrawFrame(s);
        Commit(s);
    };
    if (button == 0) { // a move
        if (s.closeHeld)
            redrawClose(true, overClose);
        return true;
    }
    if (button != 1)
        return true;
    if (pressed && overClose) {
        redrawClose(true, true);
    } else if (pressed && Inside(CaptionBarRect(s), x, y)) {
        // The compositor moves the window while the button stays down.
        if (m_seat && s.toplevel)
            xdg_toplevel_move(s.toplevel, m_seat, serial);
        Flush();
    } else if (!pressed && s.closeHeld) {
        redrawClose(false, false);
        if (overClose)
            PushEvent(Event { .type = EventType::CloseRequest, .hwnd = s.hwnd });
    }
    return true;
}

void WaylandBackend::ToplevelActivated(Surface& s, bool activated)
{
    if (s.activated == activated)
        return;
    s.activated = activated;
    if (s.configured) {
        DrawFrame(s);
        Commit(s);
    }
}

} // namespace platform

// monitor_picture.cpp: painting the monitor picture.
#include "toolkit/monitor_picture.h"

#include "toolkit/form.h"
#include "toolkit/painter.h"

namespace toolkit {
namespace {

// a * n / d, rounded to the nearest pixel (64-bit, so large sizes do not overflow).
int Part(int a, int n, int d) { return int((std::int64_t(a) * n * 2 + d) / (2 * d)); }

} // namespace

MonitorPicture::MonitorPicture(Form& owner)
    : Control(owner)
{
    SetFocusable(false);
    SetTabStop(false);
}

win32::RECT MonitorPicture::ScreenRectFor(int width, int height)
{
    const int left = Part(width, 16, 184), top = Part(height, 17, 170);
    return { left, top, left + Part(width, 152, 184), top + Part(height, 112, 170) };
}

win32::RECT MonitorPicture::ScreenPixels() const
{
    const win32::RECT s = ScreenRectFor(PixelWidth(), PixelHeight());
    const win32::RECT& r = PixelRect();
    return { r.left + s.left, r.top + s.top, r.left + s.right, r.top + s.bottom };
}

MonitorPicture::Area MonitorPicture::ScreenArea() const
{
    const win32::RECT s = ScreenPixels();
    const Form& form = Parent();
    return { form.ToScaleX(s.left), form.ToScaleY(s.top), form.ToScaleX(s.right - s.left),
        form.ToScaleY(s.bottom - s.top) };
}

void MonitorPicture::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    const int w = PixelWidth(), h = PixelHeight();
    const int x = pc.bounds.left, y = pc.bounds.top;
    painter.FillRect(pc.bounds, SysColor::ButtonFace);
    // The case: from the top to the chin below the screen.
    const win32::RECT screen = ScreenRectFor(w, h);
    const int caseBottom = screen.bottom + Part(h, 20, 170);
    const win32::RECT body { x, y, x + w, y + caseBottom };
    painter.FillRect(painter.RaisedFrame(body), SysColor::ButtonFace);
    // The neck and the foot under it.
    const int footTop = y + h - Part(h, 12, 170);
    const win32::RECT neck { x + Part(w, 72, 184), y + caseBottom, x + w - Part(w, 72, 184),
        footTop };
    painter.FillRect(neck, SysColor::ButtonShadow);
    painter.Bevel(neck, SysColor::ButtonHighlight, SysColor::DarkShadow3D);
    const win32::RECT foot { x + Part(w, 36, 184), footTop, x + w - Part(w, 36, 184), y + h };
    painter.FillRect(painter.RaisedFrame(foot), SysColor::ButtonFace);
    // The power light on the chin.
    const int lightSize = Part(w, 5, 184) > 1 ? Part(w, 5, 184) : 2;
    const int chinMiddle = y + (screen.bottom + caseBottom) / 2;
    painter.FillRect({ x + screen.right - 2 * lightSize, chinMiddle - lightSize / 2,
                         x + screen.right - lightSize, chinMiddle - lightSize / 2 + lightSize },
        0x0000C000);
    // The screen: black behind whatever is placed on it, with a sunken rim round it.
    const win32::RECT glass { x + screen.left, y + screen.top, x + screen.right,
        y + screen.bottom };
    painter.SunkenFrame(Inset(glass, -2));
    painter.FillRect(glass, 0x00000000);
}

} // namespace toolkit

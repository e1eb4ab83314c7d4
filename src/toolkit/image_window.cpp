// image_window.cpp: the persistent-image window of forms and picture boxes.
#include "toolkit/image_window.h"

#include "platform/trace.h"
#include "toolkit/screen.h"

#include <cmath>

namespace toolkit {

// Converts between pixels and the current scale units, and passes a window's refresh, picture and
// expose requests to its PersistentImage. The caller supplies the window handle and shown state on
// each call, as neither is stored here.
float ImageWindow::ToScaleX(int pixels) const
{
    return m_scaleMode == ScaleMode::Pixels ? float(pixels)
                                            : float(pixels) * Screen::TwipsPerPixelX();
}

float ImageWindow::ToScaleY(int pixels) const
{
    return m_scaleMode == ScaleMode::Pixels ? float(pixels)
                                            : float(pixels) * Screen::TwipsPerPixelY();
}

int ImageWindow::FromScaleX(float units) const
{
    // Rounds to the nearest pixel: at 15 twips per pixel, 100 twips are 6.67 and give 7.
    return int(
        std::lround(m_scaleMode == ScaleMode::Pixels ? units : units / Screen::TwipsPerPixelX()));
}

int ImageWindow::FromScaleY(float units) const
{
    return int(
        std::lround(m_scaleMode == ScaleMode::Pixels ? units : units / Screen::TwipsPerPixelY()));
}

std::int32_t ImageWindow::ScaleExtentX(int pixels) const
{
    return std::int32_t(std::lround(ToScaleX(pixels)));
}

std::int32_t ImageWindow::ScaleExtentY(int pixels) const
{
    return std::int32_t(std::lround(ToScaleY(pixels)));
}

void ImageWindow::Refresh(win32::HWND hwnd, bool shown)
{
    platform::trace::Scope scope;
    if (scope.Outer())
        platform::trace::Line("Refresh");
    if (!hwnd || !shown)
        return;
    m_image.Present(hwnd);
    platform::Backend().Flush();
}

void ImageWindow::SetPicture(win32::HWND hwnd, bool shown, win32::HBITMAP picture)
{
    platform::trace::Scope scope;
    if (scope.Outer())
        platform::trace::Line("SetPicture");
    // Runs even for a hidden window, so the picture is in place when the window is next presented.
    m_image.SetBackground(picture);
    if (hwnd && shown)
        m_image.Present(hwnd);
}

void ImageWindow::Expose(win32::HWND hwnd, const platform::Event& event)
{
    // Turns position and size into half-open edges: x 10 with width 20 ends at 30. Pending damage
    // is left for Refresh.
    m_image.PresentRect(hwnd, { event.x, event.y, event.x + event.width, event.y + event.height });
    platform::Backend().Flush();
}

} // namespace toolkit

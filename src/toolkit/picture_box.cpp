// picture_box.cpp: the picture box control.
#include "toolkit/picture_box.h"

#include "platform/trace.h"
#include "toolkit/screen.h"

#include <cmath>

namespace toolkit {

std::int32_t PictureBox::ScaleWidth() const
{
    const float units = m_scaleMode == ScaleMode::Pixels
        ? float(PixelWidth())
        : float(PixelWidth()) * Screen::TwipsPerPixelX();
    return std::int32_t(std::lround(units));
}

std::int32_t PictureBox::ScaleHeight() const
{
    const float units = m_scaleMode == ScaleMode::Pixels
        ? float(PixelHeight())
        : float(PixelHeight()) * Screen::TwipsPerPixelY();
    return std::int32_t(std::lround(units));
}

float PictureBox::Width() const { return float(PixelWidth()) * Screen::TwipsPerPixelX(); }

float PictureBox::Height() const { return float(PixelHeight()) * Screen::TwipsPerPixelY(); }

void PictureBox::Refresh()
{
    platform::trace::Scope scope;
    if (scope.Outer())
        platform::trace::Line("Refresh");
    if (!hwnd())
        return;
    m_image.Present(hwnd());
    platform::Backend().Flush();
}

void PictureBox::SetPicture(win32::HBITMAP picture)
{
    platform::trace::Scope scope;
    if (scope.Outer())
        platform::trace::Line("SetPicture");
    m_image.SetBackground(picture);
    if (hwnd())
        m_image.Present(hwnd());
}

void PictureBox::Created() { m_image.Create(PixelWidth(), PixelHeight()); }

void PictureBox::Destroying() { m_image.Destroy(); }

void PictureBox::SizeChanged()
{
    if (!m_image.Exists())
        return;
    m_image.Resize(PixelWidth(), PixelHeight());
    if (hwnd())
        m_image.PresentAll(hwnd());
}

void PictureBox::HandleEvent(const platform::Event& event)
{
    if (event.type == platform::EventType::Expose) {
        m_image.PresentRect(
            hwnd(), { event.x, event.y, event.x + event.width, event.y + event.height });
        platform::Backend().Flush();
    }
}

} // namespace toolkit

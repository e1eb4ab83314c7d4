// picture_box.cpp: the picture box control.
#include "toolkit/picture_box.h"

#include "toolkit/screen.h"

namespace toolkit {

// Keeps a persistent image in step with the control: Created makes it at the pixel size,
// SizeChanged resizes it, expose events go to the view that holds it, and Destroying ends it.
float PictureBox::Width() const { return float(PixelWidth()) * Screen::TwipsPerPixelX(); }

float PictureBox::Height() const { return float(PixelHeight()) * Screen::TwipsPerPixelY(); }

void PictureBox::Created() { m_view.Image().Create(PixelWidth(), PixelHeight()); }

void PictureBox::Destroying() { m_view.Image().Destroy(); }

void PictureBox::SizeChanged()
{
    // Sizes set while no image exists are skipped here, since Created reads the current pixel size
    // itself.
    PersistentImage& image = m_view.Image();
    if (!image.Exists())
        return;
    image.Resize(PixelWidth(), PixelHeight());
    if (hwnd())
        image.PresentAll(hwnd());
}

void PictureBox::HandleEvent(const platform::Event& event)
{
    if (event.type == platform::EventType::Expose)
        m_view.Expose(hwnd(), event);
}

} // namespace toolkit

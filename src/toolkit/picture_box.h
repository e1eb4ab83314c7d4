// picture_box.h: the picture box control, a child window with a persistent image.
//
// Borderless: its outer size is its drawing area. Its persistent image is made when the
// form loads and follows the control's size; it is a Canvas. Canvas::Width/Height are in
// twips whatever the form's scale; ScaleWidth/ScaleHeight are in the picture box's own
// scale (pixels or twips). It takes the focus like other controls (its keys come through
// the form); whether it is a tab stop is up to its form.
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/image_window.h"

namespace toolkit {

class PictureBox : public WindowedControl, public Canvas {
public:
    explicit PictureBox(Form& owner)
        : WindowedControl(owner)
    {
    }

    ScaleMode GetScaleMode() const { return m_view.GetScaleMode(); }
    void SetScaleMode(ScaleMode mode) { m_view.SetScaleMode(mode); }
    win32::HBITMAP Picture() const { return m_view.Image().background(); }
    void Cls() { m_view.Image().Cls(); }

    // ---- Canvas ----
    win32::HWND hwnd() const override { return WindowedControl::hwnd(); }
    win32::HDC hdc() const override { return m_view.Image().hdc(); }
    std::int32_t ScaleWidth() const override { return m_view.ScaleExtentX(PixelWidth()); }
    std::int32_t ScaleHeight() const override { return m_view.ScaleExtentY(PixelHeight()); }
    float Width() const override;
    float Height() const override;
    void Refresh() override { m_view.Refresh(hwnd(), hwnd() != 0); }
    win32::HBITMAP Image() const override { return m_view.Image().bitmap(); }
    void SetPicture(win32::HBITMAP picture) override
    {
        m_view.SetPicture(hwnd(), hwnd() != 0, picture);
    }

protected:
    void Created() override;
    void Destroying() override;
    void HandleEvent(const platform::Event& event) override;
    void SizeChanged() override;

private:
    ImageWindow m_view;
};

} // namespace toolkit

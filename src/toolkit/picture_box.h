// picture_box.h: the picture box control, a child window with a persistent image.
//
// Borderless: its outer size is its drawing area. Its persistent image is made when the
// form loads and follows the control's size; it is a Canvas. Canvas::Width/Height are in
// twips whatever the form's scale; ScaleWidth/ScaleHeight are in the picture box's own
// scale (pixels or twips).
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/image.h"

namespace toolkit {

class PictureBox : public Control, public Canvas {
public:
    explicit PictureBox(Form& owner)
        : Control(owner)
    {
    }

    ScaleMode GetScaleMode() const { return m_scaleMode; }
    void SetScaleMode(ScaleMode mode) { m_scaleMode = mode; }
    win32::HBITMAP Picture() const { return m_image.background(); }
    void Cls() { m_image.Cls(); }

    // ---- Canvas ----
    win32::HWND hwnd() const override { return Control::hwnd(); }
    win32::HDC hdc() const override { return m_image.hdc(); }
    std::int32_t ScaleWidth() const override;
    std::int32_t ScaleHeight() const override;
    float Width() const override;
    float Height() const override;
    void Refresh() override;
    win32::HBITMAP Image() const override { return m_image.bitmap(); }
    void SetPicture(win32::HBITMAP picture) override;

protected:
    void Created() override;
    void Destroying() override;
    void HandleEvent(const platform::Event& event) override;
    void SizeChanged() override;

private:
    PersistentImage m_image;
    ScaleMode m_scaleMode = ScaleMode::Twips;
};

} // namespace toolkit

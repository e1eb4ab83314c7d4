// image_window.h: a window that shows a persistent image, shared by forms and picture boxes.
//
// Both kinds are a Canvas with the same rules: everything drawn through hdc lands in the
// image; Refresh shows the damage since the last present; Expose shows a part again from
// the image; Picture keeps a copy that Cls and a growing window fill with; scale units are
// pixels or twips. ImageWindow holds the image and the scale mode and does that work; the
// form or picture box gives it the window handle and says whether the window is shown.
#pragma once

#include "platform/backend.h"
#include "platform/win32.h"
#include "toolkit/image.h"

#include <cstdint>

namespace toolkit {

enum class ScaleMode : std::uint8_t { Twips, Pixels };

class ImageWindow {
public:
    PersistentImage& Image() { return m_image; }
    const PersistentImage& Image() const { return m_image; }

    ScaleMode GetScaleMode() const { return m_scaleMode; }
    void SetScaleMode(ScaleMode mode) { m_scaleMode = mode; }

    // Scale units from pixels and back (twips use the screen's twips per pixel).
    float ToScaleX(int pixels) const;
    float ToScaleY(int pixels) const;
    int FromScaleX(float units) const;
    int FromScaleY(float units) const;
    // A pixel extent in whole scale units (ScaleWidth, ScaleHeight).
    std::int32_t ScaleExtentX(int pixels) const;
    std::int32_t ScaleExtentY(int pixels) const;

    // Canvas::Refresh and Canvas::SetPicture, with their trace lines. `shown`: the window
    // exists and is on screen; otherwise the damage waits for the next present.
    void Refresh(win32::HWND hwnd, bool shown);
    void SetPicture(win32::HWND hwnd, bool shown, win32::HBITMAP picture);
    // Shows the exposed rectangle of `event` again from the image.
    void Expose(win32::HWND hwnd, const platform::Event& event);

private:
    PersistentImage m_image;
    ScaleMode m_scaleMode = ScaleMode::Twips;
};

} // namespace toolkit

// monitor_picture.h: the monitor picture, windowless: a drawn monitor on its stand, whose
// screen is where a preview is shown.
//
// The picture paints the monitor's case, its stand and foot, and a black screen with a
// sunken rim. What shows on the screen is another control: the form places a picture box
// (a window, which a preview process can draw in) on ScreenArea(). The screen keeps the
// proportions of a classic 184 x 170 monitor picture whose screen is 152 x 112 at (16, 17),
// scaled to the control's size. It takes no focus and no part in the tab order's stops.
#pragma once

#include "toolkit/control.h"

namespace toolkit {

class MonitorPicture : public Control {
public:
    explicit MonitorPicture(Form& owner);

    void Paint(PaintContext& pc) override;

    // The screen within a picture of this size (pixels relative to the control, half-open).
    static win32::RECT ScreenRectFor(int width, int height);
    // This picture's screen in pixels of the form's client area.
    win32::RECT ScreenPixels() const;
    // The same in the form's scale units (left, top, width, height), for placing a control.
    struct Area {
        float left = 0, top = 0, width = 0, height = 0;
    };
    Area ScreenArea() const;
};

} // namespace toolkit

// frame.h: the frame (group box), windowless: an etched outline round a group of controls,
// its caption set into the top edge.
//
// The controls of the group are controls of the form like any other, made after the frame
// so they paint over it. The frame never takes the focus; its access key passes the focus
// to the next control in tab order that can take it (the group's first control), as a
// label's does. Disabled, its caption is embossed, as every disabled caption is.
#pragma once

#include "toolkit/control.h"

namespace toolkit {

class Frame : public Control {
public:
    explicit Frame(Form& owner);

    void Paint(PaintContext& pc) override;
    std::optional<CaptionBox> CaptionLayout() const override;

    // The etched outline's outer rectangle within a frame of this size whose caption has
    // this line height (pixels relative to the control, half-open): its top edge runs
    // through the middle of the caption's line.
    static win32::RECT OutlineFor(int width, int height, int lineHeight);
    // Where the caption starts: 8 pixels (at 96 DPI) in from the left edge.
    static int CaptionIndent();

private:
    // Where the caption is set within a frame at `bounds` (pixels), with the painter's font.
    win32::RECT CaptionArea(const Painter& painter, const win32::RECT& bounds) const;
};

} // namespace toolkit

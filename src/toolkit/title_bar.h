// title_bar.h: the active caption bar of a window that draws its own frame (one that no
// window manager frames): windowless, never focused, its caption in bold caption text on the
// caption colour. The form places it inside its frame, with a gap of the face colour.
#pragma once

#include "toolkit/control.h"

namespace toolkit {

class TitleBar : public Control {
public:
    explicit TitleBar(Form& owner);

    void Paint(PaintContext& pc) override;
    std::optional<CaptionBox> CaptionLayout() const override;
};

} // namespace toolkit

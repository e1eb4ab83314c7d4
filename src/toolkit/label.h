// label.h: the label control: a caption in the form's image, windowless, never focused.
//
// Text is word-wrapped to the label's width (CR LF breaks a line), left-aligned or centred,
// in the label's ForeColor on its BackColor; a single border is the classic sunken 3D frame.
// Its access key ("&D") moves the focus to the next control in tab order that can take it.
// Click is raised for a left button released over it.
#pragma once

#include "toolkit/control.h"
#include "toolkit/painter.h"

#include <cstdint>
#include <optional>

namespace toolkit {

class Label : public Control {
public:
    explicit Label(Form& owner);

    // Colours: system colours (palette.h) or plain COLORREFs.
    std::uint32_t BackColor() const { return m_backColor; }
    void SetBackColor(std::uint32_t color);
    std::uint32_t ForeColor() const { return m_foreColor; }
    void SetForeColor(std::uint32_t color);
    bool SingleBorder() const { return m_border; }
    void SetSingleBorder(bool border);
    HAlign Alignment() const { return m_align; }
    void SetAlignment(HAlign align);
    // Text centred vertically too (a single number in a box); off: from the top.
    void SetCentredVertically(bool centred);
    // Room between the border (or the edge, without one) and the text on every side, in the
    // form's scale units; by default one pixel inside a border and none without one.
    void SetTextPadding(float units);

    void Paint(PaintContext& pc) override;
    std::optional<CaptionBox> CaptionLayout() const override;

private:
    // The rectangle the text is set in, for the label's rectangle `bounds`.
    win32::RECT TextRect(const win32::RECT& bounds) const;
    TextStyle Style() const;

    std::optional<float> m_padding;
    std::uint32_t m_backColor = SysColor::ButtonFace;
    std::uint32_t m_foreColor = SysColor::ButtonText;
    HAlign m_align = HAlign::Left;
    bool m_border = false;
    bool m_vcentre = false;
};

} // namespace toolkit

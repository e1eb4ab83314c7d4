// vortel_cfg.h: VortelCfg, the configuration dialog.
//
// A small fixed dialog captioned "Cyclonia Configure": a live preview of the animation, the
// draw-speed spin row, the credits, and OK (stores the speed), Cancel (stores nothing) and
// Test (the full-screen saver over the dialog, at the speed shown, stored or not). Over a
// window captioned "Display Properties" it opens centred on it and keeps it disabled until
// the dialog closes. The first activation runs the preview; every handler after that runs
// inside the preview's pumps.
//
// Layout in twips of the client area (3795 x 3915):
//   PreviewPic        60,   60  2400 x 1800   picture box, the preview's canvas
//   SettingTitle(0)  120, 2100   930 x  195   "&Draw Speed:"
//   SettingLbl(0)   1140, 2040   255 x  300   the number, bordered, centred
//   SettingScrl(0)  1380, 2040   255 x  305   spin button, Min 9 (top) to Max 1
//   SettingRange(0) 1680, 2100   555 x  195   "(1 - 9)"
//   Credits           90, 2520  3645 x 1335   bordered
//   OKBtn / CancelBtn / TestBtn  2760, 60 / 540 / 1020   975 x 375
#pragma once

#include "toolkit/command_button.h"
#include "toolkit/control_array.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/vscroll_bar.h"

#include <cstdint>
#include <functional>
#include <string>

namespace config {

class VortelCfgForm : public toolkit::Form {
public:
    VortelCfgForm();

    // The dialog's fields.
    std::int16_t HostDisabled = 0; // the host was found and disabled at load (-1 true)
    win32::HWND HostWnd = 0; // the "Display Properties" window found at load; 0: none
    std::uint32_t LastKeyTick = 0; // the tick of the last digit typed on the spin control
    std::int32_t TypedValue = 0; // the number typed so far
    std::int16_t PreviewStarted = 0; // the live preview runs (-1 true)

    // The controls.
    toolkit::PictureBox PreviewPic;
    toolkit::ControlArray<toolkit::Label> SettingTitle;
    toolkit::ControlArray<toolkit::Label> SettingLbl;
    toolkit::ControlArray<toolkit::VScrollBar> SettingScrl;
    toolkit::ControlArray<toolkit::Label> SettingRange;
    toolkit::Label Credits;
    toolkit::CommandButton OKBtn;
    toolkit::CommandButton CancelBtn;
    toolkit::CommandButton TestBtn;

    // The client area's size in twips.
    static constexpr float ClientWidth = 3795;
    static constexpr float ClientHeight = 3915;

    // The credits: three paragraphs with a blank line between them.
    static std::string CreditsText();

protected:
    void Load() override;
    void Activate() override;
    void Unload(std::int16_t& cancel) override;
    // The button face, and the preview's sunken border around its window.
    void PaintBackground(toolkit::PaintContext& pc) override;

private:
    void OKBtn_Click();
    void CancelBtn_Click();
    void TestBtn_Click();
    // The speed row (speed_row.cpp).
    void SettingScrl_Change(std::int16_t index);
    void SettingScrl_GotFocus(std::int16_t index);
    void SettingScrl_LostFocus(std::int16_t index);
    void SettingScrl_KeyPress(std::int16_t index, std::int16_t& keyAscii);
    void SettingLbl_Click(std::int16_t index);
    void MakeControls();
    void PlaceOverHost();
};

// The process's one reference to the dialog.
extern toolkit::FormRef<VortelCfgForm> VortelCfg;

// What Test runs: the full-screen saver over the dialog, which the program's top hands in
// (the saver is no layer of the dialog's). None set: Test does nothing.
void SetTestAction(std::function<void()> action);

} // namespace config

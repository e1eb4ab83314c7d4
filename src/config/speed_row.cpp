// speed_row.cpp: the draw-speed row of the dialog: the number label follows the spin
// control, every change goes to the draw speed at once, and digits typed on the control set
// it. A row's handlers take its index; row 0 is the draw speed.
#include "config/speed_typing.h"
#include "config/vortel_cfg.h"
#include "engine/speed.h"
#include "toolkit/palette.h"

#include <string>

namespace config {

void VortelCfgForm::SettingScrl_Change(std::int16_t index)
{
    SettingLbl(index).SetCaption(std::to_string(SettingScrl(index).Value()));
    switch (index) {
    case 0:
        // The speed and its delay at once, for the preview and Test.
        engine::Speed().Show(SettingScrl(0).Value());
        break;
    default:
        break;
    }
}

void VortelCfgForm::SettingScrl_GotFocus(std::int16_t index)
{
    SettingLbl(index).SetBackColor(toolkit::SysColor::Highlight);
    SettingLbl(index).SetForeColor(toolkit::SysColor::HighlightText);
    // The next digit starts a new number.
    LastKeyTick = 0;
}

void VortelCfgForm::SettingScrl_LostFocus(std::int16_t index)
{
    SettingLbl(index).SetBackColor(toolkit::SysColor::Window);
    SettingLbl(index).SetForeColor(toolkit::SysColor::WindowText);
}

void VortelCfgForm::SettingLbl_Click(std::int16_t index) { SettingScrl(index).SetFocus(); }

void VortelCfgForm::SettingScrl_KeyPress(std::int16_t index, std::int16_t& keyAscii)
{
    // The key is not consumed: keyAscii is left as it came.
    TypeDigit(SettingScrl(index), LastKeyTick, TypedValue, keyAscii);
}

} // namespace config

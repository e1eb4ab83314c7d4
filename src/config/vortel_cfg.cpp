// vortel_cfg.cpp: the configuration dialog's design, Load, Activate, Unload and buttons.
#include "config/vortel_cfg.h"

#include "config/placement.h"
#include "engine/animate.h"
#include "engine/speed.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "toolkit/painter.h"
#include "toolkit/screen.h"
#include "toolkit/settings.h"

#include <cstdlib>

namespace config {

toolkit::FormRef<VortelCfgForm> VortelCfg;

namespace {

constexpr const char* Rights = "Copyright (c) 2026 Feldane";

} // namespace

std::string VortelCfgForm::CreditsText()
{
    return std::string("Cyclonia Screensaver for Cyclonia Theme") + "\r\n" + "\r\n" + Rights
        + "\r\n" + "\r\n" + "Not recommended for pre-Pentium machines.";
}

VortelCfgForm::VortelCfgForm()
    : Form("VortelCfg")
    , PreviewPic(*this)
    , Credits(*this)
    , OKBtn(*this)
    , CancelBtn(*this)
    , TestBtn(*this)
{
    SetCaption(names::kConfigureCaption);
    SetBorderStyle(toolkit::BorderStyle::FixedSingle);
    SetShowInTaskbar(true);
    SetDialog(true);
    SetMinButton(false);
    SetMaxButton(false);
    SetClientSize(ClientWidth, ClientHeight);
    MakeControls();
}

void VortelCfgForm::MakeControls()
{
    using toolkit::HAlign;
    using toolkit::SysColor;
    // The preview: pixel scale, its persistent image, drawn on by the engine.
    PreviewPic.Move(60, 60, 2400, 1800);
    PreviewPic.SetScaleMode(toolkit::ScaleMode::Pixels);

    toolkit::Label& title = SettingTitle.Add(*this, 0);
    title.Move(120, 2100, 930, 195);
    title.SetCaption("&Draw Speed:");

    toolkit::Label& number = SettingLbl.Add(*this, 0);
    number.Move(1140, 2040, 255, 300);
    number.SetCaption("9");
    number.SetSingleBorder(true);
    number.SetAlignment(HAlign::Center);
    number.SetCentredVertically(true);
    number.SetBackColor(SysColor::Window);
    number.SetForeColor(SysColor::WindowText);
    number.Events().Click = [this](std::int16_t i) { SettingLbl_Click(i); };

    toolkit::VScrollBar& bar = SettingScrl.Add(*this, 0);
    bar.Move(1380, 2040, 255, 305);
    bar.SetMin(9);
    bar.SetMax(1);
    bar.SetValue(9);
    bar.Change = [this](std::int16_t i) { SettingScrl_Change(i); };
    bar.Events().GotFocus = [this](std::int16_t i) { SettingScrl_GotFocus(i); };
    bar.Events().LostFocus = [this](std::int16_t i) { SettingScrl_LostFocus(i); };
    bar.Events().KeyPress
        = [this](std::int16_t i, std::int16_t& key) { SettingScrl_KeyPress(i, key); };

    toolkit::Label& range = SettingRange.Add(*this, 0);
    range.Move(1680, 2100, 555, 195);
    range.SetCaption("(1 - 9)");

    Credits.Move(90, 2520, 3645, 1335);
    Credits.SetSingleBorder(true);
    // Four pixels (at 96 DPI) between the border and the text.
    Credits.SetTextPadding(60);

    OKBtn.Move(2760, 60, 975, 375);
    OKBtn.SetCaption("OK");
    OKBtn.SetDefault(true);
    OKBtn.Events().Click = [this](std::int16_t) { OKBtn_Click(); };
    CancelBtn.Move(2760, 540, 975, 375);
    CancelBtn.SetCaption("Cancel");
    CancelBtn.SetCancel(true);
    CancelBtn.Events().Click = [this](std::int16_t) { CancelBtn_Click(); };
    TestBtn.Move(2760, 1020, 975, 375);
    TestBtn.SetCaption("&Test");
    TestBtn.Events().Click = [this](std::int16_t) { TestBtn_Click(); };

    // Tab order; labels take no focus, so the spin control has it when the dialog opens.
    title.SetTabIndex(0);
    bar.SetTabIndex(1);
    OKBtn.SetTabIndex(2);
    CancelBtn.SetTabIndex(3);
    TestBtn.SetTabIndex(4);
    Credits.SetTabIndex(5);
    number.SetTabIndex(6);
    PreviewPic.SetTabIndex(7);
    range.SetTabIndex(8);
    // The preview is for looking at: Tab passes it by.
    PreviewPic.SetTabStop(false);
}

void VortelCfgForm::PaintBackground(toolkit::PaintContext& pc)
{
    toolkit::Painter painter(pc.hdc, pc.clip);
    painter.FillRect(pc.bounds, toolkit::SysColor::ButtonFace);
    // The preview's sunken border, just outside its window.
    painter.SunkenFrame(toolkit::Inset(PreviewPic.PixelRect(), -2));
}

void VortelCfgForm::Load()
{
    PreviewStarted = 0;
    Credits.SetCaption(CreditsText());
    engine::Speed().Load();
    // Raises Change unless the speed is 9, which the label already shows.
    SettingScrl(0).SetValue(engine::Speed().DrawSpeed());
    Move(60, 60);
    HostWnd = win32::FindWindowA(nullptr, names::kHostCaption);
    if (HostWnd != 0) {
        PlaceOverHost();
        win32::EnableWindow(HostWnd, win32::FALSE);
        HostDisabled = -1;
        // The window manager keeps the dialog above the window it belongs to.
        SetOwnerWindow(HostWnd);
    }
    Show();
}

void VortelCfgForm::PlaceOverHost()
{
    win32::WINDOWPLACEMENT placement {};
    placement.length = 44;
    if (!win32::GetWindowPlacement(HostWnd, &placement))
        return;
    PlacementInput in;
    in.left = placement.rcNormalPosition.left;
    in.top = placement.rcNormalPosition.top;
    in.right = placement.rcNormalPosition.right;
    in.caption = win32::GetSystemMetrics(win32::SM_CYCAPTION);
    in.tx = toolkit::Screen::TwipsPerPixelX();
    in.ty = toolkit::Screen::TwipsPerPixelY();
    in.width = Width();
    in.height = Height();
    in.screenWidth = toolkit::Screen::Width();
    in.screenHeight = toolkit::Screen::Height();
    const Placement at = config::PlaceOverHost(in);
    Move(float(at.x), float(at.y));
}

void VortelCfgForm::Activate()
{
    Refresh();
    if (PreviewStarted != 0)
        return;
    PreviewStarted = -1;
    // Returns once the dialog has been unloaded and the picture box's window is gone.
    engine::AnimateTornadoes(PreviewPic);
}

void VortelCfgForm::Unload(std::int16_t&)
{
    if (HostDisabled != 0)
        win32::EnableWindow(HostWnd, win32::TRUE);
    VortelCfg.Reset();
}

void VortelCfgForm::OKBtn_Click()
{
    // The number the label shows, as whole-number text.
    const long speed = std::strtol(SettingLbl(0).Caption().c_str(), nullptr, 10);
    if (!toolkit::SaveSetting(names::kSettingsApplication, names::kSettingsSection,
            names::kSpeedKey, std::to_string(speed))) {
        // Not stored: said where the credits are, and the dialog stays for another try.
        Credits.SetForeColor(0x000000C0);
        Credits.SetCaption("The speed could not be saved: the settings file is busy or cannot "
                           "be written. OK tries again; Cancel closes without saving.");
        return;
    }
    toolkit::Unload(*this);
}

void VortelCfgForm::CancelBtn_Click() { toolkit::Unload(*this); }

namespace {
std::function<void()>& TestAction()
{
    static std::function<void()> action;
    return action;
}
} // namespace

void SetTestAction(std::function<void()> action) { TestAction() = std::move(action); }

void VortelCfgForm::TestBtn_Click()
{
    if (TestAction())
        TestAction()();
}

} // namespace config

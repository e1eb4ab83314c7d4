// display_properties.cpp: the panel's design, its settings and its processes.
#include "panel/display_properties.h"

#include "panel/desktop_settings.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "toolkit/painter.h"
#include "toolkit/screen.h"

#include <string>

namespace panel {

toolkit::FormRef<DisplayPropertiesForm> DisplayProperties;

namespace {

// Twips for a length in pixels at 96 DPI.
constexpr float Px(int pixels) { return float(pixels * 15); }

// A typed digit continues the number within this long of the last one.
constexpr std::uint32_t TypingPauseMs = 1500;

} // namespace

DisplayPropertiesForm::DisplayPropertiesForm()
    : Form("DisplayProperties")
    , MonitorPic(*this)
    , PreviewPic(*this)
    , SaverFrame(*this)
    , SaverNameLbl(*this)
    , SettingsBtn(*this)
    , PreviewBtn(*this)
    , PasswordChk(*this)
    , ChangeBtn(*this)
    , WaitLbl(*this)
    , WaitValueLbl(*this)
    , WaitScrl(*this)
    , MinutesLbl(*this)
    , SessionFrame(*this)
    , SessionChk(*this)
    , OKBtn(*this)
    , CancelBtn(*this)
    , ApplyBtn(*this)
{
    SetCaption(names::kHostCaption);
    SetBorderStyle(toolkit::BorderStyle::FixedSingle);
    SetMinButton(false);
    SetMaxButton(false);
    SetClientSize(ClientWidth, ClientHeight);
    MakeControls();
    PlaceControls();
}

void DisplayPropertiesForm::MakeControls()
{
    using toolkit::SysColor;
    PreviewPic.SetScaleMode(toolkit::ScaleMode::Pixels);
    PreviewPic.SetTabStop(false);

    SaverFrame.SetCaption("Screen saver");
    SaverNameLbl.SetCaption("Vortel");
    SaverNameLbl.SetSingleBorder(true);
    SaverNameLbl.SetCentredVertically(true);
    SaverNameLbl.SetBackColor(SysColor::Window);
    SaverNameLbl.SetForeColor(SysColor::WindowText);
    SettingsBtn.SetCaption("Se&ttings...");
    SettingsBtn.Events().Click = [this](std::int16_t) { m_settings.Start({ "/c" }, true); };
    PreviewBtn.SetCaption("Pre&view");
    PreviewBtn.Events().Click = [this](std::int16_t) { m_trial.Start({ "/s" }); };

    PasswordChk.SetCaption("&Password protected");
    PasswordChk.Events().Click = [this](std::int16_t) { Changed(); };
    ChangeBtn.SetCaption("&Change...");
    ChangeBtn.Events().Click = [this](std::int16_t) {
        m_password.Start({ "/a", std::to_string(hwnd()) }, true);
    };

    WaitLbl.SetCaption("&Wait:");
    WaitValueLbl.SetSingleBorder(true);
    WaitValueLbl.SetAlignment(toolkit::HAlign::Center);
    WaitValueLbl.SetCentredVertically(true);
    WaitValueLbl.SetBackColor(SysColor::Window);
    WaitValueLbl.SetForeColor(SysColor::WindowText);
    WaitValueLbl.Events().Click = [this](std::int16_t) { WaitScrl.SetFocus(); };
    // Up raises the number: the top end is the largest.
    WaitScrl.SetMin(MaxWaitMinutes);
    WaitScrl.SetMax(MinWaitMinutes);
    WaitScrl.Change = [this](std::int16_t) { WaitScrl_Change(); };
    WaitScrl.Events().KeyPress
        = [this](std::int16_t, std::int16_t& key) { WaitScrl_KeyPress(key); };
    MinutesLbl.SetCaption("minutes");

    SessionFrame.SetCaption("Session");
    SessionChk.SetCaption("&Start with my session (run the saver when the desktop is idle)");
    SessionChk.Events().Click = [this](std::int16_t) { Changed(); };

    OKBtn.SetCaption("OK");
    OKBtn.SetDefault(true);
    OKBtn.Events().Click = [this](std::int16_t) {
        ApplySettings();
        toolkit::Unload(*this);
    };
    CancelBtn.SetCaption("Cancel");
    CancelBtn.SetCancel(true);
    CancelBtn.Events().Click = [this](std::int16_t) { toolkit::Unload(*this); };
    ApplyBtn.SetCaption("&Apply");
    ApplyBtn.Events().Click = [this](std::int16_t) { ApplySettings(); };

    // Tab order: down the page, then the buttons. The frames and labels take no focus;
    // each label stands just before the control its access key reaches.
    int tab = 0;
    for (toolkit::Control* control :
        std::initializer_list<toolkit::Control*> { &SaverFrame, &SaverNameLbl, &SettingsBtn,
            &PreviewBtn, &PasswordChk, &ChangeBtn, &WaitLbl, &WaitScrl, &WaitValueLbl, &MinutesLbl,
            &SessionFrame, &SessionChk, &OKBtn, &CancelBtn, &ApplyBtn, &MonitorPic, &PreviewPic })
        control->SetTabIndex(std::int16_t(tab++));
}

void DisplayPropertiesForm::PlaceControls()
{
    MonitorPic.Move(Px(110), Px(36), Px(184), Px(170));
    const toolkit::MonitorPicture::Area screen = MonitorPic.ScreenArea();
    PreviewPic.Move(screen.left, screen.top, screen.width, screen.height);

    SaverFrame.Move(Px(18), Px(214), Px(368), Px(110));
    SaverNameLbl.Move(Px(30), Px(236), Px(188), Px(23));
    SettingsBtn.Move(Px(226), Px(236), Px(74), Px(23));
    PreviewBtn.Move(Px(306), Px(236), Px(74), Px(23));
    PasswordChk.Move(Px(30), Px(266), Px(188), Px(23));
    ChangeBtn.Move(Px(226), Px(266), Px(74), Px(23));
    WaitLbl.Move(Px(30), Px(299), Px(36), Px(16));
    WaitValueLbl.Move(Px(68), Px(295), Px(30), Px(23));
    WaitScrl.Move(Px(98), Px(295), Px(16), Px(23));
    MinutesLbl.Move(Px(120), Px(299), Px(80), Px(16));

    SessionFrame.Move(Px(18), Px(330), Px(368), Px(56));
    SessionChk.Move(Px(30), Px(352), Px(350), Px(23));

    OKBtn.Move(Px(168), Px(410), Px(72), Px(23));
    CancelBtn.Move(Px(246), Px(410), Px(72), Px(23));
    ApplyBtn.Move(Px(324), Px(410), Px(72), Px(23));
}

void DisplayPropertiesForm::PaintBackground(toolkit::PaintContext& pc)
{
    using toolkit::SysColor;
    toolkit::Painter painter(pc.hdc, pc.clip);
    painter.FillRect(pc.bounds, SysColor::ButtonFace);
    const int px = FromScaleX(15) > 0 ? FromScaleX(15) : 1; // a pixel at 96 DPI
    const auto at = [&](int l, int t, int r, int b) {
        return win32::RECT { FromScaleX(Px(l)), FromScaleY(Px(t)), FromScaleX(Px(r)),
            FromScaleY(Px(b)) };
    };
    // The page, standing out, and its one tab joined to it.
    const win32::RECT page = at(6, 26, 398, 400);
    painter.RaisedFrame(page);
    const win32::RECT tab = at(8, 6, 100, 26 + 2);
    painter.FillRect(tab, SysColor::ButtonFace);
    painter.FillRect({ tab.left, tab.top, tab.left + px, tab.bottom }, SysColor::ButtonHighlight);
    painter.FillRect({ tab.left, tab.top, tab.right, tab.top + px }, SysColor::ButtonHighlight);
    painter.FillRect(
        { tab.right - 2 * px, tab.top, tab.right - px, tab.bottom }, SysColor::ButtonShadow);
    painter.FillRect(
        { tab.right - px, tab.top + px, tab.right, tab.bottom }, SysColor::DarkShadow3D);
    painter.DrawText(toolkit::Inset(tab, 2 * px), "Screen Saver",
        { SysColor::ButtonText, toolkit::HAlign::Center, toolkit::VAlign::Center, false, false });
    // The preview's rim is the monitor picture's.
}

void DisplayPropertiesForm::Load()
{
    ReadSettings();
    // In the middle of the screen, its top on it even when the screen is too low for it.
    const float left = (toolkit::Screen::Width() - Width()) / 2;
    const float top = (toolkit::Screen::Height() - Height()) / 2;
    Move(left > 0 ? left : 0, top > 0 ? top : 0);
    Show();
    StartPreview();
    // Children's ends are looked for a few times a second: cheap, and a dialog's end
    // needs no quicker answer.
    m_childTimer.Start(200, 200, [this] { WatchChildren(); });
}

void DisplayPropertiesForm::Unload(std::int16_t&)
{
    m_childTimer.Stop();
    // Its window goes with ours anyway; ended here so that it is reaped.
    m_preview.Stop();
    DisplayProperties.Reset();
}

void DisplayPropertiesForm::ReadSettings()
{
    m_reading = true;
    PasswordChk.SetValue(
        ReadUsePassword() ? toolkit::CheckBox::Checked : toolkit::CheckBox::Unchecked);
    WaitScrl.SetValue(std::int16_t(WaitMinutesFor(ServerTimeoutSeconds())));
    WaitValueLbl.SetCaption(std::to_string(WaitScrl.Value()));
    SessionChk.SetValue(ReadAutostart() == EntryState::Ours ? toolkit::CheckBox::Checked
                                                            : toolkit::CheckBox::Unchecked);
    m_reading = false;
    ApplyBtn.SetEnabled(false);
}

void DisplayPropertiesForm::ApplySettings()
{
    WriteUsePassword(PasswordChk.IsChecked());
    SetServerTimeout(TimeoutFor(WaitScrl.Value()));
    const win32::HWND watcher = win32::FindWindowA(nullptr, names::kWatcherCaption);
    if (SessionChk.IsChecked()) {
        WriteAutostart(VortelPath());
        if (!watcher)
            StartDetached({ "--watch" });
    } else {
        RemoveAutostart();
        // Destroying its window ends the watcher, with its saver if one runs.
        if (watcher)
            platform::Backend().DestroyWindow(watcher);
    }
    platform::Backend().Flush();
    ApplyBtn.SetEnabled(false);
}

void DisplayPropertiesForm::Changed()
{
    if (!m_reading)
        ApplyBtn.SetEnabled(true);
}

void DisplayPropertiesForm::StartPreview()
{
    if (PreviewPic.hwnd())
        m_preview.Start({ "/p", std::to_string(PreviewPic.hwnd()) }, true);
}

void DisplayPropertiesForm::RestartPreview()
{
    m_preview.Stop();
    StartPreview();
}

void DisplayPropertiesForm::WatchChildren()
{
    const bool settingsRan = m_settings.Pid() > 0;
    if (settingsRan && !m_settings.Running())
        RestartPreview(); // the speed may have changed
    const bool passwordRan = m_password.Pid() > 0;
    if (passwordRan && !m_password.Running()) {
        // A new password switches it on, a removed one off: the box shows what is stored,
        // and a change of the user's that was not applied yet goes.
        m_reading = true;
        PasswordChk.SetValue(
            ReadUsePassword() ? toolkit::CheckBox::Checked : toolkit::CheckBox::Unchecked);
        m_reading = false;
    }
    m_trial.Running();
    m_preview.Running();
}

void DisplayPropertiesForm::WaitScrl_Change()
{
    WaitValueLbl.SetCaption(std::to_string(WaitScrl.Value()));
    Changed();
}

void DisplayPropertiesForm::WaitScrl_KeyPress(std::int16_t& keyAscii)
{
    if (keyAscii < '0' || keyAscii > '9')
        return;
    const std::uint32_t now = win32::GetTickCount();
    const int digit = keyAscii - '0';
    const bool continues = m_typed > 0 && now - m_typedTick < TypingPauseMs;
    int value = continues ? m_typed * 10 + digit : digit;
    if (value > MaxWaitMinutes)
        value = digit; // a number that cannot be: the digit starts a new one
    m_typed = value;
    m_typedTick = now;
    if (value >= MinWaitMinutes)
        WaitScrl.SetValue(std::int16_t(value));
    keyAscii = 0;
}

} // namespace panel

// display_properties.cpp: the panel's design, its settings and its processes.
#include "panel/display_properties.h"

#include "panel/desktop_settings.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/password_store.h"
#include "platform/win32.h"
#include "toolkit/painter.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <string>
#include <vector>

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
    , ProblemLbl(*this)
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
    SettingsBtn.Events().Click = [this](std::int16_t) {
        if (m_settings.Start({ "/c" }, true))
            FollowDialogs();
    };
    PreviewBtn.SetCaption("Pre&view");
    PreviewBtn.Events().Click = [this](std::int16_t) { m_trial.Start({ "/s" }); };

    PasswordChk.SetCaption("&Password protected");
    PasswordChk.Events().Click = [this](std::int16_t) { PasswordChk_Click(); };
    ChangeBtn.SetCaption("&Change...");
    ChangeBtn.Events().Click = [this](std::int16_t) { StartPasswordDialog(); };

    WaitLbl.SetCaption("&Wait:");
    WaitValueLbl.SetSingleBorder(true);
    WaitValueLbl.SetAlignment(toolkit::HAlign::Center);
    WaitValueLbl.SetCentredVertically(true);
    WaitValueLbl.SetBackColor(SysColor::Window);
    WaitValueLbl.SetForeColor(SysColor::WindowText);
    WaitValueLbl.Events().Click = [this](std::int16_t) { WaitScrl.SetFocus(); };
    // Up raises the number: the top end is the largest.
    WaitScrl.SetMin(MaxWaitMinutes);
    WaitScrl.SetMax(NoWait);
    WaitScrl.Change = [this](std::int16_t) { WaitScrl_Change(); };
    // The number is highlighted while the spin control has the focus, as the speed's is.
    WaitScrl.Events().GotFocus = [this](std::int16_t) { ShowWaitFocus(true); };
    WaitScrl.Events().LostFocus = [this](std::int16_t) { ShowWaitFocus(false); };
    WaitScrl.Events().KeyPress
        = [this](std::int16_t, std::int16_t& key) { WaitScrl_KeyPress(key); };
    MinutesLbl.SetCaption("minutes");

    SessionFrame.SetCaption("Session");
    SessionChk.SetCaption("&Start with my session (run the saver when the desktop is idle)");
    SessionChk.Events().Click = [this](std::int16_t) { Changed(); };

    OKBtn.SetCaption("OK");
    OKBtn.SetDefault(true);
    OKBtn.Events().Click = [this](std::int16_t) {
        // What could not be stored is said, and the panel stays for another try.
        if (ApplySettings())
            toolkit::Unload(*this);
    };
    CancelBtn.SetCaption("Cancel");
    CancelBtn.SetCancel(true);
    CancelBtn.Events().Click = [this](std::int16_t) { toolkit::Unload(*this); };
    ApplyBtn.SetCaption("&Apply");
    ApplyBtn.Events().Click = [this](std::int16_t) { ApplySettings(); };
    ProblemLbl.SetForeColor(0x000000C0);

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
    // Compact: without the monitor, everything below it moves up by its height.
    const int up = m_compact ? CompactRise : 0;
    const auto y = [up](int pixels) { return Px(pixels - up); };
    MonitorPic.Move(Px(110), Px(36), Px(184), Px(170));
    const toolkit::MonitorPicture::Area screen = MonitorPic.ScreenArea();
    PreviewPic.Move(screen.left, screen.top, screen.width, screen.height);
    MonitorPic.SetVisible(!m_compact);
    PreviewPic.SetVisible(!m_compact);

    SaverFrame.Move(Px(18), y(214), Px(368), Px(110));
    SaverNameLbl.Move(Px(30), y(236), Px(188), Px(23));
    SettingsBtn.Move(Px(226), y(236), Px(74), Px(23));
    PreviewBtn.Move(Px(306), y(236), Px(74), Px(23));
    PasswordChk.Move(Px(30), y(266), Px(188), Px(23));
    ChangeBtn.Move(Px(226), y(266), Px(74), Px(23));
    WaitLbl.Move(Px(30), y(299), Px(36), Px(16));
    WaitValueLbl.Move(Px(68), y(295), Px(42), Px(23));
    WaitScrl.Move(Px(110), y(295), Px(16), Px(23));
    MinutesLbl.Move(Px(132), y(299), Px(80), Px(16));

    SessionFrame.Move(Px(18), y(330), Px(368), Px(56));
    SessionChk.Move(Px(30), y(352), Px(350), Px(23));

    OKBtn.Move(Px(168), y(410), Px(72), Px(23));
    CancelBtn.Move(Px(246), y(410), Px(72), Px(23));
    ApplyBtn.Move(Px(324), y(410), Px(72), Px(23));
    ProblemLbl.Move(Px(8), y(403), Px(156), Px(34));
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
    const win32::RECT page = at(6, 26, 398, 400 - (m_compact ? CompactRise : 0));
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
    // In the middle of the first monitor (the primary one), not across a seam. A monitor
    // too low for the whole panel (800 x 600 at 144 DPI) gets it without the monitor
    // picture, its preview, so that every button is on the screen.
    const win32::RECT monitor = PlacementMonitor();
    const float tpp = toolkit::Screen::TwipsPerPixelY();
    if (Height() > float(monitor.bottom - monitor.top) * tpp) {
        m_compact = true;
        SetClientSize(ClientWidth, ClientHeight - Px(CompactRise));
        PlaceControls();
    }
    const float left
        = float(monitor.left) * tpp + (float(monitor.right - monitor.left) * tpp - Width()) / 2;
    const float top
        = float(monitor.top) * tpp + (float(monitor.bottom - monitor.top) * tpp - Height()) / 2;
    Move(std::max(left, float(monitor.left) * tpp), std::max(top, float(monitor.top) * tpp));
    Show();
    StartPreview();
    // Children's ends are looked for once a second, a few times a second while a dialog is
    // open (FollowDialogs): cheap, and a dialog's end needs no quicker answer.
    m_childTimer.Start(1000, 1000, [this] { WatchChildren(); });
}

void DisplayPropertiesForm::Unload(std::int16_t&)
{
    m_childTimer.Stop();
    // Its window goes with ours anyway; ended here so that it is reaped.
    m_preview.Stop();
    DisplayProperties.Reset();
}

win32::RECT DisplayPropertiesForm::PlacementMonitor()
{
    platform::DisplayBackend& backend = platform::Backend();
    const std::vector<win32::RECT> monitors = backend.Monitors();
    if (!monitors.empty())
        return monitors.front();
    return win32::RECT { 0, 0, backend.ScreenWidth(), backend.ScreenHeight() };
}

DisplayPropertiesForm::Shown DisplayPropertiesForm::Showing() const
{
    return Shown { PasswordChk.IsChecked(), WaitScrl.Value(), SessionChk.IsChecked() };
}

void DisplayPropertiesForm::ReadSettings()
{
    m_reading = true;
    PasswordChk.SetValue(
        ReadUsePassword() ? toolkit::CheckBox::Checked : toolkit::CheckBox::Unchecked);
    WaitScrl.SetValue(std::int16_t(ShownWait()));
    ShowWait();
    // Ticked when the session's start runs a watcher; one that runs now without an entry
    // (started by hand or by the session's own script) is left alone.
    SessionChk.SetValue(ReadAutostart() == EntryState::Ours ? toolkit::CheckBox::Checked
                                                            : toolkit::CheckBox::Unchecked);
    m_reading = false;
    m_applied = Showing();
    ChangeBtn.SetEnabled(PasswordChk.IsChecked());
    ApplyBtn.SetEnabled(false);
}

bool DisplayPropertiesForm::ApplySettings()
{
    // Only what the user changed since it was read or applied: OK with nothing changed
    // changes nothing, and a watcher that someone else started stays. What could not be
    // stored keeps its old applied value, so Apply stays enabled and tries it again.
    const Shown now = Showing();
    Shown applied = m_applied;
    if (now.password != m_applied.password && WriteUsePassword(now.password))
        applied.password = now.password;
    if (now.wait != m_applied.wait && WriteStoredWait(now.wait)) {
        SetServerTimeout(TimeoutFor(now.wait));
        applied.wait = now.wait;
    }
    if (now.session != m_applied.session) {
        const win32::HWND watcher = win32::FindWindowA(nullptr, names::kWatcherCaption);
        if (now.session && WriteAutostart(VortelPath())) {
            if (!watcher)
                StartDetached({ "--watch" });
            applied.session = true;
        } else if (!now.session) {
            RemoveAutostart();
            // Destroying its window ends the watcher, with its saver if one runs.
            if (watcher)
                platform::Backend().DestroyWindow(watcher);
            applied.session = false;
        }
    }
    platform::Backend().Flush();
    m_applied = applied;
    const bool stored = applied == now;
    ProblemLbl.SetCaption(
        stored ? "" : "The settings are busy or cannot be written: not all were saved.");
    ApplyBtn.SetEnabled(!stored);
    return stored;
}

void DisplayPropertiesForm::Changed()
{
    if (!m_reading)
        ApplyBtn.SetEnabled(Showing() != m_applied);
}

void DisplayPropertiesForm::PasswordChk_Click()
{
    ChangeBtn.SetEnabled(PasswordChk.IsChecked());
    // Protected means a password: ticked with none set, the password is asked for at once.
    if (!m_reading && PasswordChk.IsChecked()
        && platform::password::ReadStored().state == platform::password::StoredState::None)
        StartPasswordDialog();
    Changed();
}

void DisplayPropertiesForm::StartPasswordDialog()
{
    if (m_password.Start({ "/a", std::to_string(hwnd()) }, true))
        FollowDialogs();
}

void DisplayPropertiesForm::FollowDialogs()
{
    // The dialogs disable the panel themselves while they are open (the server removes
    // their cover when they go, also when they are killed); the close box is QueryUnload's.
    // Their ends are looked for often only while one is open.
    const bool open = m_settings.Running() || m_password.Running();
    m_childTimer.Stop();
    m_childTimer.Start(open ? 200 : 1000, open ? 200 : 1000, [this] { WatchChildren(); });
}

void DisplayPropertiesForm::ShowWait()
{
    const int minutes = WaitScrl.Value();
    WaitValueLbl.SetCaption(minutes == NoWait ? "(None)" : std::to_string(minutes));
    MinutesLbl.SetCaption(minutes == NoWait ? "" : "minutes");
}

void DisplayPropertiesForm::ShowWaitFocus(bool focused)
{
    using toolkit::SysColor;
    WaitValueLbl.SetBackColor(focused ? SysColor::Highlight : SysColor::Window);
    WaitValueLbl.SetForeColor(focused ? SysColor::HighlightText : SysColor::WindowText);
}

void DisplayPropertiesForm::StartPreview()
{
    if (PreviewPic.hwnd() && !m_compact)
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
        // A new password switches it on, a removed one off; a box ticked for a password
        // that was not set after all (the dialog cancelled) is unticked. A change of the
        // user's that was not applied yet goes.
        m_reading = true;
        const bool on = ReadUsePassword();
        PasswordChk.SetValue(on ? toolkit::CheckBox::Checked : toolkit::CheckBox::Unchecked);
        m_applied.password = on;
        m_reading = false;
        ChangeBtn.SetEnabled(on);
        Changed();
    }
    if (settingsRan || passwordRan)
        FollowDialogs();
    m_trial.Running();
    m_preview.Running();
}

void DisplayPropertiesForm::QueryUnload(std::int16_t& cancel, std::int16_t)
{
    // The close box while a dialog of ours is open: the dialog would be left without its
    // panel.
    if (m_settings.Running() || m_password.Running())
        cancel = -1;
}

void DisplayPropertiesForm::WaitScrl_Change()
{
    ShowWait();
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

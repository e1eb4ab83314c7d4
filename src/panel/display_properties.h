// display_properties.h: DisplayProperties, the panel captioned "Display Properties": the
// screen-saver page of a classic display control panel, for Vortel.
//
// What it offers and what each part does:
//   - a monitor picture whose screen is a picture box running `vortel /p <its id>`, a live
//     preview; restarted (the old process ended first, so never two) when the settings
//     dialog has closed, so it shows the speed stored there;
//   - "Settings..." runs `vortel /c`, which finds this window by its caption, opens over
//     it and keeps it disabled while open (the saver's own code does that); "Preview" runs
//     `vortel /s`;
//   - "Password protected" and "Change..." (`vortel /a <this window's id>`, a dialog that
//     disables the panel while it is open); ticking the box with no password set opens
//     that dialog at once, and the box follows what is stored once the dialog has ended
//     (cancelled: unticked); Change... is enabled while the box is ticked;
//   - "Wait: N minutes", a spin control from 1 to 60 and (None), stored in the settings
//     store and set as the X server's saver timeout (the watcher sets it again at its start);
//   - "Start with my session": ticked when the autostart entry of `vortel --watch` is ours;
//     ticking it writes the entry and starts a watcher unless one runs, unticking it removes
//     the entry and ends the running watcher (whoever started it);
//   - OK (Enter) applies and closes, Cancel (Esc, the close box) closes, Apply (enabled
//     once something changed) applies: only what changed since the last read or apply, so
//     OK with nothing changed changes nothing. The close box does nothing while a dialog
//     the panel started is open. Tab and Shift+Tab move the focus, Alt and the underlined
//     letter reach each control.
//
// Layout in pixels at 96 DPI (15 twips each; everything is placed in twips), client area
// 404 x 440: the page 6,26 - 398,400 with its tab; MonitorPic 110,36 184 x 170;
// SaverFrame 18,214 368 x 110 (SaverNameLbl, SettingsBtn, PreviewBtn; PasswordChk,
// ChangeBtn; WaitLbl, WaitValueLbl 68,295 42 x 23, WaitScrl, MinutesLbl); SessionFrame
// 18,330 368 x 56 (SessionChk); OKBtn / CancelBtn / ApplyBtn 168 / 246 / 324, 410, 72 x 23;
// ProblemLbl 8,403 156 x 34, empty until something could not be stored.
// Compact (a screen too low for it): no monitor picture, everything below it 180 higher.
#pragma once

#include "panel/processes.h"
#include "toolkit/check_box.h"
#include "toolkit/command_button.h"
#include "toolkit/form.h"
#include "toolkit/frame.h"
#include "toolkit/label.h"
#include "toolkit/monitor_picture.h"
#include "toolkit/picture_box.h"
#include "toolkit/timer.h"
#include "toolkit/vscroll_bar.h"

#include <cstdint>

namespace panel {

class DisplayPropertiesForm : public toolkit::Form {
public:
    DisplayPropertiesForm();

    toolkit::MonitorPicture MonitorPic;
    toolkit::PictureBox PreviewPic;
    toolkit::Frame SaverFrame;
    toolkit::Label SaverNameLbl;
    toolkit::CommandButton SettingsBtn;
    toolkit::CommandButton PreviewBtn;
    toolkit::CheckBox PasswordChk;
    toolkit::CommandButton ChangeBtn;
    toolkit::Label WaitLbl;
    toolkit::Label WaitValueLbl;
    toolkit::VScrollBar WaitScrl;
    toolkit::Label MinutesLbl;
    toolkit::Frame SessionFrame;
    toolkit::CheckBox SessionChk;
    toolkit::CommandButton OKBtn;
    toolkit::CommandButton CancelBtn;
    toolkit::CommandButton ApplyBtn;
    // Says, left of the buttons, when what was applied could not all be stored.
    toolkit::Label ProblemLbl;

    static constexpr float ClientWidth = 404 * 15;
    static constexpr float ClientHeight = 440 * 15;

    // The processes it started and keeps (for tests: their ids).
    pid_t PreviewPid() const { return m_preview.Pid(); }

protected:
    void Load() override;
    void QueryUnload(std::int16_t& cancel, std::int16_t unloadMode) override;
    void Unload(std::int16_t& cancel) override;
    void PaintBackground(toolkit::PaintContext& pc) override;

private:
    // What the controls show, to tell a change from what was applied.
    struct Shown {
        bool password = false;
        int wait = 0;
        bool session = false;
        bool operator==(const Shown&) const = default;
    };
    // The compact layout's rise: the monitor picture's rows.
    static constexpr int CompactRise = 180;

    void MakeControls();
    void PlaceControls();
    // The monitor the panel is centred on: the first the server lists (its primary one).
    static win32::RECT PlacementMonitor();
    Shown Showing() const;
    // What the controls show, from the system; Apply disabled.
    void ReadSettings();
    // What they show, to the system; Apply disabled. False, said in ProblemLbl, when a part
    // could not be stored: that part stays unapplied (Apply enabled), the rest is applied.
    bool ApplySettings();
    void Changed();
    void PasswordChk_Click();
    void StartPasswordDialog();
    // The timer that follows the dialogs it started: quicker while one is open.
    void FollowDialogs();
    void ShowWait();
    void ShowWaitFocus(bool focused);
    void StartPreview();
    // Ends the running preview, then starts a new one.
    void RestartPreview();
    // Called by the timer: reaps the children that ended and follows up on them.
    void WatchChildren();
    void WaitScrl_Change();
    void WaitScrl_KeyPress(std::int16_t& keyAscii);

    VortelChild m_preview;
    VortelChild m_settings;
    VortelChild m_trial;
    VortelChild m_password;
    toolkit::Timer m_childTimer;
    bool m_reading = false; // the controls are being set from the system: no change
    bool m_compact = false; // laid out without the monitor picture (a low screen)
    Shown m_applied; // as read or last applied
    // Digits typed on the spin control: the number so far and the tick of the last one.
    int m_typed = 0;
    std::uint32_t m_typedTick = 0;
};

extern toolkit::FormRef<DisplayPropertiesForm> DisplayProperties;

} // namespace panel

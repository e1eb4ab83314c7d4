// password_change.cpp: the dialog "Change Screen Saver Password" that PwdChangePasswordA
// shows.
//
// Laid out in twips, as the configuration dialog is, so that it grows with the desktop's
// resolution and its text with it. A dialog owned by the window the handle names (transient for it,
// centred over it), else centred on the screen. The old password (when one is set), then the new
// one twice; Tab moves between the fields, Enter is OK, Esc is Cancel. A wrong old password or a
// confirmation that differs is said in the window, which stays up with its fields cleared
// and the focus in the first one. A character a field does not take is said there at once,
// and the next OK changes nothing: only new fields left empty as typed remove the
// password. It runs in
// the toolkit's modal loop. The typed text is in Secrets of the form's, wiped after every
// OK and when the form goes; no caption or window property holds any of it.
#include "platform/backend.h"
#include "platform/names.h"
#include "saver/password_windows.h"
#include "toolkit/command_button.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/palette.h"
#include "toolkit/password_field.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cmath>

namespace saver {

const char* ChangeProblemText(ChangeProblem problem)
{
    switch (problem) {
    case ChangeProblem::WrongOldPassword:
        return "The old password is not right. Nothing was changed.";
    case ChangeProblem::ConfirmationDiffers:
        return "The passwords differ. Nothing was changed.";
    case ChangeProblem::CannotStore:
        return "The password could not be saved. Nothing was changed.";
    case ChangeProblem::RefusedText:
        return "A character was not taken. Nothing was changed.";
    }
    return "";
}

const char* RefusalText(toolkit::TextRefusal why)
{
    switch (why) {
    case toolkit::TextRefusal::NotText:
        return "That character cannot be part of a password.";
    case toolkit::TextRefusal::TooLong:
        return "The password cannot be any longer.";
    }
    return "";
}

namespace {

// The layout, in twips (15 a pixel at 96 DPI).
constexpr float DialogWidth = 4950;
constexpr float Margin = 180;
constexpr float FirstRowTop = 210;
constexpr float RowPitch = 420;
constexpr float RowHeight = 330; // a field; its label is as high, the text centred in it
constexpr float LabelWidth = 1950;
constexpr float LineHeight = 255; // one line of text
constexpr float ButtonWidth = 1125;
constexpr float ButtonHeight = 345;
constexpr float ButtonGap = 90;
constexpr const char* DialogCaption = names::kChangePasswordCaption;

// Pixels of a length in twips, as the form converts it.
int Pixels(float twips) { return int(std::lround(twips / toolkit::Screen::TwipsPerPixelX())); }

class ChangeForm : public toolkit::Form {
public:
    ChangeForm(bool askOld, const ChangeApply& apply)
        : Form("ChangePassword")
        , m_apply(apply)
        , m_askOld(askOld)
        , m_labels { toolkit::Label(*this), toolkit::Label(*this), toolkit::Label(*this) }
        , m_fields { toolkit::PasswordField(*this), toolkit::PasswordField(*this),
            toolkit::PasswordField(*this) }
        , m_hint(*this)
        , m_problem(*this)
        , m_ok(*this)
        , m_cancel(*this)
    {
        SetBorderStyle(toolkit::BorderStyle::FixedSingle);
        SetDialog(true);
        SetMinButton(false);
        SetMaxButton(false);
        const char* captions[] = { "&Old password:", "&New password:", "&Confirm new password:" };
        platform::Secret* buffers[]
            = { &m_request.oldPassword, &m_request.newPassword, &m_request.confirmation };
        const float width = DialogWidth - 2 * Margin;
        float y = FirstRowTop;
        std::int16_t tab = 0;
        for (int i = 0; i < 3; ++i) {
            const bool shown = i > 0 || askOld;
            m_labels[i].SetCaption(captions[i]);
            m_labels[i].Move(Margin, y, LabelWidth, RowHeight);
            m_labels[i].SetCentredVertically(true);
            m_labels[i].SetVisible(shown);
            m_labels[i].SetTabIndex(tab++);
            m_fields[i].SetBuffer(buffers[i]);
            m_fields[i].Move(Margin + LabelWidth, y, width - LabelWidth, RowHeight);
            m_fields[i].SetVisible(shown);
            m_fields[i].SetTabIndex(tab++);
            m_fields[i].Refused = [this](std::int16_t, toolkit::TextRefusal why) {
                m_problem.SetCaption(RefusalText(why));
            };
            if (shown)
                y += RowPitch;
        }
        m_hint.SetCaption("Leave the new password empty to switch the password off.");
        m_hint.Move(Margin, y + 30, width, LineHeight);
        y += 330;
        // One line: every message says it in one.
        m_problem.Move(Margin, y, width, LineHeight);
        m_problem.SetForeColor(0x000000C0);
        y += 390;
        const float cancelLeft = DialogWidth - Margin - ButtonWidth;
        m_ok.SetCaption("OK");
        m_ok.Move(cancelLeft - ButtonGap - ButtonWidth, y, ButtonWidth, ButtonHeight);
        m_ok.SetDefault(true);
        m_ok.SetTabIndex(tab++);
        m_cancel.SetCaption("Cancel");
        m_cancel.Move(cancelLeft, y, ButtonWidth, ButtonHeight);
        m_cancel.SetCancel(true);
        m_cancel.SetTabIndex(tab++);
        m_height = y + ButtonHeight + Margin;
        m_ok.Events().Click = [this](std::int16_t) { Ok(); };
        m_cancel.Events().Click = [this](std::int16_t) { toolkit::Unload(*this); };
        SetClientSize(DialogWidth, m_height);
    }

    // As it looks saying `problem` (for checks of the layout).
    void ShowProblem(ChangeProblem problem) { m_problem.SetCaption(ChangeProblemText(problem)); }
    ~ChangeForm() override { Wipe(); }

    bool Changed() const { return m_changed; }

    // Centred on `area` (root coordinates), kept on the screen.
    void Place(const win32::RECT& area, int screenWidth, int screenHeight)
    {
        const int width = Pixels(DialogWidth), height = Pixels(m_height);
        const int x = std::clamp(
            area.left + (area.right - area.left - width) / 2, 0, std::max(0, screenWidth - width));
        const int y = std::clamp(area.top + (area.bottom - area.top - height) / 2, 0,
            std::max(0, screenHeight - height));
        Move(float(std::max(0, x)) * toolkit::Screen::TwipsPerPixelX(),
            float(std::max(0, y)) * toolkit::Screen::TwipsPerPixelY());
    }

protected:
    void Load() override { SetCaption(DialogCaption); }
    void Activate() override
    {
        if (m_started)
            return;
        m_started = true;
        MakeActive();
        FirstField().SetFocus();
    }
    void Unload(std::int16_t&) override { Wipe(); }
    // A dialog's face behind the controls (the default would show the empty image: black).
    void PaintBackground(toolkit::PaintContext& pc) override
    {
        toolkit::Painter painter(pc.hdc, pc.clip);
        painter.FillRect(pc.bounds, toolkit::SysColor::ButtonFace);
    }

private:
    toolkit::PasswordField& FirstField() { return m_askOld ? m_fields[0] : m_fields[1]; }

    void Wipe()
    {
        m_request.oldPassword.Clear();
        m_request.newPassword.Clear();
        m_request.confirmation.Clear();
    }

    void Ok()
    {
        m_request.refusedText = false;
        for (auto& field : m_fields) {
            m_request.refusedText = m_request.refusedText || field.RefusedAny();
            field.ForgetRefusals();
        }
        const std::optional<ChangeProblem> problem = m_apply(m_request);
        Wipe();
        if (!problem) {
            m_changed = true;
            toolkit::Unload(*this);
            return;
        }
        m_problem.SetCaption(ChangeProblemText(*problem));
        for (auto& field : m_fields)
            field.Invalidate();
        FirstField().SetFocus();
    }

    const ChangeApply& m_apply;
    bool m_askOld;
    ChangeRequest m_request;
    toolkit::Label m_labels[3];
    toolkit::PasswordField m_fields[3];
    toolkit::Label m_hint;
    toolkit::Label m_problem;
    toolkit::CommandButton m_ok;
    toolkit::CommandButton m_cancel;
    float m_height = 0; // the client area's, twips
    bool m_started = false;
    bool m_changed = false;
};

class Dialog final : public ChangeDialog {
public:
    bool Run(win32::HWND owner, bool askOld, const ChangeApply& apply) override
    {
        platform::DisplayBackend& backend = platform::Backend();
        const auto form = std::make_shared<ChangeForm>(askOld, apply);
        win32::RECT area { 0, 0, backend.ScreenWidth(), backend.ScreenHeight() };
        // Owned by the window the handle names; none when it names no window.
        if (owner && backend.IsWindow(owner) && backend.GetRootRect(owner, &area)) {
            form->SetOwnerWindow(owner);
            form->SetShowInTaskbar(false);
        } else {
            area = { 0, 0, backend.ScreenWidth(), backend.ScreenHeight() };
        }
        form->Place(area, backend.ScreenWidth(), backend.ScreenHeight());
        toolkit::RunModal(*form);
        return form->Changed();
    }
};

} // namespace

std::unique_ptr<ChangeDialog> MakeChangeDialog() { return std::make_unique<Dialog>(); }

std::shared_ptr<toolkit::Form> MakeChangeFormForLayout(
    bool askOld, std::optional<ChangeProblem> problem)
{
    static const ChangeApply never = [](const ChangeRequest&) -> std::optional<ChangeProblem> {
        return ChangeProblem::CannotStore;
    };
    auto form = std::make_shared<ChangeForm>(askOld, never);
    if (problem)
        form->ShowProblem(*problem);
    return form;
}

} // namespace saver

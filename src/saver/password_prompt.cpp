// password_prompt.cpp: the window "Screen Saver Password" that VerifyScreenSavePwd shows.
//
// Override-redirect (no window manager, so it draws its own frame and active caption bar),
// laid out in twips so that it grows with the desktop's resolution, centred over the saver
// and raised above it, with pointer and keyboard grabbed and the focus in its password
// field; a grab that fails, or any error the display reports while it is up, refuses. One
// bullet per typed character; Enter is OK, Esc is Cancel, Backspace and Ctrl+U edit; a
// character the field does not take is said in the window, and refuses the password. A
// wrong password is said in the window with the seconds left of its delay (1 s, doubling
// with each further wrong one of the run, at most 30 s); it ignores input until then (keys
// typed while it says to wait are not kept for later: a guess typed ahead would only wait
// for the delay), then stays up with the field empty and takes the next password. Esc,
// Cancel and 30 s without input refuse.
// Keys typed after the one that woke the saver, before the prompt has the keyboard, come
// to the saver's window: the modal loop hands them on to the prompt, in order. It runs in the
// toolkit's modal loop, so the saver below takes no input meanwhile. The typed text is in a Secret
// of the form's, wiped when the check has run; the window keeps no copy in its caption or anywhere
// else.
#include "platform/backend.h"
#include "platform/names.h"
#include "saver/password_windows.h"
#include "toolkit/command_button.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/password_field.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"
#include "toolkit/timer.h"
#include "toolkit/title_bar.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace saver {
namespace {

using toolkit::SysColor;

// The layout, in twips (15 a pixel at 96 DPI). The frame is the classic raised two pixels
// with a gap of the face colour inside it (1 pixel at 96 DPI, in proportion above), then the
// caption bar (18 pixels at 96 DPI); the rest is placed below the bar.
constexpr float PromptWidth = 4800;
constexpr float TitleHeight = 270;
constexpr float Margin = 240;
constexpr float TextTop = 180; // below the bar
constexpr float FieldTop = 480;
constexpr float FieldHeight = 330;
constexpr float LineHeight = 255;
constexpr float ProblemTop = 900;
constexpr float ButtonsTop = 1260;
constexpr float ButtonWidth = 1125;
constexpr float ButtonHeight = 345;
constexpr float ButtonGap = 90;
constexpr float BottomMargin = 225;
constexpr const char* PromptCaption = names::kPasswordPromptCaption;

// The frame and the gap inside it, in pixels.
int ChromePixels() { return 2 + toolkit::ScaledPixels(toolkit::UiFont(), 1); }

// Pixels of a length in twips, as the form converts it.
int Pixels(float twips) { return int(std::lround(twips / toolkit::Screen::TwipsPerPixelX())); }

class PromptForm : public toolkit::Form {
public:
    explicit PromptForm(const PasswordCheck& check)
        : Form("PasswordPrompt")
        , m_check(check)
        , m_title(*this)
        , m_text(*this)
        , m_field(*this)
        , m_problem(*this)
        , m_ok(*this)
        , m_cancel(*this)
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetShowInTaskbar(false);
        SetOverrideRedirect(true);
        const float tpp = toolkit::Screen::TwipsPerPixelX();
        const float chrome = float(ChromePixels()) * tpp;
        m_title.SetCaption(PromptCaption);
        m_title.Move(chrome, chrome, PromptWidth - 2 * chrome, TitleHeight);
        const float top = chrome + TitleHeight; // the bar's bottom
        const float width = PromptWidth - 2 * Margin;
        m_text.SetCaption("Type the password to end the screen saver.");
        m_text.Move(Margin, top + TextTop, width, LineHeight);
        m_field.SetBuffer(&m_typed);
        m_field.Move(Margin, top + FieldTop, width, FieldHeight);
        m_field.SetTabIndex(0);
        m_problem.SetForeColor(0x000000C0);
        m_problem.Move(Margin, top + ProblemTop, width, LineHeight);
        m_problem.SetVisible(false);
        const float cancelLeft = PromptWidth - Margin - ButtonWidth;
        m_ok.SetCaption("OK");
        m_ok.Move(
            cancelLeft - ButtonGap - ButtonWidth, top + ButtonsTop, ButtonWidth, ButtonHeight);
        m_ok.SetDefault(true);
        m_cancel.SetCaption("Cancel");
        m_cancel.Move(cancelLeft, top + ButtonsTop, ButtonWidth, ButtonHeight);
        m_cancel.SetCancel(true);
        m_height = top + ButtonsTop + ButtonHeight + BottomMargin;
        SetClientSize(PromptWidth, m_height);
        m_ok.Events().Click = [this](std::int16_t) { Check(); };
        m_cancel.Events().Click = [this](std::int16_t) { Finish(PromptResult::Cancelled); };
        m_field.Change = [this](std::int16_t) { StillThere(); };
        // A character it does not take is said at once, and the password cannot match.
        m_field.Refused = [this](std::int16_t, toolkit::TextRefusal why) {
            m_problem.SetCaption(RefusalText(why));
            m_problem.SetVisible(true);
            StillThere();
        };
    }
    ~PromptForm() override { m_typed.Clear(); }

    PromptResult Result() const { return m_result; }

    // Where it goes: centred on `area` (root coordinates), kept on the screen whatever the
    // area says (a frame of the saver's that another client claims is not believed).
    void Place(const win32::RECT& area, int screenWidth, int screenHeight)
    {
        const int width = Pixels(PromptWidth), height = Pixels(m_height);
        const auto centre = [](std::int64_t low, std::int64_t high, int size, int screen) {
            const std::int64_t at = low + (high - low - size) / 2;
            return int(std::clamp<std::int64_t>(at, 0, std::max(0, screen - size)));
        };
        const int x = centre(area.left, area.right, width, screenWidth);
        const int y = centre(area.top, area.bottom, height, screenHeight);
        const float tx = toolkit::Screen::TwipsPerPixelX();
        const float ty = toolkit::Screen::TwipsPerPixelY();
        Move(float(x) * tx, float(y) * ty);
    }

    // As it looks once a password was refused, with the longest delay (for checks of the
    // layout).
    void ShowRefusal()
    {
        m_secondsLeft = int(LongestWrongPasswordDelayMs / 1000);
        ShowSecondsLeft();
        m_problem.SetVisible(true);
    }

protected:
    void Load() override
    {
        SetCaption(PromptCaption);
        m_errors = platform::Backend().ErrorCount();
    }

    // The first activation follows the Show of the modal loop: the window is mapped, so
    // the input can be grabbed now.
    void Activate() override
    {
        if (m_started)
            return;
        m_started = true;
        Raise();
        if (!GrabInput()) {
            Finish(PromptResult::Failed);
            return;
        }
        MakeActive();
        m_field.SetFocus();
        StillThere();
        m_watch.Start(100, 100, [this] { WatchErrors(); });
    }

    void PaintBackground(toolkit::PaintContext& pc) override
    {
        // The face, and the raised frame round the window's edge; the caption bar is a
        // control inside it.
        toolkit::Painter painter(pc.hdc, pc.clip);
        painter.FillRect(pc.bounds, SysColor::ButtonFace);
        painter.RaisedFrame(pc.bounds);
    }

    void KeyDown(std::int16_t&, std::int16_t) override { StillThere(); }
    void MouseMove(std::int16_t, std::int16_t, float, float) override { StillThere(); }
    void MouseDown(std::int16_t, std::int16_t, float, float) override { StillThere(); }

    // Closed from outside (an ending signal): as Cancel.
    void QueryUnload(std::int16_t&, std::int16_t) override
    {
        if (!m_done)
            m_result = PromptResult::Cancelled;
        m_done = true;
    }
    void Unload(std::int16_t&) override
    {
        m_idle.Stop();
        m_delay.Stop();
        m_watch.Stop();
        m_typed.Clear();
    }

private:
    // Input came: the 30 s start again.
    void StillThere()
    {
        if (m_done || m_waiting)
            return;
        m_idle.Start(PromptIdleLimitMs, 0, [this] { Finish(PromptResult::TimedOut); });
    }

    void Check()
    {
        if (m_done || m_waiting)
            return;
        // What lost a character is no password typed: refused without a look at it.
        const bool accepted = !m_field.RefusedAny() && m_check(m_typed);
        m_field.ForgetRefusals();
        m_typed.Clear();
        if (accepted) {
            Finish(PromptResult::Accepted);
            return;
        }
        // Said in the window; input is ignored until the delay is over.
        m_waiting = true;
        m_idle.Stop();
        m_field.SetEnabled(false);
        m_ok.SetEnabled(false);
        m_cancel.SetEnabled(false);
        // The delay grows with every wrong password of the run; the prompt counts it down.
        m_secondsLeft = int((RetryDelayMs() + 999) / 1000);
        ShowSecondsLeft();
        m_problem.SetVisible(true);
        m_delay.Start(1000, 1000, [this] {
            if (--m_secondsLeft > 0)
                ShowSecondsLeft();
            else
                TakeTheNextOne();
        });
    }

    // The delay is over: the field takes the next password.
    void TakeTheNextOne()
    {
        m_delay.Stop();
        m_waiting = false;
        m_typed.Clear();
        m_problem.SetVisible(false);
        m_field.SetEnabled(true);
        m_ok.SetEnabled(true);
        m_cancel.SetEnabled(true);
        m_field.SetFocus();
        StillThere();
    }

    void ShowSecondsLeft()
    {
        m_problem.SetCaption(
            "Wrong password. Try again in " + std::to_string(m_secondsLeft) + " s.");
    }

    void WatchErrors()
    {
        if (platform::Backend().ErrorCount() != m_errors)
            Finish(PromptResult::Failed);
    }

    void Finish(PromptResult result)
    {
        if (m_done)
            return;
        m_done = true;
        m_result = result;
        m_typed.Clear();
        toolkit::Unload(*this);
    }

    const PasswordCheck& m_check;
    platform::Secret m_typed;
    toolkit::TitleBar m_title;
    toolkit::Label m_text;
    toolkit::PasswordField m_field;
    toolkit::Label m_problem;
    toolkit::CommandButton m_ok;
    toolkit::CommandButton m_cancel;
    toolkit::Timer m_idle;
    toolkit::Timer m_delay;
    toolkit::Timer m_watch;
    PromptResult m_result = PromptResult::Cancelled;
    float m_height = 0; // twips
    unsigned m_errors = 0;
    int m_secondsLeft = 0; // of the delay after a wrong password
    bool m_started = false;
    bool m_done = false;
    bool m_waiting = false; // out the delay after a wrong password
};

class Prompt final : public PasswordPrompt {
public:
    PromptResult Run(win32::HWND over, const PasswordCheck& check) override
    {
        platform::DisplayBackend& backend = platform::Backend();
        const auto form = std::make_shared<PromptForm>(check);
        win32::RECT area { 0, 0, backend.ScreenWidth(), backend.ScreenHeight() };
        if (over && backend.IsWindow(over))
            backend.GetRootRect(over, &area);
        form->Place(area, backend.ScreenWidth(), backend.ScreenHeight());
        toolkit::RunModal(*form);
        PromptResult result = form->Result();
        // An error while it came down counts as well.
        if (result == PromptResult::Accepted && backend.ErrorCount() != m_errorsAtStart)
            result = PromptResult::Failed;
        // The form the prompt was over had the input before: it gets it back.
        if (const auto owner = toolkit::FormOfWindow(over))
            owner->GrabInput();
        return result;
    }

private:
    unsigned m_errorsAtStart = platform::Backend().ErrorCount();
};

} // namespace

std::unique_ptr<PasswordPrompt> MakePasswordPrompt() { return std::make_unique<Prompt>(); }

std::shared_ptr<toolkit::Form> MakePromptFormForLayout(bool refused)
{
    static const PasswordCheck never = [](const platform::Secret&) { return false; };
    auto form = std::make_shared<PromptForm>(never);
    if (refused)
        form->ShowRefusal();
    return form;
}

} // namespace saver

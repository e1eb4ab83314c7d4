// Every caption of every window the program draws fits its control, at 96, 120, 144 and 192
// DPI: the configuration dialog, the "Display Properties" panel, the change-password dialog (with
// and without the old password's row, silent and saying each of its problems) and the password
// prompt (as it opens and after a refusal), both saying what they say of a refused character. A
// caption fits when the ink of its glyphs, set as the control sets it, lies inside the rectangle it
// is set in; every control lies inside the window's client area. And the password windows grow with
// the resolution as the text does; the prompt's caption bar is a classic active caption.
#include "config/vortel_cfg.h"
#include "panel/display_properties.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "saver/password_windows.h"
#include "support/headless_fixture.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/painter.h"
#include "toolkit/password_field.h"
#include "toolkit/screen.h"
#include "toolkit/title_bar.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using saver::ChangeProblem;
using vortel_test::HeadlessTest;

constexpr double kDpis[] = { 96, 120, 144, 192 };

std::string RectText(const win32::RECT& r)
{
    std::ostringstream out;
    out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return out.str();
}

bool Inside(const win32::RECT& inner, const win32::RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

// One window as it is shown, by a name for the messages.
struct Window {
    std::string name;
    std::shared_ptr<toolkit::Form> form;
};

std::vector<Window> EveryWindow()
{
    std::vector<Window> windows;
    auto config = std::make_shared<config::VortelCfgForm>();
    // Load sets the credits; everything else is as designed.
    config->Credits.SetCaption(config::VortelCfgForm::CreditsText());
    windows.push_back({ "configuration dialog", config });
    windows.push_back({ "Display Properties", std::make_shared<panel::DisplayPropertiesForm>() });
    windows.push_back({ "prompt", saver::MakePromptFormForLayout(false) });
    windows.push_back({ "prompt after a refusal", saver::MakePromptFormForLayout(true) });
    for (const bool askOld : { false, true }) {
        const std::string name = askOld ? "change dialog with the old password" : "change dialog";
        windows.push_back({ name, saver::MakeChangeFormForLayout(askOld, std::nullopt) });
        for (const ChangeProblem problem :
            { ChangeProblem::WrongOldPassword, ChangeProblem::ConfirmationDiffers,
                ChangeProblem::CannotStore, ChangeProblem::RefusedText })
            windows.push_back({ name + " saying \"" + saver::ChangeProblemText(problem) + "\"",
                saver::MakeChangeFormForLayout(askOld, problem) });
    }
    // What both windows say of a refused character, in the line where they say problems.
    for (const toolkit::TextRefusal why :
        { toolkit::TextRefusal::NotText, toolkit::TextRefusal::TooLong }) {
        const std::string line = saver::RefusalText(why);
        for (const bool prompt : { false, true }) {
            auto form = prompt ? saver::MakePromptFormForLayout(true)
                               : saver::MakeChangeFormForLayout(true, ChangeProblem::CannotStore);
            const std::string said
                = prompt ? "Wrong password." : saver::ChangeProblemText(ChangeProblem::CannotStore);
            int replaced = 0;
            for (toolkit::Control* control : form->Controls())
                if (control->Caption().starts_with(said)) {
                    control->SetCaption(line);
                    ++replaced;
                }
            EXPECT_EQ(replaced, 1)
                << "no line of problems in the " << (prompt ? "prompt" : "dialog");
            windows.push_back(
                { std::string(prompt ? "prompt" : "change dialog") + " saying \"" + line + "\"",
                    form });
        }
    }
    return windows;
}

class TextFit : public HeadlessTest { };

TEST_F(TextFit, EveryCaptionFitsItsControlAtEveryResolution)
{
    for (const double dpi : kDpis) {
        Backend().SetDpi(dpi);
        const platform::text::Font font = toolkit::UiFont();
        // 8 points at the twips grid's resolution: 10.67 pixels at 96 DPI.
        const double gridDpi = 1440.0 / toolkit::Screen::TwipsPerPixelX();
        EXPECT_FLOAT_EQ(font.points, 8.0f);
        EXPECT_NEAR(font.dpi, gridDpi, 0.5) << dpi;
        int captions = 0;
        for (const Window& window : EveryWindow()) {
            const toolkit::Form& form = *window.form;
            const win32::RECT client { 0, 0, form.DesignClientPixelWidth(),
                form.DesignClientPixelHeight() };
            ASSERT_GT(client.right, 0) << window.name;
            for (const toolkit::Control* control : form.Controls()) {
                const std::optional<toolkit::CaptionBox> box = control->CaptionLayout();
                const std::string what = window.name + " at " + std::to_string(int(dpi))
                    + " DPI, control \"" + control->Caption() + "\" at "
                    + RectText(control->PixelRect());
                EXPECT_TRUE(Inside(control->PixelRect(), client))
                    << what << " is not inside the client area " << RectText(client);
                if (!control->Visible() || !box || control->Caption().empty())
                    continue;
                EXPECT_TRUE(Inside(box->rect, control->PixelRect())) << what;
                const win32::RECT ink
                    = toolkit::TextInk(box->font, box->rect, control->Caption(), box->style);
                EXPECT_LT(ink.left, ink.right) << what << " draws nothing";
                EXPECT_TRUE(Inside(ink, box->rect)) << what << ": its text covers " << RectText(ink)
                                                    << ", its room is " << RectText(box->rect);
                ++captions;
            }
        }
        // Labels, buttons and the prompt's caption bar of all of them were looked at.
        EXPECT_GE(captions, 60) << dpi;
    }
}

// The check itself finds a caption that does not fit: a word too wide for its label is
// broken onto a line below the label's height, and a label too short cuts the descenders.
TEST_F(TextFit, TheInkOfACaptionThatDoesNotFitLeavesItsRoom)
{
    const platform::text::Font font = toolkit::UiFont();
    const toolkit::TextStyle style;
    const int lineHeight = platform::text::GetMetrics(font).lineHeight;
    const int width = platform::text::MeasureText(font, "Draw Speed:");
    const win32::RECT fits { 10, 10, 10 + width, 10 + lineHeight };
    EXPECT_TRUE(Inside(toolkit::TextInk(font, fits, "&Draw Speed:", style), fits));
    const win32::RECT narrow { 10, 10, 10 + width - 4, 10 + lineHeight };
    EXPECT_FALSE(Inside(toolkit::TextInk(font, narrow, "&Draw Speed:", style), narrow));
    const win32::RECT low { 10, 10, 10 + width, 10 + lineHeight / 2 };
    EXPECT_FALSE(Inside(toolkit::TextInk(font, low, "&Draw Speed:", style), low));
    // Nothing to draw, no ink.
    const win32::RECT none = toolkit::TextInk(font, fits, "   ", style);
    EXPECT_EQ(none.right - none.left, 0);
}

// The password windows are laid out in twips: at 144 DPI they are one and a half times their
// size at 96 DPI (to the rounding of a pixel or two), as their text is.
TEST_F(TextFit, ThePasswordWindowsGrowWithTheResolution)
{
    const auto size = [&](double dpi, bool prompt) {
        Backend().SetDpi(dpi);
        const auto form = prompt ? saver::MakePromptFormForLayout(false)
                                 : saver::MakeChangeFormForLayout(true, std::nullopt);
        return std::pair { form->DesignClientPixelWidth(), form->DesignClientPixelHeight() };
    };
    for (const bool prompt : { false, true }) {
        const auto [w96, h96] = size(96, prompt);
        const auto [w144, h144] = size(144, prompt);
        EXPECT_NEAR(w144, w96 * 1.5, 2) << (prompt ? "prompt" : "change dialog");
        EXPECT_NEAR(h144, h96 * 1.5, 2) << (prompt ? "prompt" : "change dialog");
    }
}

// The prompt draws its own frame: the caption bar lies inside the two-pixel frame with a gap
// of the face colour (1 pixel at 96 DPI, 2 at 144), is 18 pixels high at 96 DPI and in
// proportion above, and sets its caption in bold.
TEST_F(TextFit, ThePromptsCaptionBarIsAClassicActiveCaption)
{
    const struct {
        double dpi;
        int inset, height;
    } cases[] = { { 96, 3, 18 }, { 120, 3, 23 }, { 144, 4, 27 }, { 192, 4, 34 } };
    Backend().SetScreenSize(1920, 1080); // large enough for 192 DPI to count
    for (const auto& c : cases) {
        Backend().SetDpi(c.dpi);
        const auto form = saver::MakePromptFormForLayout(false);
        const toolkit::TitleBar* bar = nullptr;
        for (const toolkit::Control* control : form->Controls())
            if (const auto* found = dynamic_cast<const toolkit::TitleBar*>(control))
                bar = found;
        ASSERT_NE(bar, nullptr);
        const win32::RECT r = bar->PixelRect();
        EXPECT_EQ(r.left, c.inset) << c.dpi;
        EXPECT_EQ(r.top, c.inset) << c.dpi;
        EXPECT_EQ(form->DesignClientPixelWidth() - r.right, c.inset) << c.dpi;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.dpi;
        EXPECT_EQ(bar->Caption(), "Screen Saver Password");
        ASSERT_TRUE(bar->CaptionLayout());
        EXPECT_TRUE(bar->CaptionLayout()->font.bold);
        EXPECT_FALSE(bar->CanFocus());
    }
}

} // namespace

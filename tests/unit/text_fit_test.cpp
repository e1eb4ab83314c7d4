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
#include "toolkit/command_button.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/password_field.h"
#include "toolkit/screen.h"
#include "toolkit/title_bar.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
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
// of the face colour (1 pixel at 96 DPI, 4 at 192), is 18 pixels high at 96 DPI and in
// proportion above, and sets its caption in bold.
TEST_F(TextFit, ThePromptsCaptionBarIsAClassicActiveCaption)
{
    const struct {
        double dpi;
        int inset, height;
    } cases[] = { { 96, 3, 18 }, { 120, 4, 23 }, { 144, 5, 27 }, { 192, 6, 36 } };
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

// Every window and every control in it at 120, 144 and 192 DPI is exactly 1.25, 1.5 and 2 times
// its size and place at 96 DPI, to the rounding of a pixel; and so is the text's line height.
TEST_F(TextFit, EveryWindowGrowsExactlyWithTheResolution)
{
    Backend().SetScreenSize(1920, 1080); // large enough for 192 DPI to count
    Backend().SetDpi(96);
    const std::vector<Window> at96 = EveryWindow();
    const int line96 = platform::text::GetMetrics(toolkit::UiFont()).lineHeight;
    for (const double dpi : { 120.0, 144.0, 192.0 }) {
        Backend().SetDpi(dpi);
        const double k = dpi / 96;
        EXPECT_NEAR(platform::text::GetMetrics(toolkit::UiFont()).lineHeight, line96 * k, 1.0)
            << dpi;
        const std::vector<Window> scaled = EveryWindow();
        ASSERT_EQ(scaled.size(), at96.size());
        for (std::size_t w = 0; w < scaled.size(); ++w) {
            const toolkit::Form& small = *at96[w].form;
            const toolkit::Form& large = *scaled[w].form;
            const std::string what = scaled[w].name + " at " + std::to_string(int(dpi)) + " DPI";
            EXPECT_NEAR(large.DesignClientPixelWidth(), small.DesignClientPixelWidth() * k, 1.0)
                << what;
            EXPECT_NEAR(large.DesignClientPixelHeight(), small.DesignClientPixelHeight() * k, 1.0)
                << what;
            const auto controls96 = small.Controls();
            const auto controls = large.Controls();
            ASSERT_EQ(controls.size(), controls96.size()) << what;
            for (std::size_t c = 0; c < controls.size(); ++c) {
                const win32::RECT a = controls96[c]->PixelRect(), b = controls[c]->PixelRect();
                const std::string where = what + ", control \"" + controls[c]->Caption() + "\" at "
                    + RectText(b) + " against " + RectText(a);
                EXPECT_NEAR(b.left, a.left * k, 1.0) << where;
                EXPECT_NEAR(b.top, a.top * k, 1.0) << where;
                EXPECT_NEAR(b.right, a.right * k, 1.0) << where;
                EXPECT_NEAR(b.bottom, a.bottom * k, 1.0) << where;
            }
        }
    }
    Backend().SetScreenSize(1024, 768);
}

// The label, the number and the unit of a spin control's row share one baseline at every
// resolution: each set as "E" (no descender, a flat foot) and painted, their ink ends on the
// same pixel row.
TEST_F(TextFit, TheTextOfASpinRowSharesOneBaseline)
{
    Backend().SetScreenSize(1920, 1080);
    for (const double dpi : kDpis) {
        Backend().SetDpi(dpi);
        auto config = std::make_shared<config::VortelCfgForm>();
        auto panel = std::make_shared<panel::DisplayPropertiesForm>();
        const struct {
            const char* name;
            toolkit::Form& form;
            std::vector<toolkit::Label*> row;
        } rows[] = {
            { "Draw Speed", *config,
                { &config->SettingTitle(0), &config->SettingLbl(0), &config->SettingRange(0) } },
            { "Wait", *panel, { &panel->WaitLbl, &panel->WaitValueLbl, &panel->MinutesLbl } },
        };
        for (const auto& r : rows) {
            const int width = r.form.DesignClientPixelWidth();
            const int height = r.form.DesignClientPixelHeight();
            const win32::HDC dc = win32::CreateCompatibleDC(0);
            const win32::HBITMAP bitmap = win32::CreateCompatibleBitmap(0, width, height);
            const win32::HGDIOBJ old = win32::SelectObject(dc, bitmap);
            std::vector<int> bottoms;
            for (toolkit::Label* label : r.row) {
                label->SetCaption("E");
                toolkit::PaintContext pc { dc, label->PixelRect(), { 0, 0, width, height } };
                label->Paint(pc);
                // Within the room the text is set in (the field's border is black too).
                const win32::RECT at = label->CaptionLayout()->rect;
                int bottom = -1;
                for (int y = at.top; y < at.bottom; ++y)
                    for (int x = at.left; x < at.right; ++x)
                        if (win32::GetPixel(dc, x, y) == 0)
                            bottom = std::max(bottom, y);
                bottoms.push_back(bottom);
            }
            win32::SelectObject(dc, old);
            win32::DeleteObject(bitmap);
            win32::DeleteDC(dc);
            const std::string what = std::string(r.name) + " at " + std::to_string(int(dpi));
            ASSERT_EQ(bottoms.size(), 3u);
            EXPECT_GT(bottoms[0], 0) << what << ": no ink";
            EXPECT_EQ(bottoms[1], bottoms[0]) << what << ": the number against the title";
            EXPECT_EQ(bottoms[2], bottoms[0]) << what << ": the unit against the title";
        }
    }
    Backend().SetScreenSize(1024, 768);
}

// The prompt keeps no blank row for its message: quiet, its buttons follow the field (six
// pixels below it at 96 DPI); with a line said it grows by that line, which is in the window
// text colour.
TEST_F(TextFit, ThePromptsMessageLineTakesRoomOnlyWhileItSaysSomething)
{
    const auto quiet = saver::MakePromptFormForLayout(false);
    const auto said = saver::MakePromptFormForLayout(true);
    const auto find = [](const toolkit::Form& form, auto* kind) {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        std::vector<const Kind*> found;
        for (const toolkit::Control* control : form.Controls())
            if (const auto* c = dynamic_cast<const Kind*>(control); c && c->Visible())
                found.push_back(c);
        return found;
    };
    const auto fields = find(*quiet, static_cast<toolkit::PasswordField*>(nullptr));
    const auto buttons = find(*quiet, static_cast<toolkit::CommandButton*>(nullptr));
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->PixelRect().top - fields[0]->PixelRect().bottom, 6);
    EXPECT_EQ(said->DesignClientPixelHeight() - quiet->DesignClientPixelHeight(), 24);
    int lines = 0;
    for (const toolkit::Label* label : find(*said, static_cast<toolkit::Label*>(nullptr)))
        if (label->Caption().starts_with("Wrong password")) {
            EXPECT_EQ(label->ForeColor(), toolkit::SysColor::WindowText);
            ++lines;
        }
    EXPECT_EQ(lines, 1);
    for (const toolkit::Label* label : find(*quiet, static_cast<toolkit::Label*>(nullptr)))
        EXPECT_FALSE(label->Caption().starts_with("Wrong password")) << "said while quiet";
}

} // namespace

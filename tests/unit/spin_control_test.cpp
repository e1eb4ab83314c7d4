// The spin control that both windows use (a number label joined to a scroll bar): one sunken
// border round the number and the arrows, the arrows inside it, the highlight of a focused
// number only on its digits' cell; and both windows lay theirs out so, at 96 and 192 DPI.
#include "config/vortel_cfg.h"
#include "panel/display_properties.h"
#include "platform/text.h"
#include "platform/win32.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"
#include "toolkit/vscroll_bar.h"

#include <memory>
#include <string>

namespace {

using vortel_test::HeadlessTest;

constexpr win32::COLORREF White = 0xFFFFFF, Grey = 0x808080, Black = 0, Light = 0xDFDFDF,
                          Navy = 0x000080; // as presented: 0x00RRGGBB

// A form with the configuration dialog's spin control, in twips.
class SpinForm : public toolkit::Form {
public:
    SpinForm()
        : Form("SpinForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        Number.Move(1140, 2040, 255, 300);
        Number.SetCaption("7");
        Number.SetAlignment(toolkit::HAlign::Center);
        Number.SetCentredVertically(true);
        Number.SetBackColor(toolkit::SysColor::Window);
        Number.SetForeColor(toolkit::SysColor::WindowText);
        Arrows.Move(1380, 2040, 255, 305);
        Arrows.SetMin(9);
        Arrows.SetMax(1);
        toolkit::JoinSpin(Number, Arrows);
        SetClientSize(3000, 3000);
    }
    toolkit::Label Number { *this };
    toolkit::VScrollBar Arrows { *this };
};

class SpinControl : public HeadlessTest {
protected:
    win32::COLORREF At(const toolkit::Form& form, int x, int y)
    {
        return Backend().PresentedPixel(form.hwnd(), x, y);
    }
};

TEST_F(SpinControl, OneBorderRoundTheNumberAndTheArrowsInsideIt)
{
    Backend().SetScreenSize(1920, 1080); // large enough for 192 DPI to count
    for (const double dpi : { 96.0, 192.0 }) {
        SCOPED_TRACE(dpi);
        Backend().SetDpi(dpi);
        auto form = std::make_shared<SpinForm>();
        form->LoadForm();
        form->Show();
        toolkit::DoEvents();
        const win32::RECT n = form->Number.PixelRect(), a = form->Arrows.PixelRect();
        // One field: the number reaches the arrows, both as tall as the field.
        EXPECT_EQ(n.right, a.left);
        EXPECT_EQ(n.top, a.top);
        EXPECT_EQ(n.bottom, a.bottom);
        // The sunken border runs round the whole field: shadow and dark shadow on the top and
        // left, highlight and 3D light on the bottom and right, the right edge past the arrows.
        for (int x = n.left + 2; x < a.right - 2; ++x) {
            EXPECT_EQ(At(*form, x, n.top), Grey) << x;
            EXPECT_EQ(At(*form, x, n.top + 1), Black) << x;
            EXPECT_EQ(At(*form, x, n.bottom - 1), White) << x;
            EXPECT_EQ(At(*form, x, n.bottom - 2), Light) << x;
        }
        for (int y = n.top + 2; y < n.bottom - 2; ++y) {
            EXPECT_EQ(At(*form, n.left, y), Grey) << y;
            EXPECT_EQ(At(*form, a.right - 1, y), White) << y;
            EXPECT_EQ(At(*form, a.right - 2, y), Light) << y;
        }
        // The arrows are push buttons inside it: the up one's highlight starts just inside the
        // border, the down one's dark shadow ends there; their triangles are in between.
        EXPECT_EQ(At(*form, a.left, n.top + 2), White);
        EXPECT_EQ(At(*form, a.right - 3, n.bottom - 3), Black);
        int ink = 0;
        for (int y = n.top + 4; y < n.bottom - 4; ++y)
            ink += At(*form, (a.left + a.right - 2) / 2, y) == Black ? 1 : 0;
        EXPECT_GE(ink, dpi > 100 ? 8 : 4) << "the two triangles";
        // Clicking the top half steps up, inside the border as well as on it.
        const toolkit::VScrollBar& bar = form->Arrows;
        EXPECT_EQ(bar.PartAt(1, 3), toolkit::VScrollBar::Part::UpArrow);
        EXPECT_EQ(bar.PartAt(1, a.bottom - a.top - 3), toolkit::VScrollBar::Part::DownArrow);
        toolkit::Unload(*form);
    }
    Backend().SetDpi(96);
    Backend().SetScreenSize(1024, 768);
}

TEST_F(SpinControl, TheHighlightCoversOnlyTheDigitsCell)
{
    auto form = std::make_shared<SpinForm>();
    form->LoadForm();
    form->Show();
    form->Number.SetBackColor(toolkit::SysColor::Highlight);
    form->Number.SetForeColor(toolkit::SysColor::HighlightText);
    toolkit::DoEvents();
    const win32::RECT n = form->Number.PixelRect();
    win32::RECT navy { 1 << 20, 1 << 20, -1, -1 };
    int whiteInField = 0;
    for (int y = n.top + 2; y < n.bottom - 2; ++y)
        for (int x = n.left + 2; x < n.right; ++x) {
            const win32::COLORREF c = At(*form, x, y);
            whiteInField += c == White ? 1 : 0;
            if (c == Navy)
                navy = { std::min<int>(navy.left, x), std::min<int>(navy.top, y),
                    std::max<int>(navy.right, x + 1), std::max<int>(navy.bottom, y + 1) };
        }
    const platform::text::Font font = toolkit::UiFont();
    const int width = platform::text::MeasureText(font, "7");
    const int height = platform::text::GetMetrics(font).lineHeight;
    ASSERT_LT(navy.left, navy.right) << "no highlight";
    EXPECT_EQ(navy.right - navy.left, width);
    EXPECT_EQ(navy.bottom - navy.top, height);
    // The field round the cell stays the window colour (the digit itself is white too).
    EXPECT_GT(whiteInField, (n.right - n.left - 2) * 2);
    EXPECT_EQ(At(*form, n.left + 2, n.top + 2), White);
    toolkit::Unload(*form);
}

// Both windows join their number and arrows into one such control, at every resolution.
TEST_F(SpinControl, BothWindowsUseItAtEveryResolution)
{
    Backend().SetScreenSize(1920, 1080);
    for (const double dpi : { 96.0, 120.0, 144.0, 192.0 }) {
        Backend().SetDpi(dpi);
        auto config = std::make_shared<config::VortelCfgForm>();
        auto panel = std::make_shared<panel::DisplayPropertiesForm>();
        const struct {
            const char* name;
            const toolkit::Label& number;
            const toolkit::VScrollBar& arrows;
        } spins[] = {
            { "configuration dialog", config->SettingLbl(0), config->SettingScrl(0) },
            { "panel", panel->WaitValueLbl, panel->WaitScrl },
        };
        for (const auto& spin : spins) {
            const std::string what = std::string(spin.name) + " at " + std::to_string(int(dpi));
            const win32::RECT n = spin.number.PixelRect(), a = spin.arrows.PixelRect();
            EXPECT_EQ(n.right, a.left) << what;
            EXPECT_EQ(n.top, a.top) << what;
            EXPECT_EQ(n.bottom, a.bottom) << what;
            EXPECT_EQ(
                spin.arrows.PartAt(a.right - a.left - 1, 1), toolkit::VScrollBar::Part::UpArrow)
                << what;
        }
    }
    Backend().SetDpi(96);
    Backend().SetScreenSize(1024, 768);
}

} // namespace

// Persistent images of forms and picture boxes: Refresh presents the damage only, Expose
// and Show repaint from the image, Picture keeps a copy, trace lines, nothing leaks.
#include "platform/gdi.h"
#include "platform/trace.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/picture_box.h"
#include "toolkit/pump.h"

namespace {

using vortel_test::HeadlessTest;

// A form with no frame, so its outer size is also its drawing area: 200 x 100 pixels. Move takes
// twips here, 15 to the pixel, even though the scale mode is pixels.
class PlainForm : public toolkit::Form {
public:
    PlainForm()
        : Form("PlainForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetScaleMode(toolkit::ScaleMode::Pixels);
        Move(0, 0, 200 * 15, 100 * 15);
    }
};

// A 300 x 200 pixel form holding one picture box of 120 x 90 pixels.
class BoxForm : public toolkit::Form {
public:
    BoxForm()
        : Form("BoxForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetScaleMode(toolkit::ScaleMode::Pixels);
        Move(0, 0, 300 * 15, 200 * 15);
        Box.SetScaleMode(toolkit::ScaleMode::Pixels);
        // The box is placed in the form's pixels, so these numbers carry no factor of 15, unlike
        // the form's own Move above.
        Box.Move(10, 20, 120, 90);
    }
    // Built after the Form base and before the constructor's body, so the body can already place
    // it.
    toolkit::PictureBox Box { *this };
};

// Rectangles here are half-open: right and bottom lie one past the last pixel, so a single pixel
// at (5, 7) is { 5, 7, 6, 8 }.
bool SameRect(const win32::RECT& a, const win32::RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class CanvasTest : public HeadlessTest {
protected:
    std::shared_ptr<PlainForm> ShownForm()
    {
        auto form = std::make_shared<PlainForm>();
        form->LoadForm();
        form->Show();
        // Handles what Show left in the queue, so that a test's present counts start from a
        // settled window. The caller unloads the form.
        toolkit::DoEvents();
        return form;
    }
};

TEST_F(CanvasTest, RefreshPresentsOnlyWhatWasDrawnSinceTheLastRefresh)
{
    const auto form = ShownForm();
    const win32::HWND hwnd = form->hwnd();
    // Showing the form has presented already, so the tests compare with a count taken now rather
    // than with zero.
    const int before = Backend().PresentCount(hwnd);
    win32::SetPixel(form->hdc(), 5, 7, win32::RGB(1, 2, 3));
    form->Refresh();
    EXPECT_EQ(Backend().PresentCount(hwnd), before + 1);
    EXPECT_TRUE(SameRect(Backend().LastDamage(hwnd), { 5, 7, 6, 8 }));
    // win32::RGB keeps red in the low byte, while the backend reports red in the high byte, so
    // RGB(1, 2, 3) comes back as 0x010203.
    EXPECT_EQ(Backend().PresentedPixel(hwnd, 5, 7), 0x010203u);
    // The first Refresh used up the damage, so with nothing drawn since then there is nothing to
    // present.
    form->Refresh();
    EXPECT_EQ(Backend().PresentCount(hwnd), before + 1);
    // BLACKNESS needs no source, hence the zero DC. The damage runs to 10 + 30 and 20 + 40, and
    // leaves out the earlier pixel.
    win32::BitBlt(form->hdc(), 10, 20, 30, 40, 0, 0, 0, win32::BLACKNESS);
    form->Refresh();
    EXPECT_TRUE(SameRect(Backend().LastDamage(hwnd), { 10, 20, 40, 60 }));
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, DrawingWhileHiddenIsShownWholeByShow)
{
    auto form = std::make_shared<PlainForm>();
    form->LoadForm();
    // The last pixel of the 200 x 100 area, drawn before the window is visible.
    win32::SetPixel(form->hdc(), 199, 99, win32::RGB(0xFF, 0, 0));
    form->Refresh();
    EXPECT_EQ(Backend().PresentCount(form->hwnd()), 0);
    form->Show();
    EXPECT_GE(Backend().PresentCount(form->hwnd()), 1);
    // Show presents the full area, not just the one pixel that was drawn.
    EXPECT_TRUE(SameRect(Backend().LastDamage(form->hwnd()), { 0, 0, 200, 100 }));
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 199, 99), 0xFF0000u);
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, ExposeRepaintsThatPartFromTheImage)
{
    const auto form = ShownForm();
    const win32::HWND hwnd = form->hwnd();
    const int before = Backend().PresentCount(hwnd);
    // Stands in for the window system asking for a repaint. Position and size become the damage: 3
    // + 50 = 53 and 4 + 60 = 64.
    platform::Event expose;
    expose.type = platform::EventType::Expose;
    expose.hwnd = hwnd;
    expose.x = 3;
    expose.y = 4;
    expose.width = 50;
    expose.height = 60;
    Backend().PushEvent(expose);
    toolkit::DoEvents();
    // One more present although nothing was drawn: an expose does not depend on recorded damage.
    EXPECT_EQ(Backend().PresentCount(hwnd), before + 1);
    EXPECT_TRUE(SameRect(Backend().LastDamage(hwnd), { 3, 4, 53, 64 }));
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, PictureKeepsACopyOfTheImageThatClsRestores)
{
    const auto form = ShownForm();
    const win32::HDC hdc = form->hdc();
    win32::SetPixel(hdc, 1, 1, win32::RGB(10, 20, 30));
    form->SetPicture(form->Image());
    ASSERT_NE(form->Picture(), 0u);
    // Image names the live bitmap, so Picture must be a different one, or the drawing below would
    // alter what Cls restores.
    EXPECT_NE(form->Picture(), form->Image());
    win32::SetPixel(hdc, 1, 1, win32::RGB(99, 99, 99));
    // This pixel was black when the copy was taken, so Cls must bring back black here and the
    // saved colour at (1, 1).
    win32::SetPixel(hdc, 2, 2, win32::RGB(99, 99, 99));
    form->Cls();
    EXPECT_EQ(win32::GetPixel(hdc, 1, 1), win32::RGB(10, 20, 30));
    EXPECT_EQ(win32::GetPixel(hdc, 2, 2), win32::RGB(0, 0, 0));
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, AFormThatKeepsNoPictureCopyMakesNoneAndClearsToBlack)
{
    const auto form = ShownForm();
    form->SetKeepsPictureCopy(false);
    const win32::HDC hdc = form->hdc();
    win32::SetPixel(hdc, 1, 1, win32::RGB(10, 20, 30));
    // Counted once the form has its own bitmap, so any rise would come from SetPicture.
    const int before = platform::gdi::LiveBitmaps();
    form->SetPicture(form->Image());
    EXPECT_EQ(form->Picture(), 0u);
    EXPECT_EQ(platform::gdi::LiveBitmaps(), before) << "no copy was made";
    // The image itself is as it was; only a clear has nothing to restore.
    EXPECT_EQ(win32::GetPixel(hdc, 1, 1), win32::RGB(10, 20, 30));
    form->Cls();
    EXPECT_EQ(win32::GetPixel(hdc, 1, 1), win32::RGB(0, 0, 0));
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, GrowingKeepsThePixelsAndFillsTheNewPartFromTheBackground)
{
    const auto form = ShownForm();
    win32::SetPixel(form->hdc(), 5, 5, win32::RGB(1, 1, 1));
    // The last column of the old width, where a copy one pixel short would lose it.
    win32::SetPixel(form->hdc(), 199, 0, win32::RGB(2, 2, 2));
    form->Move(0, 0, 250 * 15, 120 * 15);
    EXPECT_EQ(form->ScaleWidth(), 250);
    EXPECT_EQ(win32::GetPixel(form->hdc(), 5, 5), win32::RGB(1, 1, 1));
    EXPECT_EQ(win32::GetPixel(form->hdc(), 199, 0), win32::RGB(2, 2, 2));
    // The new bottom right corner lies outside the old area in both directions, so its colour can
    // come only from the fill.
    EXPECT_EQ(win32::GetPixel(form->hdc(), 249, 119), win32::RGB(0, 0, 0));
    // Resizing presents the whole new area by itself; the test never calls Refresh.
    EXPECT_TRUE(SameRect(Backend().LastDamage(form->hwnd()), { 0, 0, 250, 120 }));
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, RefreshSetPictureAndDoEventsWriteOneTraceLineEachWhenOutermost)
{
    const auto form = ShownForm();
    // Capture starts after ShownForm, whose own DoEvents would otherwise add a line.
    CaptureTrace();
    form->Refresh();
    form->SetPicture(form->Image());
    toolkit::DoEvents();
    EXPECT_EQ(m_trace, std::vector<std::string>({ "Refresh", "SetPicture", "DoEvents" }));
    m_trace.clear();
    {
        // While this scope is open the three calls count as nested and write nothing, and the
        // scope adds no line of its own when it closes.
        platform::trace::Scope outer;
        form->Refresh();
        form->SetPicture(form->Image());
        toolkit::DoEvents();
    }
    EXPECT_TRUE(m_trace.empty());
    toolkit::Unload(*form);
}

TEST_F(CanvasTest, APictureBoxIsAChildCanvasOfItsOwnSize)
{
    auto form = std::make_shared<BoxForm>();
    form->LoadForm();
    form->Show();
    toolkit::PictureBox& box = form->Box;
    ASSERT_NE(box.hwnd(), 0u);
    EXPECT_EQ(Backend().Parent(box.hwnd()), form->hwnd());
    EXPECT_EQ(box.ScaleWidth(), 120);
    EXPECT_EQ(box.ScaleHeight(), 90);
    EXPECT_FLOAT_EQ(box.Width(), 120 * 15);
    EXPECT_FLOAT_EQ(box.Height(), 90 * 15);
    // Left is in the form's pixels, while Width and Height above are in twips.
    EXPECT_FLOAT_EQ(box.Left(), 10);
    win32::SetPixel(box.hdc(), 119, 89, win32::RGB(0, 0xFF, 0));
    box.Refresh();
    EXPECT_TRUE(SameRect(Backend().LastDamage(box.hwnd()), { 119, 89, 120, 90 }));
    EXPECT_EQ(Backend().PresentedPixel(box.hwnd(), 119, 89), 0x00FF00u);
    // Kept because unloading sets the box's own handle to zero, and the backend still has to be
    // asked about the old window.
    const win32::HWND boxWindow = box.hwnd();
    toolkit::Unload(*form);
    EXPECT_FALSE(Backend().IsWindow(boxWindow));
    EXPECT_EQ(box.hwnd(), 0u);
    EXPECT_EQ(box.hdc(), 0u);
}

TEST_F(CanvasTest, UnloadReleasesEveryDcAndBitmapTheFormMade)
{
    // Compared with the counts at the start, so objects that exist outside this form do not
    // matter.
    const int dcs = platform::gdi::LiveDCs();
    const int bitmaps = platform::gdi::LiveBitmaps();
    {
        auto form = std::make_shared<BoxForm>();
        form->LoadForm();
        form->Show();
        // Picture copies for both canvases, then a resize, so the release is tested with more than
        // the first bitmaps in play.
        form->SetPicture(form->Image());
        form->Box.SetPicture(form->Box.Image());
        form->Move(0, 0, 400 * 15, 300 * 15);
        // Shows that the form did create DCs; without it the equal counts at the end could hold
        // trivially.
        EXPECT_GT(platform::gdi::LiveDCs(), dcs);
        toolkit::Unload(*form);
    }
    EXPECT_EQ(platform::gdi::LiveDCs(), dcs);
    EXPECT_EQ(platform::gdi::LiveBitmaps(), bitmaps);
}

} // namespace

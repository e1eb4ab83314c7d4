// The check box, the frame (group box) and the monitor picture on the headless backend, on
// a small form laid out like a settings page: how each input toggles a check box (or does
// not), their layouts by size, what they paint, and how the frame hands on its access key.
#include "support/headless_fixture.h"
#include "toolkit/check_box.h"
#include "toolkit/command_button.h"
#include "toolkit/form.h"
#include "toolkit/frame.h"
#include "toolkit/monitor_picture.h"
#include "toolkit/painter.h"
#include "toolkit/pump.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using toolkit::CheckBox;
using vortel_test::HeadlessTest;

std::string RectText(const win32::RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right)
        + "," + std::to_string(r.bottom);
}

constexpr win32::COLORREF White = 0x00FFFFFF, Black = 0, Grey = 0x00808080, Face = 0x00C0C0C0;

// A group "Options" with two check boxes, an OK button (the default), a monitor picture.
class PageForm : public toolkit::Form {
public:
    PageForm()
        : Form("PageForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        Move(0, 0, 400 * 15, 300 * 15);
        Group.Move(10 * 15, 10 * 15, 200 * 15, 80 * 15); // 10,10 200x80
        Group.SetCaption("&Options");
        First.Move(20 * 15, 30 * 15, 150 * 15, 17 * 15); // 20,30 150x17
        First.SetCaption("&First");
        Second.Move(20 * 15, 55 * 15, 150 * 15, 17 * 15); // 20,55
        Second.SetCaption("Se&cond");
        Ok.Move(300 * 15, 260 * 15, 75 * 15, 23 * 15);
        Ok.SetCaption("OK");
        Ok.SetDefault(true);
        Monitor.Move(220 * 15, 10 * 15, 184 * 15, 170 * 15); // 220,10
        for (CheckBox* box : { &First, &Second })
            box->Events().Click = [this, box](std::int16_t) {
                log.push_back(box->Caption() + " " + std::to_string(box->Value()));
            };
        Ok.Events().Click = [this](std::int16_t) { log.push_back("OK"); };
    }
    std::vector<std::string> log;
    toolkit::Frame Group { *this };
    CheckBox First { *this };
    CheckBox Second { *this };
    toolkit::CommandButton Ok { *this };
    toolkit::MonitorPicture Monitor { *this };
};

class GroupControlsTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        form = std::make_shared<PageForm>();
        form->LoadForm();
        form->Show();
        toolkit::DoEvents();
        form->log.clear();
    }
    void TearDown() override
    {
        if (form->IsLoaded())
            toolkit::Unload(*form);
        form.reset();
        HeadlessTest::TearDown();
    }
    void Push(platform::EventType type, int x = 0, int y = 0, int button = 0, unsigned key = 0,
        unsigned shift = 0)
    {
        platform::Event e;
        e.type = type;
        e.hwnd = form->hwnd();
        e.x = x;
        e.y = y;
        e.button = button;
        e.key = key;
        e.shift = shift;
        Backend().PushEvent(e);
    }
    void Key(unsigned vk, unsigned shift = 0)
    {
        Push(platform::EventType::KeyDown, 0, 0, 0, vk, shift);
        Push(platform::EventType::KeyUp, 0, 0, 0, vk, shift);
    }
    win32::COLORREF At(int x, int y) { return Backend().PresentedPixel(form->hwnd(), x, y); }
    // How many pixels of a rectangle are `color`.
    int Count(const win32::RECT& r, win32::COLORREF color)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += At(x, y) == color ? 1 : 0;
        return n;
    }

    std::shared_ptr<PageForm> form;
};

TEST_F(GroupControlsTest, EachWayOfTogglingACheckBoxAndTheWaysThatDoNot)
{
    using platform::EventType;
    struct Case {
        const char* what;
        std::function<void()> input;
        std::vector<std::string> log; // Click with the new value, or the button's Click
        std::int16_t value;
    };
    const std::vector<Case> cases = {
        { "a click on it",
            [&] {
                Push(EventType::MouseDown, 30, 38, 1);
                Push(EventType::MouseUp, 30, 38, 1);
            },
            { "&First 1" }, 1 },
        { "a click on its caption",
            [&] {
                Push(EventType::MouseDown, 120, 38, 1);
                Push(EventType::MouseUp, 120, 38, 1);
            },
            { "&First 1" }, 1 },
        { "pressed on it, released off it",
            [&] {
                Push(EventType::MouseDown, 30, 38, 1);
                Push(EventType::MouseMove, 30, 120, 1);
                Push(EventType::MouseUp, 30, 120, 1);
            },
            {}, 0 },
        { "the right button",
            [&] {
                Push(EventType::MouseDown, 30, 38, 3);
                Push(EventType::MouseUp, 30, 38, 3);
            },
            {}, 0 },
        { "Space with the focus", [&] { Key(win32::VK_SPACE); }, { "&First 1" }, 1 },
        { "Alt and its access key", [&] { Key('F', 4); }, { "&First 1" }, 1 },
        { "its access key without Alt", [&] { Key('F'); }, {}, 0 },
        { "Enter: the default button", [&] { Key(win32::VK_RETURN); }, { "OK" }, 0 },
    };
    for (const Case& c : cases) {
        form->First.SetValue(CheckBox::Unchecked);
        form->First.SetFocus();
        toolkit::DoEvents();
        form->log.clear();
        c.input();
        toolkit::DoEvents();
        EXPECT_EQ(form->log, c.log) << c.what;
        EXPECT_EQ(form->First.Value(), c.value) << c.what;
    }
    // Twice is back; a value from code raises Click only when it changes.
    form->log.clear();
    Key(win32::VK_SPACE);
    Key(win32::VK_SPACE);
    toolkit::DoEvents();
    EXPECT_EQ(form->log, (std::vector<std::string> { "&First 1", "&First 0" }));
    form->log.clear();
    form->First.SetValue(CheckBox::Unchecked);
    form->First.SetValue(7); // any other value checks it
    EXPECT_EQ(form->First.Value(), CheckBox::Checked);
    EXPECT_EQ(form->log, (std::vector<std::string> { "&First 1" }));
    // Disabled: no input reaches it and Tab passes it by.
    form->Second.SetEnabled(false);
    form->log.clear();
    Push(EventType::MouseDown, 30, 63, 1);
    Push(EventType::MouseUp, 30, 63, 1);
    Key('C', 4);
    toolkit::DoEvents();
    EXPECT_TRUE(form->log.empty());
    EXPECT_EQ(form->Second.Value(), CheckBox::Unchecked);
}

TEST_F(GroupControlsTest, ACheckBoxsBoxAndCaptionByItsSize)
{
    struct Case {
        int width, height;
        const char* box;
        const char* caption;
    };
    // At 96 DPI: a 13-pixel box, centred vertically, the caption 4 pixels right of it.
    const Case cases[] = {
        { 150, 17, "0,2,13,15", "17,0,150,17" },
        { 150, 13, "0,0,13,13", "17,0,150,13" },
        { 150, 24, "0,5,13,18", "17,0,150,24" },
        { 150, 8, "0,0,8,8", "12,0,150,8" }, // lower than the box: a smaller box
        { 10, 17, "0,2,10,15", "10,0,10,17" }, // narrower: no room for a caption
        { 0, 0, "0,0,0,0", "0,0,0,0" },
    };
    for (const Case& c : cases) {
        const CheckBox::Layout layout = CheckBox::LayoutFor(c.width, c.height);
        EXPECT_EQ(RectText(layout.box), c.box) << c.width << "x" << c.height;
        EXPECT_EQ(RectText(layout.caption), c.caption) << c.width << "x" << c.height;
    }
    EXPECT_EQ(CheckBox::BoxSize(), 13);
}

TEST_F(GroupControlsTest, ACheckBoxPaintsItsTickWhenCheckedGreyedWhenDisabled)
{
    // The box of First: 20,32 13 x 13; its face inside the two-pixel rim.
    const win32::RECT face { 22, 34, 31, 43 };
    EXPECT_EQ(Count(face, White), 81) << "unchecked: a white face, no tick";
    form->First.SetValue(CheckBox::Checked);
    toolkit::DoEvents();
    const int tick = Count(face, Black);
    EXPECT_GE(tick, 12);
    EXPECT_EQ(tick + Count(face, White), 81) << "the tick in window text on the window colour";
    // The rim is sunken: shadow at its top left, highlight at its bottom right.
    EXPECT_EQ(At(20, 32), Grey);
    EXPECT_EQ(At(32, 44), White);
    const win32::RECT caption { 37, 30, 170, 47 };
    EXPECT_EQ(Count(caption, White), 0) << "enabled: the caption in button text";
    form->First.SetEnabled(false);
    toolkit::DoEvents();
    EXPECT_GT(Count(caption, White), 5) << "disabled: the caption embossed";
    EXPECT_EQ(Count(face, Grey), tick) << "disabled: the tick in grey text";
    EXPECT_EQ(Count(face, Face), 81 - tick) << "on the button face";
    // The focus mark goes round the caption of the check box that has it.
    form->First.SetEnabled(true);
    form->First.SetFocus();
    toolkit::DoEvents();
    const win32::RECT secondCaption { 36, 55, 170, 72 };
    const int unfocused = Count(secondCaption, Black);
    form->Second.SetFocus();
    toolkit::DoEvents();
    EXPECT_GT(Count(secondCaption, Black), unfocused + 20) << "a dotted outline round it";
    form->First.SetFocus();
    toolkit::DoEvents();
    EXPECT_EQ(Count(secondCaption, Black), unfocused) << "gone with the focus";
}

TEST_F(GroupControlsTest, AFrameIsAnEtchedOutlineItsCaptionInTheTopEdgeAndPassesTheFocusOn)
{
    struct Case {
        int width, height, lineHeight;
        const char* outline;
    };
    const Case cases[] = {
        { 200, 80, 13, "0,6,200,80" },
        { 200, 80, 20, "0,10,200,80" },
        { 200, 4, 13, "0,2,200,4" }, // lower than its caption: the outline stays inside
        { 50, 0, 13, "0,0,50,0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectText(toolkit::Frame::OutlineFor(c.width, c.height, c.lineHeight)), c.outline)
            << c.width << "x" << c.height << " " << c.lineHeight;
    EXPECT_EQ(toolkit::Frame::CaptionIndent(), 8);

    // Etched: shadow, then highlight one pixel in, on the left and at the bottom.
    EXPECT_EQ(At(10, 70), Grey);
    EXPECT_EQ(At(11, 70), White);
    EXPECT_EQ(At(208, 70), Grey);
    EXPECT_EQ(At(209, 70), White);
    // The caption interrupts the top edge; the edge runs on after it.
    const int lineHeight = toolkit::Painter(form->hdc(), { 0, 0, 1, 1 }).LineHeight();
    const int top = 10 + lineHeight / 2;
    EXPECT_EQ(At(12, top), Grey);
    EXPECT_EQ(At(17, top), Face);
    EXPECT_EQ(At(200, top), Grey);
    const win32::RECT caption { 18, 10, 70, 10 + lineHeight };
    EXPECT_GT((caption.right - caption.left) * lineHeight - Count(caption, Face), 20)
        << "its caption";

    // It takes no focus; Alt+O gives it to the first control of the group.
    EXPECT_FALSE(form->Group.SetFocus());
    form->Ok.SetFocus();
    Key('O', 4);
    toolkit::DoEvents();
    EXPECT_EQ(form->ActiveControl(), &form->First);
    EXPECT_EQ(form->First.Value(), CheckBox::Unchecked) << "the focus only";
}

TEST_F(GroupControlsTest, TheMonitorsScreenByItsSizeIsBlackAndTakesNoFocus)
{
    struct Case {
        int width, height;
        const char* screen;
    };
    // The classic picture's proportions: a 152 x 112 screen at 16,17 of 184 x 170.
    const Case cases[] = {
        { 184, 170, "16,17,168,129" },
        { 368, 340, "32,34,336,258" }, // twice the size (144 DPI and more)
        { 276, 255, "24,26,252,194" }, // one and a half
        { 92, 85, "8,9,84,65" },
        { 0, 0, "0,0,0,0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectText(toolkit::MonitorPicture::ScreenRectFor(c.width, c.height)), c.screen)
            << c.width << "x" << c.height;
    // On the form: its screen in client pixels and in twips, for a picture box put on it.
    EXPECT_EQ(RectText(form->Monitor.ScreenPixels()), "236,27,388,139");
    const toolkit::MonitorPicture::Area area = form->Monitor.ScreenArea();
    EXPECT_FLOAT_EQ(area.left, 236 * 15);
    EXPECT_FLOAT_EQ(area.top, 27 * 15);
    EXPECT_FLOAT_EQ(area.width, 152 * 15);
    EXPECT_FLOAT_EQ(area.height, 112 * 15);
    EXPECT_EQ(Count({ 236, 27, 388, 139 }, Black), 152 * 112) << "the screen is black";
    EXPECT_EQ(At(234, 25), Grey) << "in a sunken rim";
    EXPECT_EQ(At(221, 11), White) << "the case stands out";
    EXPECT_FALSE(form->Monitor.SetFocus());
    EXPECT_FALSE(form->Monitor.TabStop());
}

} // namespace

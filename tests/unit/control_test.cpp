// Controls on the headless backend, on a sample form laid out like a settings dialog: key
// routing from any window to the focus, focus and tab order, access keys, default and
// cancel buttons, hit-testing and capture, control arrays, and the paint pass.
#include "platform/gdi.h"
#include "support/headless_fixture.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/picture_box.h"
#include "toolkit/pump.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using toolkit::Control;
using vortel_test::HeadlessTest;

constexpr std::int16_t kShift = toolkit::ShiftMask;
constexpr std::int16_t kCtrl = toolkit::CtrlMask;
constexpr std::int16_t kAlt = toolkit::AltMask;

// Fills a rectangle of `dc` with `color` (a 1 x 1 bitmap stretched over it).
void Fill(win32::HDC dc, const win32::RECT& r, win32::COLORREF color)
{
    const win32::HDC one = win32::CreateCompatibleDC(0);
    const win32::HBITMAP pixel = win32::CreateCompatibleBitmap(0, 1, 1);
    const win32::HGDIOBJ old = win32::SelectObject(one, pixel);
    win32::SetPixel(one, 0, 0, color);
    win32::StretchBlt(
        dc, r.left, r.top, r.right - r.left, r.bottom - r.top, one, 0, 0, 1, 1, win32::SRCCOPY);
    win32::SelectObject(one, old);
    win32::DeleteObject(pixel);
    win32::DeleteDC(one);
}

std::string RectText(const win32::RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right)
        + "," + std::to_string(r.bottom);
}

// A control that writes what reaches it into its form's log and paints a plain colour.
class TestControl : public Control {
public:
    enum class Kind { Label, Button, Bar };
    TestControl(toolkit::Form& owner, std::vector<std::string>& log,
        std::vector<std::string>& paints, std::string name, Kind kind, win32::COLORREF color)
        : Control(owner)
        , m_log(log)
        , m_paints(paints)
        , m_name(std::move(name))
        , m_kind(kind)
        , m_color(color)
    {
        SetFocusable(kind != Kind::Label);
        Events().Click = [this](std::int16_t i) { Log("Click", i); };
        Events().GotFocus = [this](std::int16_t i) { Log("GotFocus", i); };
        Events().LostFocus = [this](std::int16_t i) { Log("LostFocus", i); };
        Events().KeyDown = [this](std::int16_t i, std::int16_t& code, std::int16_t shift) {
            Log("KeyDown " + std::to_string(code) + " " + std::to_string(shift), i);
            if (replaceKey)
                code = *replaceKey;
        };
        Events().KeyPress = [this](std::int16_t i, std::int16_t& ascii) {
            Log("KeyPress " + std::to_string(ascii), i);
            if (replaceKey)
                ascii = *replaceKey;
        };
        Events().KeyUp = [this](std::int16_t i, std::int16_t& code, std::int16_t) {
            Log("KeyUp " + std::to_string(code), i);
        };
        Events().MouseDown = [this](std::int16_t i, std::int16_t b, std::int16_t, float x,
                                 float y) { LogMouse("MouseDown", i, b, x, y); };
        Events().MouseMove = [this](std::int16_t i, std::int16_t b, std::int16_t, float x,
                                 float y) { LogMouse("MouseMove", i, b, x, y); };
        Events().MouseUp = [this](std::int16_t i, std::int16_t b, std::int16_t, float x, float y) {
            LogMouse("MouseUp", i, b, x, y);
        };
    }

    void Paint(toolkit::PaintContext& pc) override
    {
        m_paints.push_back(m_name + " " + RectText(pc.bounds) + " " + RectText(pc.clip));
        Fill(pc.hdc, pc.clip, HasFocus() ? 0x00FFFFFF : m_color);
    }
    bool PressesOnEnter() const override { return m_kind == Kind::Button; }

    std::optional<std::int16_t> replaceKey;

protected:
    void OnKeyDown(std::int16_t& code, std::int16_t) override
    {
        m_log.push_back(m_name + " own KeyDown " + std::to_string(code));
    }

private:
    void Log(const std::string& what, std::int16_t index)
    {
        m_log.push_back(m_name + "(" + std::to_string(index) + ") " + what);
    }
    void LogMouse(const char* what, std::int16_t index, std::int16_t button, float x, float y)
    {
        Log(std::string(what) + " " + std::to_string(button) + " " + std::to_string(int(x)) + " "
                + std::to_string(int(y)),
            index);
    }

    std::vector<std::string>& m_log;
    std::vector<std::string>& m_paints;
    std::string m_name;
    Kind m_kind;
    win32::COLORREF m_color;
};

// The sample form: a settings row (title label, value label, bar), three buttons, a
// picture box, made in an order other than the tab order, as a dialog's designer would.
class SampleForm : public toolkit::Form {
public:
    using Kind = TestControl::Kind;
    SampleForm()
        : Form("SampleForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        Move(0, 0, 300 * 15, 200 * 15);
        // Twips, converted once to pixels of the client area.
        Preview.Move(60, 60, 1500, 900); // 4,4 100x60
        Ok.Move(3000, 60, 900, 300); // 200,4 60x20
        Cancel.Move(3000, 540, 900, 300); // 200,36
        Test.Move(3000, 1020, 900, 300); // 200,68
        Title.Move(120, 1500, 900, 300); // 8,100 60x20
        Value.Move(1050, 1500, 300, 300); // 70,100 20x20
        Bar.Move(1350, 1500, 300, 300); // 90,100 20x20
        Ok.SetCaption("OK");
        Cancel.SetCaption("Cancel");
        Test.SetCaption("&Test");
        Title.SetCaption("&Draw Speed:");
        Title.SetTabIndex(0);
        Bar.SetTabIndex(1);
        Ok.SetTabIndex(2);
        Cancel.SetTabIndex(3);
        Test.SetTabIndex(4);
        Value.SetTabIndex(6);
        Preview.SetTabIndex(7);
        Preview.SetTabStop(false);
        SetDefaultControl(&Ok);
        SetCancelControl(&Cancel);
        Preview.Events().GotFocus = [this](std::int16_t) { log.push_back("Preview GotFocus"); };
        Preview.Events().MouseDown
            = [this](std::int16_t, std::int16_t b, std::int16_t, float x, float y) {
                  log.push_back("Preview MouseDown " + std::to_string(b) + " "
                      + std::to_string(int(x)) + " " + std::to_string(int(y)));
              };
    }

    std::vector<std::string> log; // events
    std::vector<std::string> paints; // Paint calls: name, bounds, clip
    toolkit::PictureBox Preview { *this };
    TestControl Ok { *this, log, paints, "OK", Kind::Button, 0x000000FF };
    TestControl Cancel { *this, log, paints, "Cancel", Kind::Button, 0x0000FF00 };
    TestControl Test { *this, log, paints, "Test", Kind::Button, 0x00FF0000 };
    TestControl Title { *this, log, paints, "Title", Kind::Label, 0x00808080 };
    TestControl Value { *this, log, paints, "Value", Kind::Label, 0x00404040 };
    TestControl Bar { *this, log, paints, "Bar", Kind::Bar, 0x00FFFF00 };

protected:
    void KeyDown(std::int16_t& code, std::int16_t) override
    {
        log.push_back("Form KeyDown " + std::to_string(code));
    }
    void KeyPress(std::int16_t& ascii) override
    {
        log.push_back("Form KeyPress " + std::to_string(ascii));
    }
    void MouseDown(std::int16_t button, std::int16_t, float x, float y) override
    {
        log.push_back("Form MouseDown " + std::to_string(button) + " " + std::to_string(int(x))
            + " " + std::to_string(int(y)));
    }
};

class ControlTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        form = std::make_shared<SampleForm>();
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

    // A key as the X11 backend reports it: KeyDown, then KeyChar when it types one.
    void Key(win32::HWND hwnd, unsigned vk, std::int16_t shift, char ch = 0)
    {
        platform::Event e;
        e.type = platform::EventType::KeyDown;
        e.hwnd = hwnd;
        e.key = vk;
        e.shift = unsigned(shift);
        Backend().PushEvent(e);
        if (ch) {
            e.type = platform::EventType::KeyChar;
            e.ch = ch;
            Backend().PushEvent(e);
        }
        e.type = platform::EventType::KeyUp;
        e.ch = 0;
        Backend().PushEvent(e);
    }
    void Mouse(platform::EventType type, win32::HWND hwnd, int x, int y, int button = 0)
    {
        platform::Event e;
        e.type = type;
        e.hwnd = hwnd;
        e.x = x;
        e.y = y;
        e.button = button;
        Backend().PushEvent(e);
    }
    // The log without the key-up lines.
    std::vector<std::string> LogWithoutKeyUps() const
    {
        std::vector<std::string> out;
        for (const auto& line : form->log)
            if (line.find("KeyUp") == std::string::npos)
                out.push_back(line);
        return out;
    }

    std::shared_ptr<SampleForm> form;
};

using Lines = std::vector<std::string>;

TEST_F(ControlTest, TwipsBecomePixelsOnceAndTheAccessKeyComesFromTheCaption)
{
    EXPECT_EQ(RectText(form->Ok.PixelRect()), "200,4,260,24");
    EXPECT_EQ(RectText(form->Preview.PixelRect()), "4,4,104,64");
    EXPECT_FLOAT_EQ(form->Ok.Left(), 3000);
    EXPECT_FLOAT_EQ(form->Ok.ControlHeight(), 300);
    EXPECT_EQ(form->Title.AccessKey(), 'D');
    struct Case {
        const char* caption;
        char key;
    };
    const Case cases[] = { { "&Draw Speed:", 'D' }, { "&test", 'T' }, { "Save &1", '1' },
        { "Fish && Chips", 0 }, { "&&&x", 'X' }, { "end&", 0 }, { "&-", 0 }, { "", 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(Control::AccessKeyOf(c.caption), c.key) << c.caption;
}

TEST_F(ControlTest, TheFirstTabStopThatCanTakeTheFocusHasItWhenTheFormIsShown)
{
    // The title label is first in tab order but takes no focus: the bar has it.
    EXPECT_EQ(form->ActiveControl(), &form->Bar);
    auto other = std::make_shared<SampleForm>();
    other->Bar.SetEnabled(false);
    other->LoadForm();
    EXPECT_EQ(other->ActiveControl(), nullptr); // not before it is shown
    other->Show();
    EXPECT_EQ(other->ActiveControl(), &other->Ok);
    EXPECT_EQ(other->log, Lines({ "OK(0) GotFocus" }));
    toolkit::Unload(*other);
}

TEST_F(ControlTest, TabAndShiftTabFollowTheTabOrderAndSkipWhatCannotTakeTheFocus)
{
    form->Cancel.SetVisible(false);
    struct Case {
        Control* from;
        std::int16_t shift;
        Control* to;
    };
    const Case cases[] = {
        { &form->Bar, 0, &form->Ok }, { &form->Ok, 0, &form->Test }, // Cancel is hidden
        { &form->Test, 0, &form->Bar }, // round past labels and the picture box (no tab stop)
        { &form->Bar, kShift, &form->Test }, { &form->Ok, kShift, &form->Bar },
        { &form->Preview, 0, &form->Bar }, // from a control that is no tab stop itself
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.from->SetFocus());
        form->log.clear();
        Key(form->hwnd(), win32::VK_TAB, c.shift, '\t');
        toolkit::DoEvents();
        EXPECT_EQ(form->ActiveControl(), c.to);
        // Tab is the form's: the controls see no KeyDown or KeyPress of it.
        const Lines seen = LogWithoutKeyUps();
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen.back().find(") GotFocus"), std::string::npos);
        for (const auto& line : seen)
            EXPECT_EQ(line.find("Key"), std::string::npos) << line;
    }
}

TEST_F(ControlTest, AccessKeysActivateTheirControlOnlyWithAlt)
{
    struct Case {
        unsigned vk;
        std::int16_t shift;
        char ch;
        Control* focus;
        Lines log;
    };
    const Case cases[] = {
        // A label's key moves the focus to the next control in tab order.
        { 'D', kAlt, 'd', &form->Bar, { "OK(0) LostFocus", "Bar(0) GotFocus" } },
        // A button's key focuses and presses it.
        { 'T', kAlt, 't', &form->Test, { "OK(0) LostFocus", "Test(0) GotFocus", "Test(0) Click" } },
        { 'T', kAlt | kShift, 'T', &form->Test,
            { "OK(0) LostFocus", "Test(0) GotFocus", "Test(0) Click" } },
        // No control has the key: the focus and the form see it.
        { 'X', kAlt, 'x', &form->Ok,
            { "OK(0) KeyDown 88 4", "OK own KeyDown 88", "Form KeyDown 88", "OK(0) KeyPress 120",
                "Form KeyPress 120" } },
        // Without Alt, or with Ctrl+Alt, a letter is typing.
        { 'T', 0, 't', &form->Ok,
            { "OK(0) KeyDown 84 0", "OK own KeyDown 84", "Form KeyDown 84", "OK(0) KeyPress 116",
                "Form KeyPress 116" } },
        { 'T', kCtrl | kAlt, 0, &form->Ok,
            { "OK(0) KeyDown 84 6", "OK own KeyDown 84", "Form KeyDown 84" } },
    };
    for (const Case& c : cases) {
        form->Ok.SetFocus();
        form->log.clear();
        Key(form->hwnd(), c.vk, c.shift, c.ch);
        toolkit::DoEvents();
        EXPECT_EQ(form->ActiveControl(), c.focus) << c.vk << " " << c.shift;
        EXPECT_EQ(LogWithoutKeyUps(), c.log) << c.vk << " " << c.shift;
    }
}

TEST_F(ControlTest, EnterPressesTheDefaultButtonAndEscTheCancelButton)
{
    struct Case {
        Control* focus;
        unsigned vk;
        char ch;
        bool okDisabled;
        Lines log;
    };
    const Case cases[] = {
        { &form->Bar, win32::VK_RETURN, '\r', false, { "OK(0) Click" } },
        // A focused button takes Enter itself.
        { &form->Test, win32::VK_RETURN, '\r', false, { "Test(0) Click" } },
        { &form->Bar, win32::VK_ESCAPE, 27, false, { "Cancel(0) Click" } },
        { &form->Test, win32::VK_ESCAPE, 27, false, { "Cancel(0) Click" } },
        // A disabled default button is not pressed: the key goes on to the focus.
        { &form->Bar, win32::VK_RETURN, '\r', true,
            { "Bar(0) KeyDown 13 0", "Bar own KeyDown 13", "Form KeyDown 13", "Bar(0) KeyPress 13",
                "Form KeyPress 13" } },
    };
    for (const Case& c : cases) {
        form->Ok.SetEnabled(!c.okDisabled);
        c.focus->SetFocus();
        form->log.clear();
        Key(form->hwnd(), c.vk, 0, c.ch);
        toolkit::DoEvents();
        EXPECT_EQ(LogWithoutKeyUps(), c.log) << c.vk;
    }
}

TEST_F(ControlTest, KeysGoToTheFocusThenTheFormWithTheCodeByReference)
{
    struct Case {
        std::optional<std::int16_t> replace;
        Lines log;
    };
    const Case cases[] = {
        { {},
            { "Bar(0) KeyDown 53 0", "Bar own KeyDown 53", "Form KeyDown 53", "Bar(0) KeyPress 53",
                "Form KeyPress 53", "Bar(0) KeyUp 53" } },
        // The handler changes the code: the control's own use and the form see the new one.
        { 54,
            { "Bar(0) KeyDown 53 0", "Bar own KeyDown 54", "Form KeyDown 54", "Bar(0) KeyPress 53",
                "Form KeyPress 54", "Bar(0) KeyUp 53" } },
        // Set to 0 it is used up.
        { 0, { "Bar(0) KeyDown 53 0", "Bar(0) KeyPress 53", "Bar(0) KeyUp 53" } },
    };
    for (const Case& c : cases) {
        form->Bar.replaceKey = c.replace;
        form->log.clear();
        Key(form->hwnd(), '5', 0, '5');
        toolkit::DoEvents();
        EXPECT_EQ(form->log, c.log);
    }
}

TEST_F(ControlTest, KeysArrivingAtAChildWindowGoToTheFormAndItsFocus)
{
    const win32::HWND child = form->Preview.hwnd();
    ASSERT_NE(child, 0u);
    // The pointer is over the picture box: the backend reports the keys at its window.
    Key(child, '7', 0, '7');
    Key(child, win32::VK_TAB, 0, '\t');
    Key(child, win32::VK_RETURN, 0, '\r');
    Key(child, 'D', kAlt, 'd');
    Key(child, win32::VK_ESCAPE, 0, 27);
    toolkit::DoEvents();
    EXPECT_EQ(LogWithoutKeyUps(),
        Lines({ "Bar(0) KeyDown 55 0", "Bar own KeyDown 55", "Form KeyDown 55",
            "Bar(0) KeyPress 55", "Form KeyPress 55", "Bar(0) LostFocus", "OK(0) GotFocus",
            "OK(0) Click", "OK(0) LostFocus", "Bar(0) GotFocus", "Cancel(0) Click" }));
    // A focused picture box passes its keys on to the form.
    form->Preview.SetFocus();
    form->log.clear();
    Key(child, 'Q', 0, 'q');
    toolkit::DoEvents();
    EXPECT_EQ(LogWithoutKeyUps(), Lines({ "Form KeyDown 81", "Form KeyPress 113" }));
}

TEST_F(ControlTest, APressGoesToTheTopmostLiveControlUnderThePointer)
{
    // Value under Bar (Bar was made after it, so it is on top).
    form->Value.Move(1350, 1500, 300, 300);
    struct Case {
        int x, y;
        std::function<void()> setup;
        std::string first;
    };
    const Case cases[] = {
        { 210, 10, {}, "OK(0) MouseDown 1 150 90" }, // twips relative to the control
        { 95, 105, {}, "Bar(0) MouseDown 1 75 75" },
        { 95, 105, [&] { form->Bar.SetVisible(false); }, "Value(0) MouseDown 1 75 75" },
        { 95, 105, [&] { form->Bar.SetEnabled(false); }, "Value(0) MouseDown 1 75 75" },
        { 95, 105,
            [&] {
                form->Bar.SetEnabled(false);
                form->Value.SetVisible(false);
            },
            "Form MouseDown 1 1425 1575" },
        { 150, 150, {}, "Form MouseDown 1 2250 2250" },
    };
    for (const Case& c : cases) {
        form->Value.SetVisible(true);
        form->Bar.SetVisible(true);
        form->Bar.SetEnabled(true);
        if (c.setup)
            c.setup();
        form->log.clear();
        Mouse(platform::EventType::MouseDown, form->hwnd(), c.x, c.y, 1);
        Mouse(platform::EventType::MouseUp, form->hwnd(), c.x, c.y, 1);
        toolkit::DoEvents();
        ASSERT_FALSE(form->log.empty());
        bool found = false;
        for (const auto& line : form->log)
            found = found || line == c.first;
        EXPECT_TRUE(found) << c.first << " in " << ::testing::PrintToString(form->log);
    }
}

TEST_F(ControlTest, ThePressedControlKeepsThePointerUntilEveryButtonIsUp)
{
    form->Test.SetFocus();
    form->log.clear();
    Mouse(platform::EventType::MouseDown, form->hwnd(), 205, 10, 1); // on OK
    Mouse(platform::EventType::MouseMove, form->hwnd(), 205, 40); // over Cancel
    Mouse(platform::EventType::MouseDown, form->hwnd(), 205, 40, 3);
    Mouse(platform::EventType::MouseUp, form->hwnd(), 205, 40, 1);
    Mouse(platform::EventType::MouseUp, form->hwnd(), 0, 150, 3); // outside, over nothing
    Mouse(platform::EventType::MouseMove, form->hwnd(), 205, 40); // captured no more
    toolkit::DoEvents();
    EXPECT_EQ(form->log,
        Lines({ "Test(0) LostFocus", "OK(0) GotFocus", "OK(0) MouseDown 1 75 90",
            "OK(0) MouseMove 0 75 540", "OK(0) MouseDown 2 75 540", "OK(0) MouseUp 1 75 540",
            "OK(0) MouseUp 2 -3000 2190", "Cancel(0) MouseMove 0 75 60" }));
    // Released over the control it was pressed on: a Click.
    form->log.clear();
    Mouse(platform::EventType::MouseDown, form->hwnd(), 205, 10, 1);
    Mouse(platform::EventType::MouseUp, form->hwnd(), 206, 11, 1);
    toolkit::DoEvents();
    EXPECT_EQ(
        form->log, Lines({ "OK(0) MouseDown 1 75 90", "OK(0) MouseUp 1 90 105", "OK(0) Click" }));
}

TEST_F(ControlTest, APictureBoxGetsThePressesOfItsWindowAndTheFocusWithThem)
{
    const win32::HWND child = form->Preview.hwnd();
    Mouse(platform::EventType::MouseDown, child, 10, 20, 1); // its own window's coordinates
    Mouse(platform::EventType::MouseUp, child, 10, 20, 1);
    toolkit::DoEvents();
    EXPECT_EQ(form->log,
        Lines({ "Bar(0) LostFocus", "Preview GotFocus", "Preview MouseDown 1 150 300" }));
    EXPECT_EQ(form->ActiveControl(), &form->Preview);
    // Disabled, its window swallows presses: neither it nor the form sees them.
    form->Preview.SetEnabled(false);
    form->log.clear();
    Mouse(platform::EventType::MouseDown, child, 10, 20, 1);
    Mouse(platform::EventType::MouseUp, child, 10, 20, 1);
    toolkit::DoEvents();
    EXPECT_TRUE(form->log.empty()) << ::testing::PrintToString(form->log);
    EXPECT_EQ(form->ActiveControl(), &form->Bar); // passed on, round to the first tab stop
}

TEST_F(ControlTest, AHiddenFocusedControlPassesTheFocusOnAndControlArraysPassTheirIndex)
{
    form->Bar.SetIndex(3);
    form->Bar.SetFocus();
    form->log.clear();
    form->Bar.SetVisible(false);
    EXPECT_EQ(form->ActiveControl(), &form->Ok);
    EXPECT_EQ(form->log, Lines({ "Bar(3) LostFocus", "OK(0) GotFocus" }));
    form->Bar.SetVisible(true);
    form->log.clear();
    // The value label (a label) takes no focus; the picture box does when asked.
    EXPECT_FALSE(form->Value.SetFocus());
    EXPECT_TRUE(form->Bar.SetFocus());
    Key(form->hwnd(), 'A', 0, 'a');
    toolkit::DoEvents();
    EXPECT_EQ(LogWithoutKeyUps(),
        Lines({ "OK(0) LostFocus", "Bar(3) GotFocus", "Bar(3) KeyDown 65 0", "Bar own KeyDown 65",
            "Form KeyDown 65", "Bar(3) KeyPress 97", "Form KeyPress 97" }));
}

TEST_F(ControlTest, ThePaintPassPaintsTheBackgroundThenTheDamagedControlsInZOrder)
{
    // Nothing damaged: no painting, no present.
    form->paints.clear();
    const int presents = Backend().PresentCount(form->hwnd());
    toolkit::DoEvents();
    EXPECT_TRUE(form->paints.empty());
    EXPECT_EQ(Backend().PresentCount(form->hwnd()), presents);
    // Shown, the form painted every control once: their colours are on screen.
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 230, 50), 0x0000FF00u); // Cancel, BGR
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 100, 110), 0x00FFFFFFu); // Bar, focused
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 150, 150), 0u); // background: black

    // Bar overlaps Value (made after it, so above it); then a rectangle over parts of both.
    form->Value.Move(1500, 1500, 300, 300); // 100,100 20x20
    toolkit::DoEvents();
    form->paints.clear();
    form->Invalidate(win32::RECT { 85, 95, 105, 105 });
    toolkit::DoEvents();
    EXPECT_EQ(form->paints,
        Lines({ "Value 100,100,120,120 100,100,105,105", "Bar 90,100,110,120 90,100,105,105" }));
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 102, 102), 0x00FFFFFFu); // Bar, focused
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 112, 102), 0x00404040u); // Value
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 87, 102), 0u); // background
    // A focus change repaints both controls, at the latest when the form is refreshed.
    form->paints.clear();
    form->Ok.SetFocus();
    EXPECT_TRUE(form->paints.empty());
    form->Refresh();
    // The damage is OK's rectangle and Bar's, not the box round both: Cancel and Test, in
    // between, are not painted; Value, under Bar, is, within Bar's rectangle.
    EXPECT_EQ(form->paints,
        Lines({ "Value 100,100,120,120 100,100,110,120", "Bar 90,100,110,120 90,100,110,120",
            "OK 200,4,260,24 200,4,260,24" }));
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 230, 10), 0x00FFFFFFu);
    EXPECT_EQ(Backend().PresentedPixel(form->hwnd(), 95, 110), 0x0000FFFFu); // Bar, RGB FFFF00
}

// A form with no controls, as the saver is: the pump neither paints nor presents for it.
class PlainForm : public toolkit::Form {
public:
    PlainForm()
        : Form("PlainForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        Move(0, 0, 100 * 15, 100 * 15);
    }
};

TEST_F(ControlTest, AFormWithoutControlsIsNeverPaintedOver)
{
    auto plain = std::make_shared<PlainForm>();
    plain->LoadForm();
    Fill(plain->hdc(), { 0, 0, 100, 100 }, 0x00123456);
    plain->Show();
    toolkit::DoEvents();
    const int presents = Backend().PresentCount(plain->hwnd());
    for (int i = 0; i < 3; ++i)
        toolkit::DoEvents();
    plain->Refresh();
    EXPECT_EQ(Backend().PresentCount(plain->hwnd()), presents);
    EXPECT_EQ(win32::GetPixel(plain->hdc(), 50, 50), 0x00123456u);
    toolkit::Unload(*plain);
}

} // namespace

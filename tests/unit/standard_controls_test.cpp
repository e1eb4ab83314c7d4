// The toolkit's own controls on the headless backend, each with a table of what keys and the
// mouse do to it: the push button (Space press and release, Enter on the focused and on the
// default button, Esc, the mouse, the default frame following the focus), the password
// field (typing, Backspace, Ctrl+U, control characters) and the spin button (arrow keys,
// Home and End, its arrows clicked, at both ends of the range).
#include "platform/win32.h"
#include "support/headless_fixture.h"
#include "toolkit/command_button.h"
#include "toolkit/form.h"
#include "toolkit/password_field.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"
#include "toolkit/vscroll_bar.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vortel_test::HeadlessTest;

// A dialog-like form: a password field, a spin button, OK (default), Cancel (cancel) and
// Other, each button counting its clicks. Pixel scale; the client area at the form's origin.
class ControlsForm : public toolkit::Form {
public:
    // Lays the controls out at fixed pixels that the mouse cases rely on: Other covers x 180 to
    // 254 and y 50 to 72, so 200,60 hits it, and the bar covers x 140 to 156 and y 10 to 31. The
    // handlers capture this and only record what happened, in clicks, changed and changes, for the
    // tests to compare.
    ControlsForm()
        : Form("ControlsForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        // Set before the Move calls, whose numbers are meant as pixels.
        SetScaleMode(toolkit::ScaleMode::Pixels);
        Field.Move(10, 10, 120, 22);
        // The field edits the form's own Text rather than a buffer of its own, which is why the
        // editing test compares both lengths.
        Field.SetBuffer(&Text);
        Bar.Move(140, 10, 17, 22);
        Bar.SetMin(1);
        Bar.SetMax(9);
        Ok.Move(10, 50, 75, 23);
        Ok.SetCaption("OK");
        Ok.SetDefault(true);
        Cancel.Move(95, 50, 75, 23);
        Cancel.SetCaption("Cancel");
        Cancel.SetCancel(true);
        Other.Move(180, 50, 75, 23);
        // The ampersand makes T the access key, which the Alt+T case presses.
        Other.SetCaption("O&ther");
        // Each click appends a word and a space, so the string keeps both order and number: two
        // clicks on Other would read "other other ".
        Ok.Events().Click = [this](std::int16_t) { clicks += "ok "; };
        Cancel.Events().Click = [this](std::int16_t) { clicks += "cancel "; };
        Other.Events().Click = [this](std::int16_t) { clicks += "other "; };
        Field.Change = [this](std::int16_t) { ++changed; };
        Bar.Change = [this](std::int16_t) { ++changes; };
        // The client size is given in twips even in pixel scale, hence the factors. At 270 x 90
        // pixels it holds all the controls, and y 120 in the drag cases lies below the whole
        // client area.
        SetClientSize(
            270 * toolkit::Screen::TwipsPerPixelX(), 90 * toolkit::Screen::TwipsPerPixelY());
    }

    // Declared before Field, so it is destroyed after it and the pointer given to SetBuffer stays
    // valid for the field's whole life.
    platform::Secret Text;
    std::string clicks;
    int changed = 0; // the field's Change
    int changes = 0; // the bar's Change
    toolkit::PasswordField Field { *this };
    toolkit::VScrollBar Bar { *this };
    toolkit::CommandButton Ok { *this };
    toolkit::CommandButton Cancel { *this };
    toolkit::CommandButton Other { *this };
};

class StandardControlsTest : public HeadlessTest {
protected:
    // The base sets up first because NewForm already loads, shows and pumps a window.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        NewForm();
    }
    // The reverse of SetUp: the form is unloaded and released before the base is torn down. The
    // null check covers a SetUp that ended before a form was made.
    void TearDown() override
    {
        if (form && form->IsLoaded())
            toolkit::Unload(*form);
        form.reset();
        HeadlessTest::TearDown();
    }

    // A fresh form, loaded and shown, its first pumps done.
    void NewForm()
    {
        // The tables call NewForm once per case, so the previous case's form, perhaps with a key
        // or button still held, is unloaded first.
        if (form && form->IsLoaded())
            toolkit::Unload(*form);
        // A new object also starts with an empty click string, zero counters and empty Text, so no
        // case has to reset them.
        form = std::make_shared<ControlsForm>();
        form->LoadForm();
        form->Show();
        toolkit::DoEvents();
        toolkit::DoEvents();
    }

public:
    // Input as the X11 backend queues it, for the cases' scripts.
    void Key(platform::EventType type, unsigned key, unsigned shift = 0)
    {
        // The event is addressed to the form's window, not to a control, so the cases also
        // exercise the way a key finds the focused control. It is only queued here; Pump makes it
        // take effect.
        Backend().PushEvent({ .type = type, .hwnd = form->hwnd(), .key = key, .shift = shift });
    }
    void Down(unsigned key, unsigned shift = 0) { Key(platform::EventType::KeyDown, key, shift); }
    void Up(unsigned key) { Key(platform::EventType::KeyUp, key); }
    void Char(char c)
    {
        Backend().PushEvent(
            { .type = platform::EventType::KeyChar, .hwnd = form->hwnd(), .ch = c });
    }
    // Typed as the X11 backend reports it: the key, then the character.
    void Type(const std::string& text)
    {
        for (char c : text) {
            // A key-down carries the key's code, which for a letter is the capital: 'a' is sent as
            // key 'A' and then as character 'a'. Other characters use their own code. No key-up is
            // sent.
            Down(unsigned(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
            Char(c);
        }
    }
    void Mouse(platform::EventType type, int x, int y)
    {
        // Coordinates are client pixels of the form, so the toolkit has to find the control under
        // them. Button 1 is also given on moves, as in a drag.
        Backend().PushEvent({ .type = type, .hwnd = form->hwnd(), .x = x, .y = y, .button = 1 });
    }
    void Pump()
    {
        // More than one pass, so that work left queued by one pass is done before a test looks at
        // the result.
        for (int i = 0; i < 3; ++i)
            toolkit::DoEvents();
    }

protected:
    // The button wears the heavier frame: its outer ring is one colour all round (the
    // plain bevel is light at the top and dark at the bottom).
    bool Framed(const toolkit::CommandButton& button)
    {
        const win32::RECT& r = button.PixelRect();
        // Two pixels in the middle column are compared, the top row and the last row inside the
        // rectangle (bottom is exclusive). For OK at 10,50 with size 75 x 23 these are 47,50 and
        // 47,72. They are read from the presented picture, so a repaint must have been pumped
        // first.
        const int mid = (r.left + r.right) / 2;
        return Backend().PresentedPixel(form->hwnd(), mid, r.top)
            == Backend().PresentedPixel(form->hwnd(), mid, r.bottom - 1);
    }

    // The input helpers ask this for the window handle on each call, so they follow the form when
    // NewForm replaces it.
    std::shared_ptr<ControlsForm> form;
};

// Each case gets a fresh form, puts the focus on one control, queues its input, and then checks
// the full click record and whether Other still looks pressed. The scripts take the fixture as a
// parameter, which is why the input helpers are public.
TEST_F(StandardControlsTest, CommandButtonKeysAndMouse)
{
    using Focus = std::function<toolkit::Control&(ControlsForm&)>;
    struct Case {
        const char* what;
        Focus focus;
        std::function<void(StandardControlsTest&, ControlsForm&)> input;
        const char* clicks;
        bool pressedLook; // Other looks pressed at the end
    };
    // The control is looked up through the form passed in, since each case runs on a form that
    // does not exist yet when the table is built.
    const Focus other = [](ControlsForm& f) -> toolkit::Control& { return f.Other; };
    const Focus field = [](ControlsForm& f) -> toolkit::Control& { return f.Field; };
    using E = platform::EventType;
    const Case cases[] = {
        { "Space pressed: the pressed look, no click yet", other,
            [](StandardControlsTest& t, ControlsForm&) { t.Down(win32::VK_SPACE); }, "", true },
        { "Space released: one click", other,
            [](StandardControlsTest& t, ControlsForm&) {
                t.Down(win32::VK_SPACE);
                // The character that comes with the key must not count as a second press; the
                // expected record holds a single "other ".
                t.Char(' ');
                t.Up(win32::VK_SPACE);
            },
            "other ", false },
        { "Space held (repeats) then released: one click", other,
            [](StandardControlsTest& t, ControlsForm&) {
                // A held key repeats as further key-downs with no key-up between them, and only
                // the release may click.
                t.Down(win32::VK_SPACE);
                t.Down(win32::VK_SPACE);
                t.Down(win32::VK_SPACE);
                t.Up(win32::VK_SPACE);
            },
            "other ", false },
        { "Space released after the focus moved on: no click", other,
            [](StandardControlsTest& t, ControlsForm&) {
                t.Down(win32::VK_SPACE);
                // Tab takes the focus off Other while Space is down. The release then reaches a
                // control that never saw the press, and neither that one nor Other may click.
                t.Down(win32::VK_TAB);
                t.Up(win32::VK_SPACE);
            },
            "", false },
        { "Space released without its press: no click", other,
            [](StandardControlsTest& t, ControlsForm&) { t.Up(win32::VK_SPACE); }, "", false },
        { "Enter on the focused button presses it, not the default", other,
            [](StandardControlsTest& t, ControlsForm&) { t.Down(win32::VK_RETURN); }, "other ",
            false },
        { "Enter in the field presses the default button", field,
            [](StandardControlsTest& t, ControlsForm&) { t.Down(win32::VK_RETURN); }, "ok ",
            false },
        { "Esc presses the cancel button", other,
            [](StandardControlsTest& t, ControlsForm&) { t.Down(win32::VK_ESCAPE); }, "cancel ",
            false },
        { "the access key presses it", field,
            [](StandardControlsTest& t, ControlsForm&) { t.Down('T', toolkit::AltMask); }, "other ",
            false },
        { "a click: pressed while held, one click on the release", field,
            [](StandardControlsTest& t, ControlsForm&) {
                t.Mouse(E::MouseDown, 200, 60);
                t.Mouse(E::MouseUp, 200, 60);
            },
            "other ", false },
        { "held, dragged off: no pressed look", field,
            [](StandardControlsTest& t, ControlsForm&) {
                t.Mouse(E::MouseDown, 200, 60);
                // y 120 is below Other, whose last row is 72. The button is never released here,
                // so the case ends in the held state and checks only the look.
                t.Mouse(E::MouseMove, 200, 120);
            },
            "", false },
        { "held, dragged off and back: pressed again", field,
            [](StandardControlsTest& t, ControlsForm&) {
                t.Mouse(E::MouseDown, 200, 60);
                t.Mouse(E::MouseMove, 200, 120);
                // Back inside Other with the button still down, so the pressed look returns;
                // without a release there is still no click.
                t.Mouse(E::MouseMove, 201, 61);
            },
            "", true },
        { "released off the button: no click", field,
            [](StandardControlsTest& t, ControlsForm&) {
                t.Mouse(E::MouseDown, 200, 60);
                t.Mouse(E::MouseMove, 200, 120);
                t.Mouse(E::MouseUp, 200, 120);
            },
            "", false },
    };
    for (const Case& c : cases) {
        NewForm();
        // An assertion, because with the focus elsewhere the keys would go to another control and
        // the results would mean nothing.
        ASSERT_TRUE(c.focus(*form).SetFocus()) << c.what;
        Pump();
        c.input(*this, *form);
        Pump();
        EXPECT_EQ(form->clicks, c.clicks) << c.what;
        EXPECT_EQ(form->Other.LooksPressed(), c.pressedLook) << c.what;
    }
}

// The frame is judged from painted pixels. The order of the cases matters for coverage: OK keeps
// the frame from the field to the spin button, loses it to Other and then Cancel, and gets it back
// at the end.
TEST_F(StandardControlsTest, TheDefaultFrameFollowsTheFocus)
{
    struct Case {
        const char* what;
        std::function<toolkit::Control&(ControlsForm&)> focus;
        bool ok, cancel, other; // each wears the heavier frame
    };
    const Case cases[] = {
        { "the field: the default button",
            [](ControlsForm& f) -> toolkit::Control& { return f.Field; }, true, false, false },
        { "the spin button: the default button",
            [](ControlsForm& f) -> toolkit::Control& { return f.Bar; }, true, false, false },
        { "another button: that one alone",
            [](ControlsForm& f) -> toolkit::Control& { return f.Other; }, false, false, true },
        { "the cancel button: that one alone",
            [](ControlsForm& f) -> toolkit::Control& { return f.Cancel; }, false, true, false },
        { "the default button itself", [](ControlsForm& f) -> toolkit::Control& { return f.Ok; },
            true, false, false },
    };
    // One form: each move of the focus repaints what changed.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.focus(*form).SetFocus()) << c.what;
        // The frames are read from presented pixels, so the repaint after the focus change has to
        // happen before Framed is called.
        Pump();
        // All three buttons are checked each time, so a frame left behind on the button that lost
        // it shows up too.
        EXPECT_EQ(Framed(form->Ok), c.ok) << c.what;
        EXPECT_EQ(Framed(form->Cancel), c.cancel) << c.what;
        EXPECT_EQ(Framed(form->Other), c.other) << c.what;
    }
}

TEST_F(StandardControlsTest, PasswordFieldEditing)
{
    struct Case {
        const char* what;
        std::function<void(StandardControlsTest&)> input;
        std::size_t length;
        int changed; // Change raised
        const char* clicks; // a key the field swallows reaches no button
    };
    const Case cases[] = {
        { "typing appends", [](StandardControlsTest& t) { t.Type("abc"); }, 3, 3, "" },
        { "Backspace removes the last",
            [](StandardControlsTest& t) {
                t.Type("abc");
                t.Down(win32::VK_BACK);
                t.Char('\b');
            },
            2, 4, "" },
        { "Backspace on nothing stays empty",
            [](StandardControlsTest& t) {
                t.Down(win32::VK_BACK);
                t.Down(win32::VK_BACK);
            },
            0, 2, "" },
        { "Ctrl+U removes everything",
            [](StandardControlsTest& t) {
                t.Type("secret");
                t.Down('U', toolkit::CtrlMask);
                t.Char(0x15);
            },
            0, 7, "" },
        { "Ctrl+U then typing starts afresh",
            [](StandardControlsTest& t) {
                t.Type("xy");
                t.Down('U', toolkit::CtrlMask);
                t.Type("z");
            },
            1, 4, "" },
        { "control characters are no text",
            [](StandardControlsTest& t) {
                t.Char('\t');
                t.Char(0x1B);
                t.Char(0x7F);
                t.Char(0x01);
            },
            0, 0, "" },
        { "Enter is the default button's",
            [](StandardControlsTest& t) {
                t.Type("a");
                t.Down(win32::VK_RETURN);
                t.Char('\r');
            },
            1, 1, "ok " },
        // UTF-8 text comes a byte a KeyChar ("é" is C3 A9, "п" is D0 BF); Change follows
        // the characters, not the bytes.
        { "Latin-1 letters are text, in UTF-8",
            [](StandardControlsTest& t) {
                t.Char('\xC3');
                t.Char('\xA9');
            },
            2, 1, "" },
        { "Backspace takes a character of several bytes whole",
            [](StandardControlsTest& t) {
                t.Down(win32::VK_UNMAPPED);
                t.Char('\xD0');
                t.Char('\xBF');
                t.Type("a");
                t.Down(win32::VK_BACK);
                t.Down(win32::VK_BACK);
            },
            0, 4, "" },
        { "a character that would not fit whole is left out",
            [](StandardControlsTest& t) {
                t.Type(std::string(254, 'a'));
                t.Down(win32::VK_UNMAPPED);
                t.Char('\xD0');
                t.Char('\xBF');
                t.Type("b");
            },
            255, 255, "" },
    };
    for (const Case& c : cases) {
        NewForm();
        ASSERT_TRUE(form->Field.SetFocus()) << c.what;
        Pump();
        c.input(*this);
        Pump();
        EXPECT_EQ(form->Field.Length(), c.length) << c.what;
        EXPECT_EQ(form->Text.size(), c.length) << c.what;
        EXPECT_EQ(form->changed, c.changed) << c.what;
        EXPECT_EQ(form->clicks, c.clicks) << c.what;
    }
}

// Each case sets a start value in the range 1 to 9, sends keys or a click, and expects Change only
// when the value really moved. A step beyond either end leaves the value alone and raises nothing.
TEST_F(StandardControlsTest, VScrollBarKeysAndArrowsAtTheEnds)
{
    using E = platform::EventType;
    // The bar is at 140,10, 17 x 22: its arrows are each half of it.
    const auto upArrow = [](StandardControlsTest& t) {
        // The bar covers rows 10 to 31, so row 12 is in the upper half and row 29, used for the
        // down arrow, in the lower. Press and release are queued together, so a click is expected
        // to make a single step.
        t.Mouse(E::MouseDown, 148, 12);
        t.Mouse(E::MouseUp, 148, 12);
    };
    const auto downArrow = [](StandardControlsTest& t) {
        t.Mouse(E::MouseDown, 148, 29);
        t.Mouse(E::MouseUp, 148, 29);
    };
    struct Case {
        const char* what;
        std::int16_t start;
        std::function<void(StandardControlsTest&)> input;
        std::int16_t value;
        int changes; // Change raised after the start was set
    };
    const Case cases[] = {
        { "Up steps toward Min", 5, [](StandardControlsTest& t) { t.Down(win32::VK_UP); }, 4, 1 },
        { "Down steps toward Max", 5, [](StandardControlsTest& t) { t.Down(win32::VK_DOWN); }, 6,
            1 },
        { "Up at Min stays, no Change", 1, [](StandardControlsTest& t) { t.Down(win32::VK_UP); }, 1,
            0 },
        { "Down at Max stays, no Change", 9,
            [](StandardControlsTest& t) { t.Down(win32::VK_DOWN); }, 9, 0 },
        { "Home goes to Min", 6, [](StandardControlsTest& t) { t.Down(win32::VK_HOME); }, 1, 1 },
        { "End goes to Max", 6, [](StandardControlsTest& t) { t.Down(win32::VK_END); }, 9, 1 },
        { "Home at Min: no Change", 1, [](StandardControlsTest& t) { t.Down(win32::VK_HOME); }, 1,
            0 },
        { "the up arrow clicked", 5, upArrow, 4, 1 },
        { "the down arrow clicked", 5, downArrow, 6, 1 },
        { "the up arrow at Min", 1, upArrow, 1, 0 },
        { "the down arrow at Max", 9, downArrow, 9, 0 },
        { "Down past Max, three times from 8", 8,
            [](StandardControlsTest& t) {
                // From 8 the first press reaches 9 and raises the one Change; the other two are
                // already at Max.
                for (int i = 0; i < 3; ++i)
                    t.Down(win32::VK_DOWN);
            },
            9, 1 },
    };
    for (const Case& c : cases) {
        NewForm();
        form->Bar.SetValue(c.start);
        ASSERT_EQ(form->Bar.Value(), c.start) << c.what;
        ASSERT_TRUE(form->Bar.SetFocus()) << c.what;
        Pump();
        // Cleared only after the start value was set and pumped, so that a Change from the setup
        // is not counted as the input's.
        form->changes = 0;
        c.input(*this);
        Pump();
        EXPECT_EQ(form->Bar.Value(), c.value) << c.what;
        EXPECT_EQ(form->changes, c.changes) << c.what;
        // No arrow may stay held once the input is over, after a click as well as after keys.
        EXPECT_EQ(form->Bar.Held(), toolkit::VScrollBar::Part::None) << c.what;
    }
}

} // namespace

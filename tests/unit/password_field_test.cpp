// The password field with text of any script, on the headless backend, typed as both
// backends report it (a KeyDown, then a KeyChar for each byte of the key's UTF-8 text):
// characters taken whole or refused whole and said, Backspace a whole character, one bullet
// a character, and the refusal remembered for the form.
#include "platform/win32.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/password_field.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using toolkit::TextRefusal;
using vortel_test::HeadlessTest;

// A borderless form with a single field that writes down what the field reports. The callbacks
// capture this, so the form must stay at one address; NewForm makes it in a shared_ptr and does
// not move it.
class FieldForm : public toolkit::Form {
public:
    FieldForm()
        : Form("FieldForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetScaleMode(toolkit::ScaleMode::Pixels);
        Field.Move(10, 10, 200, 22);
        Field.SetBuffer(&Text);
        Field.Change = [this](std::int16_t) { ++changes; };
        Field.Refused = [this](std::int16_t, TextRefusal why) { refusals.push_back(why); };
        // The client size is given in twips while Field.Move above uses pixels: 220 by 42 pixels
        // leaves 10 around a field of 200 by 22.
        SetClientSize(
            220 * toolkit::Screen::TwipsPerPixelX(), 42 * toolkit::Screen::TwipsPerPixelY());
    }

    // Declared before Field, so it is destroyed after it: the field holds a pointer to this
    // buffer.
    platform::Secret Text;
    int changes = 0;
    std::vector<TextRefusal> refusals;
    toolkit::PasswordField Field { *this };
};

// One step of typing: a key's KeyDown and the bytes it types.
struct Key {
    unsigned vk;
    // Sent one byte at a time, so a character of three bytes reaches the field as three events
    // that it has to join.
    std::string bytes;
    unsigned shift = 0;
};
// The unmapped key code makes the KeyDown carry no command, so the bytes alone decide what the
// field does.
Key Typed(std::string bytes) { return { win32::VK_UNMAPPED, std::move(bytes) }; }
// Sends both the key code and the character 8, yet the cases below count one change for each
// press, so the field must not act on both.
const Key Backspace { win32::VK_BACK, "\b" };
// Ctrl with a letter types its low five bits: 'U' is 0x55, and 0x55 & 0x1F is 0x15.
const Key CtrlU { 'U', "\x15", toolkit::CtrlMask };

class PasswordFieldTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        NewForm();
    }
    void TearDown() override
    {
        if (form && form->IsLoaded())
            toolkit::Unload(*form);
        // Released before the base class takes the headless setup down, since the form still has a
        // window there.
        form.reset();
        HeadlessTest::TearDown();
    }
    // Starts a case with an empty buffer, no counted changes and no remembered refusal. A failed
    // ASSERT in here ends this function but not the test that called it.
    void NewForm()
    {
        if (form && form->IsLoaded())
            toolkit::Unload(*form);
        form = std::make_shared<FieldForm>();
        form->LoadForm();
        form->Show();
        Pump();
        // Press sends keys to the form's window, which passes them to the control with the focus;
        // without this the field would get none.
        ASSERT_TRUE(form->Field.SetFocus());
        Pump();
    }
    void Pump()
    {
        for (int i = 0; i < 3; ++i)
            toolkit::DoEvents();
    }
    // Queues the events without handling them. Call Pump before looking at the result.
    void Press(const Key& key)
    {
        Backend().PushEvent({ .type = platform::EventType::KeyDown,
            .hwnd = form->hwnd(),
            .key = key.vk,
            .shift = key.shift });
        for (char c : key.bytes)
            Backend().PushEvent(
                { .type = platform::EventType::KeyChar, .hwnd = form->hwnd(), .ch = c });
    }
    // Each character of UTF-8 text as one key.
    void TypeText(const std::string& text)
    {
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = at + 1;
            // Bytes of the form 10xxxxxx continue a character. "ä€ß" is C3 A4, E2 82 AC, C3 9F, so
            // the cuts fall at 2, 5 and 7 and three keys are pressed.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            Press(Typed(text.substr(at, end - at)));
            at = end;
        }
    }
    std::string Held() const { return std::string(form->Text.c_str(), form->Text.size()); }
    // The field's pixels as shown.
    std::vector<std::uint32_t> FieldPixels()
    {
        // Right and bottom lie just outside the field, so the loops stop before them. The pixels
        // come row by row, which lets two fields of the same size be compared as plain vectors.
        const win32::RECT& r = form->Field.PixelRect();
        std::vector<std::uint32_t> pixels;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                pixels.push_back(Backend().PresentedPixel(form->hwnd(), x, y));
        return pixels;
    }

    std::shared_ptr<FieldForm> form;
};

TEST_F(PasswordFieldTest, CharactersOfEveryScriptAreTakenWholeAndBackspaceTakesOneWhole)
{
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string held;
        std::size_t characters;
        // Change comes once for each character, not for each byte or key: "ab" and "п€" make 4.
        // Each Backspace counts, even the one on an empty field (2 typed + 3 = 5), and Ctrl+U
        // counts once however much it removes (2 + 1 = 3).
        int changes;
    };
    const Case cases[] = {
        { "Cyrillic: two bytes a letter",
            { Typed("п"), Typed("а"), Typed("р"), Typed("о"), Typed("л"), Typed("ь") }, "пароль", 6,
            6 },
        { "one, two and three bytes", { Typed("p"), Typed("ä"), Typed("€"), Typed("ß") }, "pä€ß", 4,
            4 },
        { "four bytes", { Typed("a"), Typed("\xF0\x9D\x84\x9E") }, "a\xF0\x9D\x84\x9E", 2, 2 },
        { "Backspace after the euro sign takes its three bytes",
            { Typed("p"), Typed("ä"), Typed("€"), Backspace }, "pä", 2, 4 },
        { "Backspace to the start, and once more on nothing",
            { Typed("п"), Typed("€"), Backspace, Backspace, Backspace }, "", 0, 5 },
        { "a key that types two characters", { Typed("ab"), Typed("п€") }, "abп€", 4, 4 },
        { "Ctrl+U takes them all", { Typed("п"), Typed("€"), CtrlU }, "", 0, 3 },
        // Keys, not text: taken by nobody and refused by nobody (Tab is the form's).
        { "control characters",
            { { 'A', "\x01", toolkit::CtrlMask }, { win32::VK_ESCAPE, "\x1B" }, { 0x2E, "\x7F" } },
            "", 0, 0 },
    };
    for (const Case& c : cases) {
        NewForm();
        for (const Key& key : c.keys)
            Press(key);
        Pump();
        EXPECT_EQ(Held(), c.held) << c.what;
        EXPECT_EQ(form->Field.Characters(), c.characters) << c.what;
        EXPECT_EQ(form->changes, c.changes) << c.what;
        EXPECT_TRUE(form->refusals.empty()) << c.what;
        // Also shows that no half-received character is left waiting, since that would count as
        // refused.
        EXPECT_FALSE(form->Field.RefusedAny()) << c.what;
    }
}

TEST_F(PasswordFieldTest, WhatItCannotTakeIsRefusedWholeAndSaid)
{
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string held;
        std::vector<TextRefusal> refusals;
    };
    // One byte below the limit of 255. With its first letter dropped it has 253, so a two-byte
    // letter just fits; at 254 a three-byte sign would make 257 and is refused, while one more
    // letter makes 255.
    const std::string full(254, 'a');
    // The number of refusals depends on where decoding gives up. C0 can begin no character, so it
    // is refused alone and AF then counts as a stray byte: two. The surrogate ED A0 80 has the
    // shape of a three-byte character and is refused as one. In the case cut off by Backspace, the
    // half character is refused and the Backspace still removes the "a".
    const Case cases[] = {
        // What the Wayland backend used to type for "é": one Latin-1 byte, no UTF-8.
        { "a Latin-1 byte, then a letter", { Typed("\xE9"), Typed("x") }, "x",
            { TextRefusal::NotText } },
        { "a character cut off by the next key", { Typed("a"), Typed("\xD0"), Backspace }, "",
            { TextRefusal::NotText } },
        { "a character cut off by a control character",
            { Typed("\xE2\x82"
                    "\x1B") },
            "", { TextRefusal::NotText } },
        { "a stray continuation byte", { Typed("\xBF"), Typed("b") }, "b",
            { TextRefusal::NotText } },
        { "an overlong form", { Typed("\xC0\xAF") }, "",
            { TextRefusal::NotText, TextRefusal::NotText } },
        { "a surrogate", { Typed("\xED\xA0\x80") }, "", { TextRefusal::NotText } },
        { "past U+10FFFF", { Typed("\xF4\x90\x80\x80") }, "", { TextRefusal::NotText } },
        { "a C1 control character", { Typed("\xC2\x85") }, "", { TextRefusal::NotText } },
        // 255 bytes fit, whatever the characters.
        { "a Cyrillic letter that just fits, then none",
            { Typed(full.substr(1)), Typed("п"), Typed("a") }, full.substr(1) + "п",
            { TextRefusal::TooLong } },
        { "a euro sign with two bytes of room: refused, a letter still fits",
            { Typed(full), Typed("€"), Typed("b") }, full + "b", { TextRefusal::TooLong } },
    };
    for (const Case& c : cases) {
        NewForm();
        for (const Key& key : c.keys)
            Press(key);
        Pump();
        EXPECT_EQ(Held(), c.held) << c.what;
        EXPECT_EQ(form->refusals, c.refusals) << c.what;
        EXPECT_TRUE(form->Field.RefusedAny()) << c.what;
    }
}

TEST_F(PasswordFieldTest, ARefusalIsRememberedUntilTheFormForgetsIt)
{
    // A character still cut off counts as refused, before any key ends it.
    Press(Typed("\xE9"));
    Pump();
    EXPECT_TRUE(form->Field.RefusedAny());
    // E9 announces a three-byte character, so the field is still waiting: RefusedAny already says
    // yes, but the callback has not been called.
    EXPECT_TRUE(form->refusals.empty());
    Press(Typed("a"));
    Pump();
    // "a" cannot continue the character, which ends the wait and reports the refusal once.
    EXPECT_EQ(form->refusals.size(), 1u);
    EXPECT_TRUE(form->Field.RefusedAny());
    // Emptying the field is not forgetting: what was typed lost a character.
    Press(CtrlU);
    Pump();
    EXPECT_EQ(Held(), "");
    EXPECT_TRUE(form->Field.RefusedAny());
    form->Field.ForgetRefusals();
    EXPECT_FALSE(form->Field.RefusedAny());
    Press(Typed("\xE9"));
    Pump();
    EXPECT_TRUE(form->Field.RefusedAny());
    // A new buffer starts afresh.
    platform::Secret other;
    form->Field.SetBuffer(&other);
    EXPECT_FALSE(form->Field.RefusedAny());
    // The field must not keep pointing at other, which ends with this test while the form lives on
    // until TearDown.
    form->Field.SetBuffer(&form->Text);
}

TEST_F(PasswordFieldTest, OneBulletACharacterHoweverManyBytes)
{
    // Each text gets a new form, so that nothing but the number of bullets can differ between two
    // pictures.
    const auto shown = [&](const std::string& text) {
        NewForm();
        TypeText(text);
        Pump();
        return FieldPixels();
    };
    const std::vector<std::uint32_t> three = shown("abc");
    EXPECT_EQ(shown("пар"), three) << "Cyrillic: two bytes, one bullet";
    EXPECT_EQ(shown("ä€ß"), three) << "two and three bytes, one bullet";
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // \x9E escape.
    EXPECT_EQ(shown("a\xF0\x9D\x84\x9E"
                    "c"),
        three)
        << "four bytes, one bullet";
    // Without these two checks a field that drew no bullets at all would pass the comparisons
    // above.
    EXPECT_NE(shown("ab"), three) << "the bullets show the count";
    EXPECT_NE(shown("abcd"), three) << "the bullets show the count";
}

} // namespace

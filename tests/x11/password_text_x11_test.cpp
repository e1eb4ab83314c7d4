// Passwords in any script on X11: `vortel /a` set by typing with XTest on keys that carry
// the characters' keysyms (spare keycodes mapped with XChangeKeyboardMapping, as a layout
// that has them gives them), the stored hash read back, then `vortel /s` ended only by the
// same characters, never by a near miss; a dead key composes as the locale's table says.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

// Ours before Xlib, whose None macro would clash with our names.
#include "platform/names.h"
#include "platform/password_store.h"

#include "x11_session.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace x11_session;

// The characters the tests type, each with the keysym a layout gives it.
struct Letter {
    const char* utf8;
    KeySym sym;
};
const Letter Letters[] = { { "п", XK_Cyrillic_pe }, { "а", XK_Cyrillic_a }, { "р", XK_Cyrillic_er },
    { "о", XK_Cyrillic_o }, { "л", XK_Cyrillic_el }, { "ь", XK_Cyrillic_softsign },
    { "ä", XK_adiaeresis }, { "€", XK_EuroSign }, { "ß", XK_ssharp }, { "'", XK_dead_acute } };

// The letters above on spare keys of the server's keyboard for as long as it lives; the
// keys are spare again afterwards. Types text of those letters and of ASCII.
class Keyboard {
public:
    explicit Keyboard(Server& server)
        : m_server(server)
    {
        int low = 0, high = 0, perKey = 0;
        XDisplayKeycodes(server.D(), &low, &high);
        KeySym* map = XGetKeyboardMapping(server.D(), KeyCode(low), high - low + 1, &perKey);
        for (int code = high; code >= low && m_keys.size() < std::size(Letters); --code) {
            bool spare = true;
            for (int i = 0; i < perKey; ++i)
                spare = spare && map[(code - low) * perKey + i] == NoSymbol;
            if (spare)
                m_keys.push_back(KeyCode(code));
        }
        XFree(map);
        for (size_t i = 0; i < m_keys.size(); ++i) {
            KeySym sym = Letters[i].sym;
            XChangeKeyboardMapping(server.D(), m_keys[i], 1, &sym, 1);
        }
        XSync(server.D(), False);
        // Every client is told of the new mapping before it is used.
        Pause(100);
    }
    ~Keyboard()
    {
        for (KeyCode key : m_keys) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(m_server.D(), key, 1, &none, 1);
        }
        XSync(m_server.D(), False);
    }
    bool Ready() const { return m_keys.size() == std::size(Letters); }

    // Each character as one key, `pauseMs` apart; "'" is the dead acute.
    void Type(const std::string& text, int pauseMs = 15) const
    {
        for (size_t at = 0; at < text.size();) {
            KeySym sym = text[at] == ' ' ? XK_space : KeySym(static_cast<unsigned char>(text[at]));
            size_t length = 1;
            for (const Letter& letter : Letters)
                if (text.compare(at, std::string(letter.utf8).size(), letter.utf8) == 0) {
                    sym = letter.sym;
                    length = std::string(letter.utf8).size();
                }
            Tap(sym, pauseMs);
            at += length;
        }
    }
    void Tap(KeySym sym, int pauseMs = 15) const
    {
        const KeyCode key = XKeysymToKeycode(m_server.D(), sym);
        XTestFakeKeyEvent(m_server.D(), key, True, 0);
        XTestFakeKeyEvent(m_server.D(), key, False, 0);
        XSync(m_server.D(), False);
        Pause(pauseMs);
    }

private:
    Server& m_server;
    std::vector<KeyCode> m_keys;
};

std::optional<std::string> StoredHash(const ConfigHome& config)
{
    const std::string text = config.Contents();
    const std::string name = "\"ScreenSave_Data\"=\"";
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + name.size();
    return text.substr(start, text.find('"', start) - start);
}

bool Matches(const std::string& hash, const std::string& text)
{
    platform::Secret secret;
    for (char c : text)
        secret.Append(c);
    return platform::password::Matches(secret, hash);
}

std::string HashOf(const std::string& text)
{
    platform::Secret secret;
    for (char c : text)
        secret.Append(c);
    return platform::password::HashPassword(secret).value_or("");
}

class PasswordTextX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(m_server.WaitGone(names::kSaverCaption));
        ASSERT_TRUE(m_keyboard.Ready()) << "no spare keys on the server's keyboard";
        m_server.MovePointer(512, 384);
    }

    // Sets the password with /a: typed, Tab, typed again, Enter.
    void SetWithSlashA(const std::string& typed)
    {
        m_config.SetStoredText("1");
        Vortel change(m_config.Path(), "/a 0");
        const Window dialog = m_server.WaitViewable(names::kChangePasswordCaption);
        ASSERT_NE(dialog, 0u) << typed;
        ASSERT_TRUE(WaitFor([&] { return m_server.Focus() == dialog; })) << typed;
        m_keyboard.Type(typed);
        m_keyboard.Tap(XK_Tab);
        m_keyboard.Type(typed);
        m_keyboard.Tap(XK_Return);
        ASSERT_TRUE(change.WaitEnded()) << typed;
        EXPECT_TRUE(change.EndedCleanly()) << typed;
    }

    // Moves until the prompt shows (the fourth move asks); returns it.
    Window AskForPrompt(int y)
    {
        for (int i = 0; i < 4; ++i) {
            m_server.MovePointer(100 + 37 * i + y, y);
            Pause(60);
        }
        return m_server.WaitViewable(names::kPasswordPromptCaption);
    }

    // Runs the saver with the password set: `nearMiss` typed at its prompt is refused and
    // the saver runs on; `typed` ends it.
    void SaverEndsOnlyOn(const std::string& typed, const std::string& nearMiss)
    {
        Vortel saver(m_config.Path(), "/s");
        ASSERT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
        ASSERT_TRUE(m_server.WaitChanges(0, 0, m_server.Width(), m_server.Height()))
            << "the picture stands still";
        ASSERT_NE(AskForPrompt(200), 0u) << typed;
        m_keyboard.Type(nearMiss);
        m_keyboard.Tap(XK_Return);
        // Refused: the prompt stays up and takes the next password once the first wrong
        // one's delay (a second) is over.
        Pause(1300);
        EXPECT_FALSE(saver.Ended()) << typed << " ended on " << nearMiss;
        ASSERT_NE(m_server.Viewable(names::kPasswordPromptCaption), 0u) << typed;
        m_keyboard.Type(typed);
        m_keyboard.Tap(XK_Return);
        EXPECT_TRUE(saver.WaitEnded()) << typed << " did not end the saver";
        EXPECT_TRUE(saver.EndedCleanly()) << typed;
        if (!saver.Ended())
            kill(saver.Pid(), SIGTERM);
        EXPECT_TRUE(saver.WaitEnded());
    }

    // How many of the window's pixels are red, as the dialog's problem text is.
    size_t RedPixels(Window w) const
    {
        const Geometry g = m_server.RootGeometry(w);
        size_t red = 0;
        for (std::uint32_t p : m_server.Grab(g.x, g.y, g.width, g.height)) {
            const int r = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            red += r > green + 0x40 && r > b + 0x40 ? 1 : 0;
        }
        return red;
    }

    Server m_server;
    ConfigHome m_config;
    Keyboard m_keyboard { m_server };
};

TEST_F(PasswordTextX11, SlashASetsItAndOnlyTheSameCharactersEndTheSaver)
{
    struct Case {
        const char* typed;
        const char* text; // what it types
        const char* nearMiss;
    };
    const Case cases[] = {
        { "пароль", "пароль", "парол" },
        { "pä€ß", "pä€ß", "päß" },
        // A dead acute and a letter make one character, as the locale's compose table says.
        { "caf'e", "café", "cafe" },
    };
    for (const Case& c : cases) {
        SetWithSlashA(c.typed);
        const std::string stored = m_config.Contents();
        EXPECT_NE(stored.find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos)
            << c.text << ": the password is off:\n"
            << stored;
        const std::optional<std::string> hash = StoredHash(m_config);
        if (!hash || !Matches(*hash, c.text) || Matches(*hash, c.nearMiss)) {
            ADD_FAILURE() << c.text << ": not the hash of what was typed";
            continue;
        }
        SaverEndsOnlyOn(c.typed, c.nearMiss);
    }
}

// The hash of the UTF-8 text, as the Wayland backend's typing or any other makes it, stored
// as it is: the prompt takes the same characters typed here.
TEST_F(PasswordTextX11, ThePromptTakesTheUtf8TextOfAStoredHash)
{
    for (const char* text : { "пароль", "pä€ß" }) {
        m_config.SetStoredText("1",
            "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf(text)
                + "\"");
        SaverEndsOnlyOn(text, std::string(text) == "pä€ß" ? "päß" : "парол");
    }
}

// The field holds 255 bytes: the 256th letter is refused and said at once, and the OK
// after it changes nothing, rather than keeping a password one letter short of what was typed.
TEST_F(PasswordTextX11, ALetterTooManyIsSaidAndTheOkChangesNothing)
{
    m_config.SetStoredText("1");
    Vortel change(m_config.Path(), "/a 0");
    const Window dialog = m_server.WaitViewable(names::kChangePasswordCaption);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(WaitFor([&] { return m_server.Focus() == dialog; }));
    const size_t redBefore = RedPixels(dialog);
    const std::string tooLong(256, 'a');
    m_keyboard.Type(tooLong, 0);
    EXPECT_TRUE(WaitFor([&] { return RedPixels(dialog) > redBefore + 50; })) << "nothing said";
    m_keyboard.Tap(XK_Tab);
    m_keyboard.Type(tooLong, 0);
    m_keyboard.Tap(XK_Return);
    Pause(500);
    EXPECT_FALSE(change.Ended()) << "the OK went through";
    EXPECT_FALSE(StoredHash(m_config)) << "a password one letter short was stored";
    EXPECT_NE(m_server.Viewable(names::kChangePasswordCaption), 0u);
    m_keyboard.Tap(XK_Escape);
    ASSERT_TRUE(change.WaitEnded());
    EXPECT_FALSE(StoredHash(m_config));
}

} // namespace

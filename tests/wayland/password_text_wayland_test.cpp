// Passwords in any script on a Wayland compositor: `vortel /a` set through wtype (which
// types each character by a keysym of its own keymap, as a layout that has it would), the
// stored hash read back from the file, then `vortel /s` ended only by the same characters.
// gtest and the program's headers first: Xlib defines macros that clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"
#include "platform/password_store.h"
#include "wayland/wayland_session.h"
// clang-format on

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace wayland_session;

// The stored hash's text, from the file as the program wrote it.
std::optional<std::string> StoredHash(const Session& session)
{
    const std::string text = x11_session::FileText(session.RegistryPath());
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

// Whether the password prompt shows: its title bar, in a colour neither the desktop
// picture nor the landscape's sky has.
bool PromptShows(const Session& session)
{
    const std::optional<Picture> shot = session.Screenshot();
    return shot && std::count(shot->pixels.begin(), shot->pixels.end(), 0x000080u) > 200;
}

// Pixels of the red the dialog's one line of problems is drawn in (the desktop has none).
size_t ProblemPixels(const Session& session)
{
    const std::optional<Picture> shot = session.Screenshot();
    return shot ? size_t(std::count(shot->pixels.begin(), shot->pixels.end(), 0xC00000u)) : 0;
}

// True once the saver shows: clouds over the upper part of the output.
bool WaitForSaver(const Session& session)
{
    return WaitFor([&] {
        const std::optional<Picture> shot = session.Screenshot();
        const OutputSpec& o = session.Outputs()[0];
        return shot
            && DifferingFromDesktop(*shot, o.x, o.y, o.width, o.height / 8)
            >= size_t(o.width) * size_t(o.height / 8) / 4;
    });
}

// Moves until the prompt shows (the fourth move asks).
bool AskForPrompt(const Session& session)
{
    return session.MovePointer(4) && WaitFor([&] { return PromptShows(session); });
}

class PasswordTextWayland : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session.Up()) << m_session.Log(); }

    // Types `typed` with wtype, "'" as the dead acute key.
    bool Type(const std::string& typed) const
    {
        for (size_t at = 0; at < typed.size();) {
            const size_t dead = typed.find('\'', at);
            const std::string run = typed.substr(at, dead - at);
            if (!run.empty() && !m_session.TypeText(run))
                return false;
            if (dead == std::string::npos)
                break;
            if (!m_session.TypeKey("dead_acute"))
                return false;
            at = dead + 1;
        }
        return true;
    }

    // Runs the saver with the password set: `nearMiss` typed at its prompt is refused and
    // the saver runs on; `text` ends it.
    void SaverEndsOnlyOn(const std::string& text, const std::string& nearMiss)
    {
        const std::unique_ptr<Child> saver = m_session.StartVortel({ "/s" });
        ASSERT_TRUE(WaitForSaver(m_session)) << m_session.VortelErrors();
        ASSERT_TRUE(AskForPrompt(m_session)) << text;
        ASSERT_TRUE(Type(nearMiss));
        ASSERT_TRUE(m_session.TypeKey("Return"));
        // Refused: the prompt stays up and takes the next password once the first wrong
        // one's delay (a second) is over; the saver runs on.
        Pause(1300);
        EXPECT_FALSE(saver->Ended()) << text << " ended on " << nearMiss;
        ASSERT_TRUE(PromptShows(m_session)) << text;
        ASSERT_TRUE(Type(text));
        ASSERT_TRUE(m_session.TypeKey("Return"));
        EXPECT_TRUE(saver->WaitEnded()) << text << " did not end the saver";
        EXPECT_TRUE(saver->EndedCleanly()) << text;
        if (!saver->Ended())
            kill(saver->Pid(), SIGTERM);
        EXPECT_TRUE(saver->WaitEnded());
    }

    Session m_session;
};

TEST_F(PasswordTextWayland, SlashASetsItAndOnlyTheSameCharactersEndTheSaver)
{
    struct Case {
        const char* typed; // "'" the dead acute
        const char* text; // what it types
        const char* nearMiss; // what the saver must refuse
    };
    const Case cases[] = {
        { "пароль", "пароль", "парол" },
        { "pä€ß", "pä€ß", "päß" },
        // A dead acute and a letter make one character, as the locale's compose table says.
        { "caf'e", "café", "cafe" },
    };
    for (const Case& c : cases) {
        std::remove(m_session.RegistryPath().c_str());
        {
            const std::unique_ptr<Child> change = m_session.StartVortel({ "/a" });
            ASSERT_TRUE(WaitFor([&] {
                return Focused(m_session.WindowTree(), names::kChangePasswordCaption);
            })) << c.text
                << ": " << m_session.VortelErrors();
            Pause(300);
            ASSERT_TRUE(Type(c.typed));
            ASSERT_TRUE(m_session.TypeKey("Tab"));
            ASSERT_TRUE(Type(c.typed));
            ASSERT_TRUE(m_session.TypeKey("Return"));
            ASSERT_TRUE(change->WaitEnded()) << c.text;
            EXPECT_TRUE(change->EndedCleanly()) << c.text;
        }
        const std::string stored = x11_session::FileText(m_session.RegistryPath());
        EXPECT_NE(stored.find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos)
            << c.text << ": the password is off:\n"
            << stored;
        const std::optional<std::string> hash = StoredHash(m_session);
        // The UTF-8 text's hash, as the X11 backend's typing of it makes too. (On to the
        // next case when it is not: the saver would not ask for this one.)
        if (!hash || !Matches(*hash, c.text) || Matches(*hash, c.nearMiss)) {
            ADD_FAILURE() << c.text << ": not the hash of what was typed";
            continue;
        }

        SaverEndsOnlyOn(c.typed, c.nearMiss);
    }
}

// The hash of the UTF-8 text, as the X11 backend's typing or any other makes it, stored
// as it is: the prompt takes the same characters typed here.
TEST_F(PasswordTextWayland, ThePromptTakesTheUtf8TextOfAStoredHash)
{
    for (const char* text : { "пароль", "pä€ß" }) {
        platform::Secret secret;
        for (const char* c = text; *c; ++c)
            secret.Append(*c);
        std::ofstream(m_session.RegistryPath()) << x11_session::StoreText("1",
            "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
                + platform::password::HashPassword(secret).value_or("") + "\"");
        SaverEndsOnlyOn(text, std::string(text) == "pä€ß" ? "päß" : "парол");
    }
}

// The field holds 255 bytes: the 256th letter is refused and said at once, and the OK
// after it changes nothing, rather than keeping a password one letter short of what was typed.
TEST_F(PasswordTextWayland, ALetterTooManyIsSaidAndTheOkChangesNothing)
{
    std::remove(m_session.RegistryPath().c_str());
    const std::unique_ptr<Child> change = m_session.StartVortel({ "/a" });
    ASSERT_TRUE(WaitFor([&] {
        return Focused(m_session.WindowTree(), names::kChangePasswordCaption);
    })) << m_session.VortelErrors();
    Pause(300);
    EXPECT_EQ(ProblemPixels(m_session), 0u) << "a problem said before any was typed";
    const std::string tooLong(256, 'a');
    ASSERT_TRUE(m_session.TypeText(tooLong));
    EXPECT_TRUE(WaitFor([&] { return ProblemPixels(m_session) > 50; })) << "nothing said";
    ASSERT_TRUE(m_session.TypeKey("Tab"));
    ASSERT_TRUE(m_session.TypeText(tooLong));
    ASSERT_TRUE(m_session.TypeKey("Return"));
    Pause(500);
    EXPECT_FALSE(change->Ended()) << "the OK went through";
    EXPECT_FALSE(StoredHash(m_session)) << "a password one letter short was stored";
    EXPECT_TRUE(Focused(m_session.WindowTree(), names::kChangePasswordCaption));
    ASSERT_TRUE(m_session.TypeKey("Escape"));
    ASSERT_TRUE(change->WaitEnded());
    EXPECT_FALSE(StoredHash(m_session));
}

} // namespace

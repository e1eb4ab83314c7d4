// The password windows with text of any script, on the headless backend, typed as the
// backends report it: the change dialog stores the UTF-8 text's hash, says a refused
// character at once, and never switches the password off (nor sets a password) after a
// character was refused; the prompt says it too and takes no password that lost one.
#include "app/main.h"
#include "platform/names.h"
#include "platform/registry.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "saver/password_services.h"
#include "saver/password_windows.h"
#include "saver/vortel_svr.h"
#include "support/password_fixture.h"
#include "toolkit/form.h"
#include "toolkit/password_field.h"
#include "toolkit/pump.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using saver::ChangeProblem;
using toolkit::TextRefusal;
using namespace vortel_test;

// Every visible caption of the window's form that says something about the password.
std::vector<std::string> Said(win32::HWND window)
{
    std::vector<std::string> said;
    if (const auto form = toolkit::FormOfWindow(window))
        for (const toolkit::Control* control : form->Controls())
            for (const char* line : { saver::ChangeProblemText(ChangeProblem::RefusedText),
                     saver::RefusalText(TextRefusal::NotText),
                     saver::RefusalText(TextRefusal::TooLong) })
                if (control->Visible() && control->Caption() == line)
                    said.push_back(line);
    return said;
}

class PasswordTextTest : public PasswordFixture {
protected:
    struct Seen {
        win32::DWORD result = 0;
        std::vector<std::vector<std::string>> saidAfterStep; // what the dialog said then
    };

    // Runs PwdChangePasswordA, doing each step some pumps after the one before while the
    // dialog is up, and noting what the dialog says some pumps after each.
    Seen RunChange(const std::vector<std::function<void(win32::HWND dialog)>>& steps)
    {
        Seen seen;
        std::size_t next = 0;
        int pumps = 0;
        m_onPump = [&] {
            const win32::HWND dialog = Backend().FindWindowByCaption(names::kChangePasswordCaption);
            if (!dialog || ++pumps % 10 != 0)
                return;
            if (next > seen.saidAfterStep.size())
                seen.saidAfterStep.push_back(Said(dialog));
            else if (next < steps.size())
                steps[next++](dialog);
        };
        UsePumpClock(1, 200000, "the dialog did not end");
        seen.result = saver::PwdChangePasswordA("SCRSAVE", 0, 0, 0);
        return seen;
    }

    // The fields in order (Tab between them), then Enter.
    std::function<void(win32::HWND)> Fill(std::vector<std::string> fields)
    {
        return [this, fields](win32::HWND dialog) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i)
                    PushKey(dialog, win32::VK_TAB);
                Type(dialog, fields[i]);
            }
            PushKey(dialog, win32::VK_RETURN);
        };
    }
    std::function<void(win32::HWND)> Esc()
    {
        return [this](win32::HWND dialog) { PushKey(dialog, win32::VK_ESCAPE); };
    }
    void PutPassword(const std::string& text)
    {
        PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf(text)
            + "\"");
    }
};

TEST_F(PasswordTextTest, TheChangeDialogStoresTheHashOfTheTextAsTyped)
{
    for (const std::string text : { "пароль", "abc\xF0\x9D\x84\x9E", "pä€ß" }) {
        PutDesktop("");
        const Seen seen = RunChange({ Fill({ text, text }) });
        EXPECT_EQ(seen.result, 0u) << text;
        EXPECT_TRUE(HashMatches(text)) << text;
        EXPECT_EQ(StoredSwitch(), 1u) << text;
    }
    // The old one in any script too (the last one set).
    const Seen seen = RunChange({ Fill({ "pä€ß", "", "" }) });
    EXPECT_EQ(seen.result, 0u);
    EXPECT_FALSE(StoredHash());
    EXPECT_EQ(StoredSwitch(), 0u);
}

TEST_F(PasswordTextTest, AfterARefusedCharacterAnOkChangesNothing)
{
    // "\xE9" is "é" as the Wayland backend once typed it: one Latin-1 byte, no UTF-8.
    struct Case {
        const char* what;
        std::vector<std::string> fields; // old, new, confirmation
    };
    const Case cases[] = {
        { "both new fields empty but for what they refused", { "old", "\xE9", "\xE9" } },
        { "the same text in both, but for a refused character", { "old", "ab\xE9", "ab\xE9" } },
        { "only the confirmation refused one", { "old", "", "\xE9" } },
        { "a refusal in the old password's field",
            { "ol\xE9"
              "d",
                "", "" } },
    };
    for (const Case& c : cases) {
        PutPassword("old");
        const std::string before = FileText(platform::registry::Path());
        const Seen seen = RunChange({ Fill(c.fields), Esc() });
        EXPECT_EQ(seen.result, saver::ErrorCancelled) << c.what;
        EXPECT_EQ(FileText(platform::registry::Path()), before) << c.what;
        EXPECT_EQ(StoredSwitch(), 1u) << c.what;
        ASSERT_EQ(seen.saidAfterStep.size(), 1u) << c.what;
        EXPECT_EQ(seen.saidAfterStep[0],
            std::vector<std::string>({ saver::ChangeProblemText(ChangeProblem::RefusedText) }))
            << c.what;
    }
}

TEST_F(PasswordTextTest, ARefusalIsSaidAtOnceAndAnEmptyOkAfterItSwitchesOff)
{
    PutPassword("old");
    const Seen seen = RunChange({
        [this](win32::HWND dialog) {
            Type(dialog, "old");
            PushKey(dialog, win32::VK_TAB);
            Type(dialog, "\xE9x"); // cut off by the next key
        },
        [this](win32::HWND dialog) {
            PushKey(dialog, 'U', toolkit::CtrlMask);
            Type(dialog, std::string(256, 'a')); // the last one does not fit
        },
        Fill({ "" }), // the refusals: nothing changes
        Fill({ "old" }), // both new fields left empty as typed: off
    });
    EXPECT_EQ(seen.result, 0u);
    ASSERT_EQ(seen.saidAfterStep.size(), 3u);
    EXPECT_EQ(seen.saidAfterStep[0],
        std::vector<std::string>({ saver::RefusalText(TextRefusal::NotText) }));
    EXPECT_EQ(seen.saidAfterStep[1],
        std::vector<std::string>({ saver::RefusalText(TextRefusal::TooLong) }));
    EXPECT_EQ(seen.saidAfterStep[2],
        std::vector<std::string>({ saver::ChangeProblemText(ChangeProblem::RefusedText) }));
    EXPECT_FALSE(StoredHash());
    EXPECT_EQ(StoredSwitch(), 0u);
}

TEST_F(PasswordTextTest, ThePromptSaysARefusalAndTakesNoPasswordThatLostACharacter)
{
    // The stored password is what the typed text would be without the refused byte.
    PutPassword("päß");
    saver::RegisterPasswordServices();
    std::vector<std::string> said;
    int pumps = 0, prompts = 0, up = 0;
    win32::HWND seen = 0;
    m_onPump = [&] {
        ++pumps;
        if (saver::VortelSvr.IsEmpty())
            return;
        const win32::HWND prompt = Backend().FindWindowByCaption(names::kPasswordPromptCaption);
        if (!prompt) {
            if (seen && prompts == 1) {
                // Refused: the saver runs on; it ends without asking now.
                saver::SetEndWithoutAsking(true);
                PushMouseDown(saver::VortelSvr->hwnd(), 1);
                prompts = 2;
            } else if (!seen && pumps % 50 == 0) {
                PushMouseDown(saver::VortelSvr->hwnd(), 1);
            }
            return;
        }
        if (prompt != seen) {
            seen = prompt;
            prompts = 1;
            up = 0;
        }
        // A few pumps in, once it has been activated and holds the input.
        if (++up == 3)
            Type(prompt, "pä\xE9ß");
        if (up == 10) {
            said = Said(prompt);
            PushKey(prompt, win32::VK_RETURN);
        }
    };
    UsePumpClock(1, 400000, "the saver did not end");
    app::Main("/s");
    toolkit::RunUntilNoFormLoaded();
    EXPECT_EQ(said, std::vector<std::string>({ saver::RefusalText(TextRefusal::NotText) }));
    EXPECT_EQ(prompts, 2) << "the prompt took the password";
}

} // namespace

// The screen-saver password's decisions on the headless backend: the switch as the
// registry holds it, the gate at the saver's close (cursor loops, the service looked up by
// name, the reset of the mouse count), the verification and the change with scripted
// windows, the hash in the registry file, and what traces show of typed text. The real
// windows: password_windows_test.cpp.
#include "app/main.h"
#include "app/signals.h"
#include "platform/modules.h"
#include "platform/password_store.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "saver/password_services.h"
#include "saver/vortel_svr.h"
#include "support/password_fixture.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace store = platform::password;
using platform::Secret;
using saver::ChangeProblem;
using saver::ChangeRequest;
using saver::PromptResult;
using saver::VortelSvr;
using namespace vortel_test;

// The service as the gate sees it, scripted: counts its calls and notes the cursor.
int g_verifyCalls = 0;
// Taken inside the call, because the gate changes the count again before Unload returns.
int g_cursorAtVerify = 0;
// What the next verification answers; tests change it between calls to refuse first and accept
// later.
win32::BOOL g_verifyResult = win32::FALSE;
win32::BOOL FakeVerify(win32::HWND)
{
    ++g_verifyCalls;
    g_cursorAtVerify = CursorCount();
    return g_verifyResult;
}

class PasswordTest : public PasswordFixture {
protected:
    void SetUp() override
    {
        PasswordFixture::SetUp();
        // These are globals and outlive a test, so they start afresh here. The default answer is
        // to refuse, so a gate that asks when it should not also fails to close.
        g_verifyCalls = 0;
        g_verifyResult = win32::FALSE;
    }
    // Puts the fake under the module and export names by which the gate looks the service up.
    // FARPROC is a generic function pointer, so FakeVerify has to keep the signature with which
    // the gate calls it.
    void RegisterFakeVerify()
    {
        platform::RegisterModule("password.cpl",
            { { "VerifyScreenSavePwd", reinterpret_cast<win32::FARPROC>(&FakeVerify) } });
    }
};

// ---- The switch ---------------------------------------------------------------------

TEST_F(PasswordTest, TheSwitchIsOnOnlyForTheNumberOneInFourBytes)
{
    struct Case {
        const char* what;
        std::string lines;
        // The registry section to put the lines in; nullptr writes no file.
        const char* section;
        // The saver's flag uses -1 for on and 0 for off.
        std::int16_t usePassword;
        bool folder = false; // a folder where the file would be
    };
    // The data is read as a little-endian number of at most four bytes, with missing ones taken as
    // zero: 01 and 01 00 00 both give 1. Five bytes do not fit and count as off, and so does any
    // number other than 1.
    const Case cases[] = {
        { "dword 1", R"("ScreenSaveUsePassword"=dword:00000001)", "Control Panel\\Desktop", -1 },
        { "dword 0", R"("ScreenSaveUsePassword"=dword:00000000)", "Control Panel\\Desktop", 0 },
        { "dword 2", R"("ScreenSaveUsePassword"=dword:00000002)", "Control Panel\\Desktop", 0 },
        { "missing value", R"("Other"=dword:00000001)", "Control Panel\\Desktop", 0 },
        { "missing key", R"("ScreenSaveUsePassword"=dword:00000001)", "Control Panel\\Other", 0 },
        { "the string 1 (bytes 31 00)", R"("ScreenSaveUsePassword"="1")", "Control Panel\\Desktop",
            0 },
        { "hex:01", R"("ScreenSaveUsePassword"=hex:01)", "Control Panel\\Desktop", -1 },
        { "hex:01,00,00", R"("ScreenSaveUsePassword"=hex:01,00,00)", "Control Panel\\Desktop", -1 },
        { "five bytes", R"("ScreenSaveUsePassword"=hex:01,00,00,00,00)", "Control Panel\\Desktop",
            0 },
        { "no file at all", "", nullptr, 0 },
        // A file that is there but cannot be read fails closed.
        { "a folder in place of the file", "", nullptr, -1, true },
    };
    for (const Case& c : cases) {
        UseFreshSettingsStore();
        if (c.folder)
            std::filesystem::create_directories(platform::registry::Path());
        if (c.section)
            PutDesktop(c.lines, c.section);
        // Returns with the saver loaded, so the fields it filled from the registry can be looked
        // at here.
        app::Main("/s");
        // An ASSERT, since the lines below go through VortelSvr and need an instance.
        ASSERT_FALSE(VortelSvr.IsEmpty()) << c.what;
        EXPECT_EQ(VortelSvr->UsePassword, c.usePassword) << c.what;
        EXPECT_EQ(VortelSvr->PlatformId, 1) << c.what;
        VortelSvr->UsePassword = 0; // close without asking
        EXPECT_TRUE(toolkit::Unload(*VortelSvr)) << c.what;
        // Showing and hiding the saver moves the cursor count, which would otherwise carry over
        // into the next case.
        SetCursorCount(0);
        // Works for the file and for the empty folder alike, and does nothing when neither is
        // there.
        std::filesystem::remove(platform::registry::Path());
    }
}

// ---- The gate -----------------------------------------------------------------------

TEST_F(PasswordTest, PlatformTwoOrTheSwitchOffNeverAsks)
{
    RegisterFakeVerify();
    struct Case {
        std::int16_t usePassword;
        std::int32_t platformId;
    };
    // The three pairs that must not ask. The fourth, the switch on with platform 1, is the one
    // that does.
    for (const Case c : { Case { -1, 2 }, Case { 0, 1 }, Case { 0, 2 } }) {
        app::Main("/s");
        ASSERT_FALSE(VortelSvr.IsEmpty());
        // Set after loading, so the registry has no say in these cases.
        VortelSvr->UsePassword = c.usePassword;
        VortelSvr->PlatformId = c.platformId;
        EXPECT_TRUE(toolkit::Unload(*VortelSvr)) << c.usePassword << " " << c.platformId;
        SetCursorCount(0);
    }
    EXPECT_EQ(g_verifyCalls, 0);
}

TEST_F(PasswordTest, ARefusalKeepsTheSaverWithTheCursorHiddenAndTheCountReset)
{
    RegisterFakeVerify();
    PutDesktop(R"("ScreenSaveUsePassword"=dword:00000001)");
    app::Main("/s");
    ASSERT_FALSE(VortelSvr.IsEmpty());
    ASSERT_EQ(VortelSvr->UsePassword, -1);
    // Kept apart because VortelSvr is empty once the saver has closed, and the window is still
    // asked about then.
    const win32::HWND hwnd = VortelSvr->hwnd();
    // Whatever the count was, the cursor is shown for the verification and hidden after.
    for (int start : { -1, -4 }) {
        // The count goes up to 1 before the service is called and back down to -1 afterwards. From
        // -4 that takes five calls up and from -1 two, so a fixed number of calls would not do.
        SetCursorCount(start);
        // Already at the number of moves that asks for the password, so a count that was not reset
        // would show below.
        VortelSvr->MouseMoves = 4;
        g_verifyResult = win32::FALSE;
        // False means that the close was called off: the form stays loaded, in the same window.
        EXPECT_FALSE(toolkit::Unload(*VortelSvr)) << start;
        EXPECT_EQ(g_cursorAtVerify, 1) << start;
        EXPECT_EQ(CursorCount(), -1) << start;
        // Asks the backend as well, so that the count and the cursor's real state are seen to
        // agree.
        EXPECT_TRUE(Backend().CursorHidden());
        EXPECT_EQ(VortelSvr->MouseMoves, 0);
        EXPECT_TRUE(Backend().IsWindow(hwnd));
    }
    EXPECT_EQ(g_verifyCalls, 2);
    g_verifyResult = win32::TRUE;
    EXPECT_TRUE(toolkit::Unload(*VortelSvr));
    EXPECT_EQ(g_verifyCalls, 3);
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_FALSE(Backend().IsWindow(hwnd));
    // Shown by the gate (1), then once more by Unload's loop, which always calls once.
    EXPECT_EQ(CursorCount(), 2);
}

TEST_F(PasswordTest, AfterARefusalFourNewMovesAreNeeded)
{
    RegisterFakeVerify();
    PutDesktop(R"("ScreenSaveUsePassword"=dword:00000001)");
    std::vector<int> callsAtMove;
    int pumps = 0;
    // The hook runs as the pump turns and plays the user: after 300 rounds it moves the mouse on
    // each 40th, so the first move comes at round 320. The limit ends the test with the message if
    // the saver stays open.
    WatchPumps(200000, "the saver did not end", [&] {
        ++pumps;
        if (pumps < 300 || pumps % 40 != 0 || VortelSvr.IsEmpty())
            return;
        // The first verification refuses, the second accepts.
        g_verifyResult = g_verifyCalls >= 1 ? win32::TRUE : win32::FALSE;
        // Noted before the move is handled, so a verification caused by one move shows up at the
        // next. The fourth entry is still 0 and the fifth is 1; the eighth move is accepted, so
        // there is no ninth.
        callsAtMove.push_back(g_verifyCalls);
        // The x position differs each time, so each event is a real change of place.
        PushMouseMove(VortelSvr->hwnd(), pumps % 1000, 7);
    });
    app::Main("/s");
    toolkit::RunUntilNoFormLoaded();
    // Moves 1-3 nothing, 4 asks (refused), 5-7 nothing, 8 asks again (accepted).
    EXPECT_EQ(callsAtMove, std::vector<int>({ 0, 0, 0, 0, 1, 1, 1, 1 }));
    EXPECT_EQ(g_verifyCalls, 2);
    EXPECT_TRUE(VortelSvr.IsEmpty());
}

TEST_F(PasswordTest, AServiceThatCannotBeFoundRefuses)
{
    PutDesktop(R"("ScreenSaveUsePassword"=dword:00000001)");
    // Nothing registered; then a module without the export.
    for (int round = 0; round < 2; ++round) {
        // The second round finds the module but not the name in it; both failures must end in a
        // refusal, not in an open door.
        if (round == 1)
            platform::RegisterModule("password.cpl", { { "Other", nullptr } });
        app::Main("/s");
        ASSERT_FALSE(VortelSvr.IsEmpty());
        EXPECT_FALSE(toolkit::Unload(*VortelSvr)) << round;
        EXPECT_FALSE(VortelSvr.IsEmpty());
        // With nobody to verify, switching the password off is how the test gets the form closed.
        VortelSvr->UsePassword = 0;
        EXPECT_TRUE(toolkit::Unload(*VortelSvr));
        SetCursorCount(0);
    }
}

TEST_F(PasswordTest, AnEndingSignalClosesWithoutAsking)
{
    RegisterFakeVerify();
    PutDesktop(R"("ScreenSaveUsePassword"=dword:00000001)");
    app::CloseFormsOnSignals();
    int pumps = 0;
    WatchPumps(200000, "the signal did not end the saver", [&] {
        // raise runs the handler on this thread before it returns, so the signal arrives in the
        // middle of a running pump.
        if (++pumps == 300)
            std::raise(SIGTERM);
    });
    app::Main("/s");
    toolkit::RunUntilNoFormLoaded();
    // Shows that the saver was still running when the signal came and had not ended for another
    // reason.
    EXPECT_GE(pumps, 300);
    // The switch is on and the fake would refuse, so the signal's close has to go past the gate.
    EXPECT_EQ(g_verifyCalls, 0);
    EXPECT_TRUE(VortelSvr.IsEmpty());
    // The gate's own cursor loop did not run, so Unload's loop alone raises the count, and it ends
    // at 1 rather than at 2.
    EXPECT_EQ(CursorCount(), 1);
}

// ---- The verification with a scripted prompt -----------------------------------------

class ScriptedPrompt final : public saver::PasswordPrompt {
public:
    // What the user does: type `text` and Enter, or end it another way.
    enum class Action { TypeAndEnter, Esc, IdleTimeout, GrabFails, ClaimsAcceptedUnchecked };
    // Set by the test before it calls VerifyWith; text matters for TypeAndEnter alone.
    Action action = Action::TypeAndEnter;
    std::string text;
    int asked = 0;
    // The window that the prompt was given; stays 0 if it was not run.
    win32::HWND over = 0;

    // Stands in for the window: it gets the check from VerifyWith and runs it on the typed text,
    // so hashing and comparing are the real ones and just the typing is scripted.
    PromptResult Run(win32::HWND hwnd, const saver::PasswordCheck& check) override
    {
        ++asked;
        over = hwnd;
        switch (action) {
        case Action::TypeAndEnter: {
            Secret typed;
            SetSecret(typed, text);
            return check(typed) ? PromptResult::Accepted : PromptResult::Refused;
        }
        case Action::Esc:
            return PromptResult::Cancelled;
        case Action::IdleTimeout:
            return PromptResult::TimedOut;
        case Action::GrabFails:
            return PromptResult::Failed;
        // Claims success without having called check. VerifyWith must still refuse, so it cannot
        // go by the prompt's answer alone.
        case Action::ClaimsAcceptedUnchecked:
            return PromptResult::Accepted;
        }
        return PromptResult::Failed;
    }
};

TEST_F(PasswordTest, OnlyAnExactMatchWithAGoodHashAccepts)
{
    using Action = ScriptedPrompt::Action;
    const std::string good = HashOf("swordfish");
    // "$y$" is the prefix of yescrypt hashes. The damaged and shortened cases below are cut from
    // this one and need it to be good.
    ASSERT_TRUE(good.starts_with("$y$")) << good;
    struct Case {
        const char* what;
        std::string stored; // the value line, empty for none
        Action action;
        std::string typed;
        win32::BOOL accepted;
        // With no hash stored the answer is yes without a prompt; in each other case the prompt
        // runs, even where the stored hash can match nothing.
        bool asked;
    };
    const std::string name = "\"ScreenSave_Data\"=";
    const std::string goodLine = name + "\"" + good + "\"";
    // The hash of the bytes E9 74 E9. The typed C3 A9 74 C3 A9 turns into exactly these when each
    // character becomes one Latin-1 byte, while a last C3 A8 becomes E8 and does not match.
    const std::string latin1Line = name + "\"" + HashOf("\xE9t\xE9") + "\"";
    const Case cases[] = {
        { "no hash: accepted at once", "", Action::TypeAndEnter, "x", 1, false },
        { "right", goodLine, Action::TypeAndEnter, "swordfish", 1, true },
        { "wrong", goodLine, Action::TypeAndEnter, "swordfis", 0, true },
        { "empty typed", goodLine, Action::TypeAndEnter, "", 0, true },
        { "Esc", goodLine, Action::Esc, "swordfish", 0, true },
        { "timeout", goodLine, Action::IdleTimeout, "swordfish", 0, true },
        { "grab failed", goodLine, Action::GrabFails, "swordfish", 0, true },
        { "a prompt that skips the check", goodLine, Action::ClaimsAcceptedUnchecked, "", 0, true },
        { "damaged hash", name + "\"" + good.substr(0, good.size() - 3) + "\"",
            Action::TypeAndEnter, "swordfish", 0, true },
        { "garbage", name + "\"garbage\"", Action::TypeAndEnter, "garbage", 0, true },
        // Lines of the hash that no longer parse are a damaged hash, not "no password".
        { "closing quote missing", name + "\"" + good, Action::TypeAndEnter, "swordfish", 0, true },
        { "text after the data", goodLine + " x", Action::TypeAndEnter, "swordfish", 0, true },
        { "the name's quote missing", "\"ScreenSave_Data=\"" + good + "\"", Action::TypeAndEnter,
            "swordfish", 0, true },
        { "empty string", name + "\"\"", Action::TypeAndEnter, "", 0, true },
        { "not a string", name + "dword:00000001", Action::TypeAndEnter, "", 0, true },
        // Earlier versions took the keyboard's text as Latin-1 and hashed "été" as its
        // Latin-1 bytes; typed now it arrives as UTF-8 and still matches that hash.
        { "Latin-1 hash, the same word typed", latin1Line, Action::TypeAndEnter,
            "\xC3\xA9t\xC3\xA9", 1, true },
        { "Latin-1 hash, another word typed", latin1Line, Action::TypeAndEnter, "\xC3\xA9t\xC3\xA8",
            0, true },
        { "Latin-1 hash, bytes that are no UTF-8", latin1Line, Action::TypeAndEnter, "\xE9t\xC3", 0,
            true },
        { "UTF-8 hash, the same word typed", name + "\"" + HashOf("\xC3\xA9t\xC3\xA9") + "\"",
            Action::TypeAndEnter, "\xC3\xA9t\xC3\xA9", 1, true },
        // A hash of another method, even of the right password, is not ours.
        { "sha-512 crypt", name + "\"$6$saltsalt$" + std::string(86, 'a') + "\"",
            Action::TypeAndEnter, "swordfish", 0, true },
    };
    for (const Case& c : cases) {
        UseFreshSettingsStore();
        PutDesktop(c.stored);
        ScriptedPrompt prompt;
        prompt.action = c.action;
        prompt.text = c.typed;
        // The number is no real window; it is just handed through, and prompt.over shows that it
        // arrived.
        EXPECT_EQ(saver::VerifyWith(prompt, 0x1234), c.accepted) << c.what;
        EXPECT_EQ(prompt.asked, c.asked ? 1 : 0) << c.what;
        EXPECT_EQ(prompt.over, c.asked ? 0x1234u : 0u) << c.what;
    }
}

// A switch line that does not parse next to a hash fails closed as a damaged hash line
// does: the password is on and even the right one is refused. So do two hash lines, and
// a section header without its ']' above them. A switch that parses decides as before.
TEST_F(PasswordTest, ADamagedSwitchOrTwoHashLinesFailClosed)
{
    using Action = ScriptedPrompt::Action;
    const std::string hash = "\"ScreenSave_Data\"=\"" + HashOf("swordfish") + "\"";
    const std::string header = "[HKEY_CURRENT_USER\\Control Panel\\Desktop]";
    struct Case {
        const char* what;
        // Given whole, since in some cases the damage is in the section header and not in a value.
        std::string text; // the whole file
        std::int16_t usePassword;
        // Whether "swordfish", the password of the good hash, is accepted. VerifyWith goes by the
        // hash lines and not by the switch, which is why "clean off" still has 1 here.
        win32::BOOL rightAccepted;
    };
    const auto file = [&](const std::string& header, const std::string& lines) {
        return "REGEDIT4\n\n" + header + "\n" + lines + "\n";
    };
    // Failing closed shows as the pair -1 and 0: the saver asks, and even the right password is
    // refused. A dword has eight digits, so the ninth makes the line unreadable. With two hash
    // lines neither counts, not even when the last one is right.
    const Case cases[] = {
        { "clean on", file(header, "\"ScreenSaveUsePassword\"=dword:00000001\n" + hash), -1, 1 },
        { "clean off", file(header, "\"ScreenSaveUsePassword\"=dword:00000000\n" + hash), 0, 1 },
        { "nine digits", file(header, "\"ScreenSaveUsePassword\"=dword:000000001\n" + hash), -1,
            0 },
        { "text after it", file(header, "\"ScreenSaveUsePassword\"=dword:00000001 ;on\n" + hash),
            -1, 0 },
        { "a quote missing", file(header, "\"ScreenSaveUsePassword=dword:00000001\n" + hash), -1,
            0 },
        { "the header's ] missing",
            file("[HKEY_CURRENT_USER\\Control Panel\\Desktop",
                "\"ScreenSaveUsePassword\"=dword:00000001\n" + hash),
            -1, 0 },
        { "the header's ] missing after another section",
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
            "\"Speed\"=\"5\"\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\n"
            "\"ScreenSaveUsePassword\"=dword:00000001\n"
                + hash + "\n",
            -1, 0 },
        { "the switch twice",
            file(header,
                "\"ScreenSaveUsePassword\"=dword:00000001\n"
                "\"ScreenSaveUsePassword\"=dword:00000000\n"
                    + hash),
            -1, 0 },
        { "two hash lines, the right one last",
            file(header,
                "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf("other")
                    + "\"\n" + hash),
            -1, 0 },
        { "a good hash line, then a damaged one",
            file(header, "\"ScreenSaveUsePassword\"=dword:00000001\n" + hash + "\n" + hash + " x"),
            -1, 0 },
        // These parse: the number is not 1, so no password is asked.
        { "the text 1", file(header, "\"ScreenSaveUsePassword\"=\"1\"\n" + hash), 0, 1 },
        { "five bytes", file(header, "\"ScreenSaveUsePassword\"=hex:01,00,00,00,00\n" + hash), 0,
            1 },
        // No hash beside it: nothing to protect, nothing to fail closed for.
        { "nine digits, no hash", file(header, "\"ScreenSaveUsePassword\"=dword:000000001"), 0, 1 },
    };
    for (const Case& c : cases) {
        UseFreshSettingsStore();
        const std::filesystem::path path = platform::registry::Path();
        // An ofstream makes the file but not the folders above it.
        std::filesystem::create_directories(path.parent_path());
        // Written directly, since these texts are meant to be malformed in ways that a registry
        // write would not produce.
        std::ofstream(path, std::ios::trunc) << c.text;
        app::Main("/s");
        ASSERT_FALSE(VortelSvr.IsEmpty()) << c.what;
        EXPECT_EQ(VortelSvr->UsePassword, c.usePassword) << c.what;
        VortelSvr->UsePassword = 0; // close without asking
        EXPECT_TRUE(toolkit::Unload(*VortelSvr)) << c.what;
        SetCursorCount(0);
        ScriptedPrompt prompt;
        prompt.action = Action::TypeAndEnter;
        prompt.text = "swordfish";
        // Reads the file again by itself, so clearing UsePassword above to close the saver has no
        // effect on this answer.
        EXPECT_EQ(saver::VerifyWith(prompt, 0x1234), c.rightAccepted) << c.what;
    }
}

TEST_F(PasswordTest, EachFurtherWrongPasswordDoublesTheDelayUpToThirtySeconds)
{
    PutDesktop("\"ScreenSave_Data\"=\"" + HashOf("swordfish") + "\"");
    // The number of wrong passwords is kept outside the prompt and lasts from one VerifyWith to
    // the next, so an earlier test could have left some.
    saver::ForgetWrongPasswords();
    EXPECT_EQ(saver::RetryDelayMs(), 1000u) << "before any";
    ScriptedPrompt wrong;
    wrong.text = "swordfis";
    // The delay after n wrong ones is 1000 * 2^(n-1): the fifth gives 16000, and the sixth would
    // give 32000 but is cut to 30000, where it stays.
    for (win32::DWORD expected : { 1000u, 2000u, 4000u, 8000u, 16000u, 30000u, 30000u }) {
        EXPECT_EQ(saver::VerifyWith(wrong, 0), win32::FALSE);
        EXPECT_EQ(saver::RetryDelayMs(), expected);
    }
    // The right one is still taken, and the next wrong one waits a second again.
    ScriptedPrompt right;
    right.text = "swordfish";
    EXPECT_EQ(saver::VerifyWith(right, 0), win32::TRUE);
    EXPECT_EQ(saver::VerifyWith(wrong, 0), win32::FALSE);
    // One wrong password since the right one, so the doubling has begun again at its first step.
    EXPECT_EQ(saver::RetryDelayMs(), 1000u);
    // A new saver run starts again too.
    EXPECT_EQ(saver::VerifyWith(wrong, 0), win32::FALSE);
    // The wrong password just before this was the second in a row and would have meant 2000.
    saver::ForgetWrongPasswords();
    EXPECT_EQ(saver::RetryDelayMs(), 1000u);
}

TEST_F(PasswordTest, AFileThatCannotBeReadRefuses)
{
    // Something that exists but reads as no file (a folder in its place; also as root).
    const std::string path = platform::registry::Path();
    std::filesystem::create_directories(path);
    ScriptedPrompt prompt;
    prompt.text = "pw";
    EXPECT_EQ(saver::VerifyWith(prompt, 0), win32::FALSE);
    // The prompt still runs, since an unreadable file may hold a password; there is just no typed
    // text that it would accept.
    EXPECT_EQ(prompt.asked, 1);
    std::filesystem::remove(path);
    EXPECT_EQ(saver::VerifyWith(prompt, 0), win32::TRUE) << "no file: no password set";
}

// ---- The change with a scripted dialog ------------------------------------------------

class ScriptedDialog final : public saver::ChangeDialog {
public:
    // One press of OK with the three fields as filled in, or Esc, in which case the texts are not
    // used.
    struct Step {
        bool ok; // false: Esc
        std::string oldPassword, newPassword, confirmation;
    };
    std::vector<Step> steps;
    // Gets one entry for each step played, not one for each Run.
    std::vector<bool> askedOld;
    std::vector<ChangeProblem> problems;

    bool Run(win32::HWND, bool askOld, const saver::ChangeApply& apply) override
    {
        // Plays the steps as one dialog that stays open: a problem leads on to the next step,
        // while success or Esc ends it.
        for (const Step& step : steps) {
            askedOld.push_back(askOld);
            if (!step.ok)
                return false;
            ChangeRequest request;
            SetSecret(request.oldPassword, step.oldPassword);
            SetSecret(request.newPassword, step.newPassword);
            SetSecret(request.confirmation, step.confirmation);
            // No value means that the change was made; otherwise the problem that the dialog would
            // show.
            const std::optional<ChangeProblem> problem = apply(request);
            if (!problem)
                return true;
            problems.push_back(*problem);
        }
        return false; // closed after the last problem
    }
};

TEST_F(PasswordTest, AFirstPasswordIsStoredAsAYescryptHashAndSwitchesItOn)
{
    // A file the user made readable by others becomes the owner's alone with the hash.
    PutDesktop("");
    // Comes after PutDesktop because the file has to exist. Mode 0644 makes the 0600 at the end a
    // result of storing the hash and not of how the file was created.
    chmod(platform::registry::Path().c_str(), 0644);
    ScriptedDialog dialog;
    dialog.steps = { { true, "", "tornado 1", "tornado 1" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), 0u);
    EXPECT_EQ(dialog.askedOld, std::vector<bool>({ false }));
    EXPECT_TRUE(dialog.problems.empty());
    // An ASSERT, because the next line looks inside the optional.
    ASSERT_TRUE(StoredHash());
    EXPECT_TRUE(StoredHash()->starts_with("$y$")) << *StoredHash();
    EXPECT_TRUE(HashMatches("tornado 1"));
    // A mere beginning of the password must not match, so the whole text goes into the hash.
    EXPECT_FALSE(HashMatches("tornado"));
    EXPECT_EQ(StoredSwitch(), 1u);
    const std::string text = FileText(platform::registry::Path());
    // Looks for a part of the password, which would also find it stored with a change at its end.
    EXPECT_EQ(text.find("tornado"), std::string::npos) << text;
    struct stat info { };
    ASSERT_EQ(stat(platform::registry::Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PasswordTest, AChangeNeedsTheOldPasswordAndTheSameNewOneTwice)
{
    const std::string first = HashOf("old one");
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + first + "\"");
    ScriptedDialog dialog;
    // The first step has a matching confirmation but a wrong old password; the second has the
    // right old one and a confirmation that differs in its last letter. The third has both right
    // and is the one that is stored.
    dialog.steps = {
        { true, "wrong", "new one", "new one" },
        { true, "old one", "new one", "new onf" },
        { true, "old one", "new one", "new one" },
    };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), 0u);
    EXPECT_EQ(dialog.askedOld, std::vector<bool>({ true, true, true }));
    EXPECT_EQ(dialog.problems,
        std::vector<ChangeProblem>(
            { ChangeProblem::WrongOldPassword, ChangeProblem::ConfirmationDiffers }));
    EXPECT_TRUE(HashMatches("new one"));
    EXPECT_NE(StoredHash(), first);
}

TEST_F(PasswordTest, ProblemsAndCancelChangeNothing)
{
    const std::string first = HashOf("old one");
    const std::string before
        = "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + first + "\"";
    PutDesktop(before);
    const std::string fileBefore = FileText(platform::registry::Path());
    ScriptedDialog dialog;
    // The first step's empty new password would remove the hash, but the wrong old one stops it.
    // The last step holds a valid change, yet Esc means that it is not applied.
    dialog.steps = { { true, "old on", "", "" }, { true, "old one", "a", "b" },
        { false, "old one", "c", "c" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), saver::ErrorCancelled);
    EXPECT_EQ(dialog.problems.size(), 2u);
    // Compares the whole file, so a changed switch or a line written anew in another form would
    // show as well.
    EXPECT_EQ(FileText(platform::registry::Path()), fileBefore);
}

TEST_F(PasswordTest, AnEmptyNewPasswordRemovesItAndSwitchesItOff)
{
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
        + HashOf("old one") + "\"\n\"Wallpaper\"=\"keep me\"");
    ScriptedDialog dialog;
    // An empty new password, confirmed by an empty one, asks for removal; the old one is needed
    // for that too.
    dialog.steps = { { true, "old one", "", "" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), 0u);
    EXPECT_FALSE(StoredHash());
    // The switch is stored as 0 and not deleted along with the hash.
    EXPECT_EQ(StoredSwitch(), 0u);
    // A value of another program in the same section has to survive the rewriting of the file.
    EXPECT_EQ(platform::registry::ReadString(store::DesktopKey, "Wallpaper"), "keep me");
    // With none set, the next change asks for no old password.
    ScriptedDialog next;
    next.steps = { { true, "", "again", "again" } };
    EXPECT_EQ(saver::ChangeWith(next, 0), 0u);
    EXPECT_EQ(next.askedOld, std::vector<bool>({ false }));
    EXPECT_TRUE(HashMatches("again"));
}

TEST_F(PasswordTest, ADamagedHashRefusesEveryOldPassword)
{
    // Has the right prefix but is no whole hash. It must count as a password that nobody knows,
    // not as none, or anyone could set a new one.
    PutDesktop("\"ScreenSave_Data\"=\"$y$damaged\"");
    ScriptedDialog dialog;
    // Neither an empty old password nor the stored text itself gets through.
    dialog.steps = { { true, "", "new", "new" }, { true, "$y$damaged", "new", "new" } };
    // Both steps meet a problem, so the dialog runs out of steps and closes, which counts as
    // cancelled.
    EXPECT_EQ(saver::ChangeWith(dialog, 0), saver::ErrorCancelled);
    EXPECT_EQ(dialog.problems,
        std::vector<ChangeProblem>(
            { ChangeProblem::WrongOldPassword, ChangeProblem::WrongOldPassword }));
    EXPECT_EQ(StoredHash(), "$y$damaged");
}

// ---- Secrets in traces ------------------------------------------------------------------

TEST_F(PasswordTest, TracesShowAPlaceholderForTypedText)
{
    // Has to come before the calls below, whose lines the test reads from m_trace.
    CaptureTrace();
    Secret secret;
    SetSecret(secret, "hunter2");
    const auto hash = store::HashPassword(secret);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(store::Matches(secret, *hash));
    // Exactly one line for each of the two calls, and an ASSERT, since both are indexed below. The
    // 1 at the end of a line is the call's result; the password itself must not appear.
    ASSERT_EQ(m_trace.size(), 2u);
    EXPECT_EQ(m_trace[0], "HashPassword \"(typed text)\" -> 1");
    EXPECT_EQ(m_trace[1], "CheckPassword \"(typed text)\" -> 1");
}

TEST_F(PasswordTest, ASecretIsWipedAndBounded)
{
    Secret secret;
    SetSecret(secret, "abc");
    EXPECT_STREQ(secret.c_str(), "abc");
    // The text has to end one character earlier, so c_str shows whether the NUL moved along with
    // the size.
    secret.RemoveLast();
    EXPECT_STREQ(secret.c_str(), "ab");
    secret.Clear();
    EXPECT_EQ(secret.size(), 0u);
    // Tries one character more than fits: the last Append finds no room, and the size stays at
    // Capacity - 1.
    for (std::size_t i = 0; i < Secret::Capacity; ++i)
        secret.Append('x');
    EXPECT_EQ(secret.size(), Secret::Capacity - 1) << "room for the NUL";
    EXPECT_FALSE(secret.Append('y'));
    EXPECT_FALSE(secret.Append('\0'));
}

} // namespace

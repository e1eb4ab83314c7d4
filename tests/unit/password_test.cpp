// The screen-saver password on the headless backend: the switch as the registry holds it,
// the gate at the saver's close (cursor loops, the service looked up by name, the reset of
// the mouse count), the verification and the change with scripted windows, the hash in
// the registry file, and the real prompt and dialog driven with events.
#include "app/main.h"
#include "app/signals.h"
#include "platform/modules.h"
#include "platform/password_store.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/win32.h"
#include "saver/password.h"
#include "saver/password_services.h"
#include "saver/password_windows.h"
#include "saver/vortel_svr.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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
using vortel_test::HeadlessTest;

int CursorCount()
{
    const int count = win32::ShowCursor(win32::TRUE) - 1;
    win32::ShowCursor(win32::FALSE);
    return count;
}

void SetCursorCount(int count)
{
    while (CursorCount() < count)
        win32::ShowCursor(win32::TRUE);
    while (CursorCount() > count)
        win32::ShowCursor(win32::FALSE);
}

void SetSecret(Secret& secret, std::string_view text)
{
    secret.Clear();
    for (char c : text)
        secret.Append(c);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A hash made the way the change dialog makes it.
std::string HashOf(std::string_view text)
{
    Secret secret;
    SetSecret(secret, text);
    return store::HashPassword(secret).value_or("");
}

// The service as the gate sees it, scripted: counts its calls and notes the cursor.
int g_verifyCalls = 0;
int g_cursorAtVerify = 0;
win32::BOOL g_verifyResult = win32::FALSE;
win32::BOOL FakeVerify(win32::HWND)
{
    ++g_verifyCalls;
    g_cursorAtVerify = CursorCount();
    return g_verifyResult;
}

class PasswordTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        SetCursorCount(0);
        platform::ClearModules();
        saver::SetEndWithoutAsking(false);
        g_verifyCalls = 0;
        g_verifyResult = win32::FALSE;
    }
    void TearDown() override
    {
        HeadlessTest::TearDown();
        VortelSvr.Reset();
        platform::ClearModules();
        platform::SetClock({});
        saver::SetEndWithoutAsking(false);
        SetCursorCount(0);
    }

    // The registry file with these lines under Control Panel\Desktop.
    void PutDesktop(const std::string& lines, const char* section = "Control Panel\\Desktop")
    {
        const std::filesystem::path path = platform::registry::Path();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::trunc);
        file << "REGEDIT4\n\n[HKEY_CURRENT_USER\\" << section << "]\n" << lines << "\n";
    }
    void RegisterFakeVerify()
    {
        platform::RegisterModule("password.cpl",
            { { "VerifyScreenSavePwd", reinterpret_cast<win32::FARPROC>(&FakeVerify) } });
    }
    // A clock that moves `step` ms at every pump.
    void UsePumpClock(win32::DWORD step, win32::DWORD start = 1000)
    {
        m_now = start;
        platform::SetClock([this] { return m_now; });
        toolkit::SetPumpObserver([this, step] {
            m_now += step;
            if (m_onPump)
                m_onPump();
            if (m_onPumpExtra)
                m_onPumpExtra();
        });
    }

public:
    void PushChar(win32::HWND hwnd, char c)
    {
        platform::Event event;
        event.type = platform::EventType::KeyChar;
        event.hwnd = hwnd;
        event.ch = c;
        Backend().PushEvent(event);
    }
    void PushKey(win32::HWND hwnd, unsigned key, unsigned shift = 0)
    {
        platform::Event event;
        event.type = platform::EventType::KeyDown;
        event.hwnd = hwnd;
        event.key = key;
        event.shift = shift;
        Backend().PushEvent(event);
    }
    // Types as the X11 backend reports it: a KeyDown, then the character.
    void Type(win32::HWND hwnd, std::string_view text)
    {
        for (char c : text) {
            PushKey(hwnd, unsigned(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
            PushChar(hwnd, c);
        }
    }

protected:
    win32::DWORD m_now = 0;
    std::function<void()> m_onPump;
    std::function<void()> m_onPumpExtra;
};

// ---- The switch ---------------------------------------------------------------------

TEST_F(PasswordTest, TheSwitchIsOnOnlyForTheNumberOneInFourBytes)
{
    struct Case {
        const char* what;
        std::string lines;
        const char* section;
        std::int16_t usePassword;
    };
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
    };
    for (const Case& c : cases) {
        UseFreshSettingsStore();
        if (c.section)
            PutDesktop(c.lines, c.section);
        app::Main("/s");
        ASSERT_FALSE(VortelSvr.IsEmpty()) << c.what;
        EXPECT_EQ(VortelSvr->UsePassword, c.usePassword) << c.what;
        EXPECT_EQ(VortelSvr->PlatformId, 1) << c.what;
        VortelSvr->UsePassword = 0; // close without asking
        EXPECT_TRUE(toolkit::Unload(*VortelSvr)) << c.what;
        SetCursorCount(0);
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
    for (const Case c : { Case { -1, 2 }, Case { 0, 1 }, Case { 0, 2 } }) {
        app::Main("/s");
        ASSERT_FALSE(VortelSvr.IsEmpty());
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
    const win32::HWND hwnd = VortelSvr->hwnd();
    // Whatever the count was, the cursor is shown for the verification and hidden after.
    for (int start : { -1, -4 }) {
        SetCursorCount(start);
        VortelSvr->MouseMoves = 4;
        g_verifyResult = win32::FALSE;
        EXPECT_FALSE(toolkit::Unload(*VortelSvr)) << start;
        EXPECT_EQ(g_cursorAtVerify, 1) << start;
        EXPECT_EQ(CursorCount(), -1) << start;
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
    toolkit::SetPumpObserver([&] {
        ++pumps;
        if (pumps < 300 || pumps % 40 != 0 || VortelSvr.IsEmpty())
            return;
        // The first verification refuses, the second accepts.
        g_verifyResult = g_verifyCalls >= 1 ? win32::TRUE : win32::FALSE;
        callsAtMove.push_back(g_verifyCalls);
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
        if (round == 1)
            platform::RegisterModule("password.cpl", { { "Other", nullptr } });
        app::Main("/s");
        ASSERT_FALSE(VortelSvr.IsEmpty());
        EXPECT_FALSE(toolkit::Unload(*VortelSvr)) << round;
        EXPECT_FALSE(VortelSvr.IsEmpty());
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
    toolkit::SetPumpObserver([&] {
        if (++pumps == 300)
            std::raise(SIGTERM);
    });
    app::Main("/s");
    toolkit::RunUntilNoFormLoaded();
    EXPECT_GE(pumps, 300);
    EXPECT_EQ(g_verifyCalls, 0);
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_EQ(CursorCount(), 1);
}

// ---- The verification with a scripted prompt -----------------------------------------

class ScriptedPrompt final : public saver::PasswordPrompt {
public:
    // What the user does: type `text` and Enter, or end it another way.
    enum class Action { TypeAndEnter, Esc, IdleTimeout, GrabFails, ClaimsAcceptedUnchecked };
    Action action = Action::TypeAndEnter;
    std::string text;
    int asked = 0;
    win32::HWND over = 0;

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
    ASSERT_TRUE(good.starts_with("$y$")) << good;
    struct Case {
        const char* what;
        std::string stored; // the value line, empty for none
        Action action;
        std::string typed;
        win32::BOOL accepted;
        bool asked;
    };
    const std::string name = "\"ScreenSave_Data\"=";
    const std::string goodLine = name + "\"" + good + "\"";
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
        { "empty string", name + "\"\"", Action::TypeAndEnter, "", 0, true },
        { "not a string", name + "dword:00000001", Action::TypeAndEnter, "", 0, true },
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
        EXPECT_EQ(saver::VerifyWith(prompt, 0x1234), c.accepted) << c.what;
        EXPECT_EQ(prompt.asked, c.asked ? 1 : 0) << c.what;
        EXPECT_EQ(prompt.over, c.asked ? 0x1234u : 0u) << c.what;
    }
}

TEST_F(PasswordTest, AFileThatCannotBeReadRefuses)
{
    // Something that exists but reads as no file (a folder in its place; also as root).
    const std::string path = platform::registry::Path();
    std::filesystem::create_directories(path);
    ScriptedPrompt prompt;
    prompt.text = "pw";
    EXPECT_EQ(saver::VerifyWith(prompt, 0), win32::FALSE);
    EXPECT_EQ(prompt.asked, 1);
    std::filesystem::remove(path);
    EXPECT_EQ(saver::VerifyWith(prompt, 0), win32::TRUE) << "no file: no password set";
}

// ---- The change with a scripted dialog ------------------------------------------------

class ScriptedDialog final : public saver::ChangeDialog {
public:
    struct Step {
        bool ok; // false: Esc
        std::string oldPassword, newPassword, confirmation;
    };
    std::vector<Step> steps;
    std::vector<bool> askedOld;
    std::vector<ChangeProblem> problems;

    bool Run(win32::HWND, bool askOld, const saver::ChangeApply& apply) override
    {
        for (const Step& step : steps) {
            askedOld.push_back(askOld);
            if (!step.ok)
                return false;
            ChangeRequest request;
            SetSecret(request.oldPassword, step.oldPassword);
            SetSecret(request.newPassword, step.newPassword);
            SetSecret(request.confirmation, step.confirmation);
            const std::optional<ChangeProblem> problem = apply(request);
            if (!problem)
                return true;
            problems.push_back(*problem);
        }
        return false; // closed after the last problem
    }
};

std::optional<std::string> StoredHash()
{
    const store::Stored stored = store::ReadStored();
    if (stored.state != store::StoredState::Hash)
        return std::nullopt;
    return stored.hash;
}

std::optional<std::uint32_t> StoredSwitch()
{
    auto value = platform::registry::Read(store::DesktopKey, store::SwitchValueName);
    if (!value || value->data.size() != 4)
        return std::nullopt;
    return value->data[0] | value->data[1] << 8 | value->data[2] << 16 | value->data[3] << 24;
}

bool HashMatches(std::string_view text)
{
    Secret secret;
    SetSecret(secret, text);
    const auto hash = StoredHash();
    return hash && store::Matches(secret, *hash);
}

TEST_F(PasswordTest, AFirstPasswordIsStoredAsAYescryptHashAndSwitchesItOn)
{
    // A file the user made readable by others becomes the owner's alone with the hash.
    PutDesktop("");
    chmod(platform::registry::Path().c_str(), 0644);
    ScriptedDialog dialog;
    dialog.steps = { { true, "", "tornado 1", "tornado 1" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), 0u);
    EXPECT_EQ(dialog.askedOld, std::vector<bool>({ false }));
    EXPECT_TRUE(dialog.problems.empty());
    ASSERT_TRUE(StoredHash());
    EXPECT_TRUE(StoredHash()->starts_with("$y$")) << *StoredHash();
    EXPECT_TRUE(HashMatches("tornado 1"));
    EXPECT_FALSE(HashMatches("tornado"));
    EXPECT_EQ(StoredSwitch(), 1u);
    const std::string text = FileText(platform::registry::Path());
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
    dialog.steps = { { true, "old on", "", "" }, { true, "old one", "a", "b" },
        { false, "old one", "c", "c" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), saver::ErrorCancelled);
    EXPECT_EQ(dialog.problems.size(), 2u);
    EXPECT_EQ(FileText(platform::registry::Path()), fileBefore);
}

TEST_F(PasswordTest, AnEmptyNewPasswordRemovesItAndSwitchesItOff)
{
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
        + HashOf("old one") + "\"\n\"Wallpaper\"=\"keep me\"");
    ScriptedDialog dialog;
    dialog.steps = { { true, "old one", "", "" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), 0u);
    EXPECT_FALSE(StoredHash());
    EXPECT_EQ(StoredSwitch(), 0u);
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
    PutDesktop("\"ScreenSave_Data\"=\"$y$damaged\"");
    ScriptedDialog dialog;
    dialog.steps = { { true, "", "new", "new" }, { true, "$y$damaged", "new", "new" } };
    EXPECT_EQ(saver::ChangeWith(dialog, 0), saver::ErrorCancelled);
    EXPECT_EQ(dialog.problems,
        std::vector<ChangeProblem>(
            { ChangeProblem::WrongOldPassword, ChangeProblem::WrongOldPassword }));
    EXPECT_EQ(StoredHash(), "$y$damaged");
}

// ---- The real prompt, driven with events ---------------------------------------------

class PromptTest : public PasswordTest {
protected:
    struct Outcome {
        int verifications = 0; // prompts seen
        bool closedByPassword = false;
        std::int16_t movesAfter = -1;
        int cursorWhileUp = 0;
        bool grabbedWhileUp = false;
        bool saverGrabbedAfter = false;
        win32::DWORD upFor = 0; // ms on the clock from the prompt's first pump to its last
    };

    // Runs the saver with password "right one" set, asks once with four moves, hands the
    // prompt to `script` (once), and ends the saver without asking once the prompt is gone.
    Outcome RunPrompt(const std::function<void(win32::HWND prompt)>& script)
    {
        PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
            + HashOf("right one") + "\"");
        saver::RegisterPasswordServices();
        Outcome outcome;
        int pumps = 0, moves = 0, upPumps = 0;
        win32::HWND seen = 0;
        win32::DWORD firstUp = 0, lastUp = 0;
        bool done = false;
        m_onPump = [&] {
            ++pumps;
            ASSERT_LT(pumps, 400000) << "the saver did not end";
            if (VortelSvr.IsEmpty())
                return;
            const win32::HWND prompt = Backend().FindWindowByCaption("Screen Saver Password");
            if (prompt) {
                if (prompt != seen) {
                    seen = prompt;
                    upPumps = 0;
                    ++outcome.verifications;
                    firstUp = m_now;
                    outcome.cursorWhileUp = CursorCount();
                }
                // A few pumps in, once it has been activated and holds the input.
                if (++upPumps == 3)
                    script(prompt);
                outcome.grabbedWhileUp |= Backend().GrabbedWindow() == prompt;
                lastUp = m_now;
                return;
            }
            // Still inside the close the prompt was for (the gate pumps once after it).
            if (seen && !done && VortelSvr->IsClosing())
                return;
            if (seen && !done) {
                done = true;
                outcome.movesAfter = VortelSvr->MouseMoves;
                outcome.saverGrabbedAfter = Backend().GrabbedWindow() == VortelSvr->hwnd();
                outcome.upFor = lastUp - firstUp;
                saver::SetEndWithoutAsking(true);
                PushMouseDown(VortelSvr->hwnd(), 1);
                return;
            }
            if (pumps > 300 && moves < 4 && !seen) {
                ++moves;
                PushMouseMove(VortelSvr->hwnd(), 10 * moves, 10);
            }
        };
        UsePumpClock(1);
        app::Main("/s");
        toolkit::RunUntilNoFormLoaded();
        outcome.closedByPassword = !done && seen;
        return outcome;
    }
};

TEST_F(PromptTest, TheRightPasswordClosesAndEditingKeysWork)
{
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        Type(prompt, "x");
        PushKey(prompt, win32::VK_BACK);
        Type(prompt, "wrong");
        PushKey(prompt, 'U', toolkit::CtrlMask);
        PushChar(prompt, 0x15); // what Ctrl+U types: not text
        Type(prompt, "right one");
        PushKey(prompt, win32::VK_RETURN);
        PushChar(prompt, '\r');
    });
    EXPECT_EQ(outcome.verifications, 1);
    EXPECT_TRUE(outcome.closedByPassword);
    EXPECT_EQ(outcome.cursorWhileUp, 1) << "the pointer is shown while it is up";
    EXPECT_TRUE(outcome.grabbedWhileUp);
    EXPECT_TRUE(VortelSvr.IsEmpty());
}

TEST_F(PromptTest, RefusalsKeepTheSaverAndGiveItTheInputBack)
{
    struct Case {
        const char* what;
        std::function<void(PromptTest&, win32::HWND)> script;
        win32::DWORD minUp, maxUp;
    };
    const Case cases[] = {
        { "wrong password",
            [](PromptTest& t, win32::HWND p) {
                t.Type(p, "right on");
                t.PushKey(p, win32::VK_RETURN);
            },
            saver::WrongPasswordDelayMs - 5, saver::WrongPasswordDelayMs + 500 },
        { "Esc",
            [](PromptTest& t, win32::HWND p) {
                t.Type(p, "right one");
                t.PushKey(p, win32::VK_ESCAPE);
            },
            0, 500 },
        { "30 s without input", [](PromptTest&, win32::HWND) {}, saver::PromptIdleLimitMs - 5,
            saver::PromptIdleLimitMs + 500 },
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunPrompt([&](win32::HWND p) { c.script(*this, p); });
        EXPECT_EQ(outcome.verifications, 1) << c.what;
        EXPECT_FALSE(outcome.closedByPassword) << c.what;
        EXPECT_EQ(outcome.movesAfter, 0) << c.what;
        EXPECT_TRUE(outcome.saverGrabbedAfter) << c.what;
        EXPECT_GE(outcome.upFor, c.minUp) << c.what;
        EXPECT_LE(outcome.upFor, c.maxUp) << c.what;
        EXPECT_TRUE(VortelSvr.IsEmpty()) << c.what;
        saver::SetEndWithoutAsking(false);
        SetCursorCount(0);
        UseFreshSettingsStore();
    }
}

TEST_F(PromptTest, AnErrorOfTheDisplayWhileItIsUpRefuses)
{
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        Backend().AddError();
        Type(prompt, "right one");
        PushKey(prompt, win32::VK_RETURN);
    });
    EXPECT_EQ(outcome.verifications, 1);
    EXPECT_FALSE(outcome.closedByPassword);
    EXPECT_EQ(outcome.movesAfter, 0);
}

TEST_F(PromptTest, AnEndingSignalWhileItIsUpEndsTheSaver)
{
    app::CloseFormsOnSignals();
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        Type(prompt, "not yet");
        std::raise(SIGTERM);
    });
    EXPECT_EQ(outcome.verifications, 1);
    EXPECT_EQ(outcome.movesAfter, -1) << "no refusal: the saver never went on";
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_FALSE(toolkit::AnyFormLoaded());
    EXPECT_FALSE(Backend().ScreenSaverSuspended());
}

TEST_F(PromptTest, ASignalJustAsARefusalEndsStillEndsTheSaver)
{
    app::CloseFormsOnSignals();
    bool raised = false;
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        Type(prompt, "wrong");
        PushKey(prompt, win32::VK_RETURN);
        // The prompt has gone, the gate is hiding the cursor again: the signal comes now.
        m_onPumpExtra = [&] {
            if (!raised && !VortelSvr.IsEmpty() && VortelSvr->IsClosing()
                && !Backend().FindWindowByCaption("Screen Saver Password")) {
                raised = true;
                std::raise(SIGTERM);
            }
        };
    });
    m_onPumpExtra = {};
    EXPECT_TRUE(raised);
    EXPECT_EQ(outcome.movesAfter, -1) << "the saver did not go on";
    EXPECT_TRUE(VortelSvr.IsEmpty());
}

TEST_F(PromptTest, InputKeepsItUpPastThirtySeconds)
{
    // A character every 20 s: never 30 s without input; then Esc.
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        m_onPumpExtra = [this, prompt, next = m_now + 20000, typed = 0]() mutable {
            if (m_now < next)
                return;
            next += 20000;
            if (++typed <= 3)
                Type(prompt, "a");
            else
                PushKey(prompt, win32::VK_ESCAPE);
        };
    });
    m_onPumpExtra = {};
    EXPECT_FALSE(outcome.closedByPassword);
    EXPECT_GE(outcome.upFor, 80000u);
}

TEST_F(PromptTest, AGrabThatFailsRefusesAtOnce)
{
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
        + HashOf("right one") + "\"");
    saver::RegisterPasswordServices();
    int pumps = 0;
    bool closed = true, promptLeft = true;
    win32::DWORD took = ~0u;
    int cursor = 0;
    m_onPump = [&] {
        if (++pumps != 300 || VortelSvr.IsEmpty())
            return;
        Backend().SetGrabsRefused(true);
        const win32::DWORD start = m_now;
        closed = toolkit::Unload(*VortelSvr);
        took = m_now - start;
        promptLeft = Backend().FindWindowByCaption("Screen Saver Password") != 0;
        cursor = CursorCount();
        Backend().SetGrabsRefused(false);
        VortelSvr->UsePassword = 0;
        toolkit::Unload(*VortelSvr);
    };
    UsePumpClock(1);
    app::Main("/s");
    toolkit::RunUntilNoFormLoaded();
    EXPECT_FALSE(closed);
    EXPECT_LT(took, 100u) << "no waiting for input";
    EXPECT_FALSE(promptLeft);
    EXPECT_EQ(cursor, -1);
    EXPECT_TRUE(VortelSvr.IsEmpty());
}

TEST_F(PromptTest, WithNoPasswordSetItAcceptsWithoutAWindow)
{
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001");
    saver::RegisterPasswordServices();
    app::Main("/s");
    ASSERT_FALSE(VortelSvr.IsEmpty());
    const win32::HWND hwnd = VortelSvr->hwnd();
    CaptureTrace();
    EXPECT_TRUE(toolkit::Unload(*VortelSvr));
    EXPECT_TRUE(VortelSvr.IsEmpty());
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(),
                  "VerifyScreenSavePwd " + platform::trace::Hex(hwnd) + " -> 1"),
        m_trace.end());
}

// ---- The real change dialog, driven with events ----------------------------------------

class ChangeDialogTest : public PasswordTest {
protected:
    struct Seen {
        win32::DWORD result = 0;
        win32::RECT rect {};
        platform::WindowDesc made {};
        std::string caption;
        std::vector<bool> upBeforeStep; // the dialog was still up when each step began
    };

    // Runs PwdChangePasswordA, doing step k (typing into the dialog) some pumps after step
    // k - 1, while the dialog is up.
    Seen RunChange(
        win32::HWND owner, const std::vector<std::function<void(win32::HWND dialog)>>& steps)
    {
        Seen seen;
        std::size_t next = 0;
        int pumps = 0;
        m_onPump = [&] {
            ASSERT_LT(++pumps, 200000) << "the dialog did not end";
            const win32::HWND dialog
                = Backend().FindWindowByCaption("Change Screen Saver Password");
            if (!dialog) {
                for (; next < steps.size() && pumps % 10 == 0; ++next)
                    seen.upBeforeStep.push_back(false);
                return;
            }
            if (seen.caption.empty()) {
                seen.caption = Backend().Caption(dialog);
                Backend().GetRootRect(dialog, &seen.rect);
                seen.made = Backend().MadeAs(dialog);
            }
            if (pumps % 10 != 0 || next >= steps.size())
                return;
            seen.upBeforeStep.push_back(true);
            steps[next++](dialog);
        };
        UsePumpClock(1);
        seen.result = saver::PwdChangePasswordA("SCRSAVE", owner, 0, 0);
        return seen;
    }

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
};

TEST_F(ChangeDialogTest, AFirstPasswordInACentredDialog)
{
    const Seen seen = RunChange(0, { Fill({ "new pw", "new pw" }) });
    EXPECT_EQ(seen.result, 0u);
    EXPECT_EQ(seen.caption, "Change Screen Saver Password");
    EXPECT_TRUE(seen.made.dialog);
    EXPECT_EQ(seen.made.owner, 0u);
    // Centred on the 1024 x 768 screen.
    EXPECT_NEAR((seen.rect.left + seen.rect.right) / 2, 512, 4);
    EXPECT_NEAR((seen.rect.top + seen.rect.bottom) / 2, 384, 4);
    EXPECT_TRUE(HashMatches("new pw"));
    EXPECT_EQ(StoredSwitch(), 1u);
}

TEST_F(ChangeDialogTest, OverItsOwnerItAsksForTheOldOneAndSaysWhatIsWrong)
{
    PutDesktop(
        "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf("old") + "\"");
    const win32::HWND owner = Backend().CreateForeignWindow(
        platform::WindowDesc { .x = 100, .y = 80, .width = 500, .height = 400 });
    const Seen seen = RunChange(owner,
        {
            Fill({ "bad", "n1", "n1" }), // wrong old password
            Fill({ "old", "n1", "n2" }), // confirmation differs
            [this](win32::HWND dialog) {
                // Backspace and Ctrl+U edit a field: "olx" -> "ol" -> "old".
                Type(dialog, "olx");
                PushKey(dialog, win32::VK_BACK);
                Type(dialog, "d");
                PushKey(dialog, win32::VK_TAB);
                Type(dialog, "zzz");
                PushKey(dialog, 'U', toolkit::CtrlMask);
                Type(dialog, "n1");
                PushKey(dialog, win32::VK_TAB);
                Type(dialog, "n1");
                PushKey(dialog, win32::VK_RETURN);
            },
        });
    EXPECT_EQ(seen.result, 0u);
    EXPECT_EQ(seen.upBeforeStep, std::vector<bool>({ true, true, true }));
    EXPECT_EQ(seen.made.owner, owner);
    // Centred over the owner.
    EXPECT_NEAR((seen.rect.left + seen.rect.right) / 2, 350, 4);
    EXPECT_NEAR((seen.rect.top + seen.rect.bottom) / 2, 280, 4);
    EXPECT_TRUE(HashMatches("n1"));
}

TEST_F(ChangeDialogTest, EscChangesNothingAndAHandleOfNoWindowIsNoOwner)
{
    PutDesktop("\"ScreenSave_Data\"=\"" + HashOf("old") + "\"");
    const std::string before = FileText(platform::registry::Path());
    const Seen seen = RunChange(0x7777,
        {
            [this](win32::HWND dialog) {
                Type(dialog, "old");
                PushKey(dialog, win32::VK_ESCAPE);
            },
        });
    EXPECT_EQ(seen.result, saver::ErrorCancelled);
    EXPECT_EQ(seen.made.owner, 0u);
    EXPECT_EQ(FileText(platform::registry::Path()), before);
}

TEST_F(ChangeDialogTest, SlashAWithAHandleOwnsTheDialogByIt)
{
    saver::RegisterPasswordServices();
    const win32::HWND owner = Backend().CreateForeignWindow(
        platform::WindowDesc { .x = 10, .y = 10, .width = 300, .height = 300 });
    win32::HWND ownerSeen = 1;
    m_onPump = [&] {
        const win32::HWND dialog = Backend().FindWindowByCaption("Change Screen Saver Password");
        if (!dialog)
            return;
        ownerSeen = Backend().MadeAs(dialog).owner;
        PushKey(dialog, win32::VK_ESCAPE);
    };
    UsePumpClock(1);
    app::Main("/a " + std::to_string(owner));
    EXPECT_EQ(ownerSeen, owner);
    EXPECT_FALSE(toolkit::AnyFormLoaded());
}

// ---- Secrets in traces ------------------------------------------------------------------

TEST_F(PasswordTest, TracesShowAPlaceholderForTypedText)
{
    CaptureTrace();
    Secret secret;
    SetSecret(secret, "hunter2");
    const auto hash = store::HashPassword(secret);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(store::Matches(secret, *hash));
    ASSERT_EQ(m_trace.size(), 2u);
    EXPECT_EQ(m_trace[0], "HashPassword \"(typed text)\" -> 1");
    EXPECT_EQ(m_trace[1], "CheckPassword \"(typed text)\" -> 1");
}

TEST_F(PasswordTest, ASecretIsWipedAndBounded)
{
    Secret secret;
    SetSecret(secret, "abc");
    EXPECT_STREQ(secret.c_str(), "abc");
    secret.RemoveLast();
    EXPECT_STREQ(secret.c_str(), "ab");
    secret.Clear();
    EXPECT_EQ(secret.size(), 0u);
    for (std::size_t i = 0; i < Secret::Capacity; ++i)
        secret.Append('x');
    EXPECT_EQ(secret.size(), Secret::Capacity - 1) << "room for the NUL";
    EXPECT_FALSE(secret.Append('y'));
    EXPECT_FALSE(secret.Append('\0'));
}

} // namespace

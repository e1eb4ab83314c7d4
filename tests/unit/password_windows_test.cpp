// The password windows on the headless backend, driven with events as the X11 backend
// reports them: the prompt over the saver (grab, focus, editing keys, the refusal shown for
// a second, the idle limit, errors and signals) and the change dialog (owner and placement,
// the old password, problems said in the window, Esc).
#include "app/main.h"
#include "app/signals.h"
#include "platform/modules.h"
#include "platform/names.h"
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

// ---- The real prompt, driven with events ---------------------------------------------

class PromptTest : public PasswordFixture {
protected:
    // Filled in by the pump hook of RunPrompt while the saver runs; the initial values stand for
    // things that never happened.
    struct Outcome {
        int verifications = 0; // prompts seen
        // Deduced, not observed: a prompt was seen and the saver never went on after it. An ending
        // signal gives the same value, so the signal tests look at movesAfter instead.
        bool closedByPassword = false;
        // Stays -1 unless the saver is still loaded, and no longer closing, once the prompt has
        // gone. Any other value therefore means a refusal.
        std::int16_t movesAfter = -1;
        int cursorWhileUp = 0;
        // True when the prompt held the grab on at least one of its pumps; it need not hold it on
        // the first.
        bool grabbedWhileUp = false;
        bool saverGrabbedAfter = false;
        win32::DWORD upFor = 0; // ms on the clock from the prompt's first pump to its last
        std::vector<std::string> problems; // each text the prompt said about the password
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
        // Everything happens from inside the pumps that the saver and the prompt run themselves.
        // The hook goes through three phases: moves until a prompt appears, the script while it is
        // up, then either nothing (the saver is gone) or the ending of a saver that went on.
        m_onPump = [&] {
            ++pumps;
            if (VortelSvr.IsEmpty())
                return;
            const win32::HWND prompt = Backend().FindWindowByCaption(names::kPasswordPromptCaption);
            if (prompt) {
                // A new handle counts as another prompt and restarts upPumps, so a second prompt
                // would get the script too. The tests check verifications == 1 to rule that out.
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
                if (const auto form = toolkit::FormOfWindow(prompt)) {
                    for (const toolkit::Control* control : form->Controls()) {
                        const std::string& text = control->Caption();
                        // The text is looked at on every pump, so it is stored only when it
                        // differs from the last one: "Wrong password. Try again in 1 s." standing
                        // there for a second gives one entry, while a changed number of seconds
                        // would give another.
                        if (control->Visible() && text.starts_with("Wrong")
                            && (outcome.problems.empty() || outcome.problems.back() != text))
                            outcome.problems.push_back(text);
                    }
                }
                // Renewed on every pump the prompt is up, since its last pump can't be known until
                // the window is gone.
                lastUp = m_now;
                return;
            }
            // Still inside the close the prompt was for (the gate pumps once after it).
            if (seen && !done && VortelSvr->IsClosing())
                return;
            // The first pump after a refused close. The results are read before the click below,
            // which starts the next close and would change them.
            if (seen && !done) {
                done = true;
                outcome.movesAfter = VortelSvr->MouseMoves;
                outcome.saverGrabbedAfter = Backend().GrabbedWindow() == VortelSvr->hwnd();
                outcome.upFor = lastUp - firstUp;
                // Has to come before the click: the click closes the saver, and with the password
                // still set that would bring up a second prompt.
                saver::SetEndWithoutAsking(true);
                PushMouseDown(VortelSvr->hwnd(), 1);
                return;
            }
            // One move per pump, each to a new x (10, 20, 30, 40), so that none repeats the
            // position before it. They stop for good once a prompt has been seen, so movesAfter
            // isn't raised by moves of the test's own.
            if (pumps > 300 && moves < 4 && !seen) {
                ++moves;
                PushMouseMove(VortelSvr->hwnd(), 10 * moves, 10);
            }
        };
        UsePumpClock(1, 400000, "the saver did not end");
        app::Main("/s");
        // Main returns with the saver still loaded; pumping until no form is left is what lets the
        // hook play the rest.
        toolkit::RunUntilNoFormLoaded();
        outcome.closedByPassword = !done && seen;
        return outcome;
    }
};

TEST_F(PromptTest, TheRightPasswordClosesAndEditingKeysWork)
{
    // Both edits must leave the field empty: "x" less one character, then "wrong" cleared by
    // Ctrl+U. Anything left over, or the 0x15 taken as text, would make the Enter submit something
    // other than "right one", and the prompt would refuse it.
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
    // One way of being refused, with the bounds in ms for how long the prompt may stay up.
    struct Case {
        const char* what;
        std::function<void(PromptTest&, win32::HWND)> script;
        win32::DWORD minUp, maxUp;
        std::vector<std::string> said; // what the prompt says meanwhile
    };
    const Case cases[] = {
        // After the delay (the first wrong one of a run waits a second) it stays up for the
        // next password, until the idle limit.
        { "wrong password",
            [](PromptTest& t, win32::HWND p) {
                // One letter short of "right one": a mere beginning of the password must not pass.
                // With a delay of 1000 ms and an idle limit of 30000 ms, the bounds below are
                // 30995 and 31500.
                t.Type(p, "right on");
                t.PushKey(p, win32::VK_RETURN);
            },
            saver::WrongPasswordDelayMs + saver::PromptIdleLimitMs - 5,
            saver::WrongPasswordDelayMs + saver::PromptIdleLimitMs + 500,
            { "Wrong password. Try again in 1 s." } },
        { "Esc",
            [](PromptTest& t, win32::HWND p) {
                // The full right password, but without Enter: Esc must refuse without looking at
                // what was typed.
                t.Type(p, "right one");
                t.PushKey(p, win32::VK_ESCAPE);
            },
            0, 500, {} },
        { "30 s without input", [](PromptTest&, win32::HWND) {}, saver::PromptIdleLimitMs - 5,
            saver::PromptIdleLimitMs + 500, {} },
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunPrompt([&](win32::HWND p) { c.script(*this, p); });
        EXPECT_EQ(outcome.problems, c.said) << c.what;
        EXPECT_EQ(outcome.verifications, 1) << c.what;
        EXPECT_FALSE(outcome.closedByPassword) << c.what;
        // The refusal starts the count of moves afresh, so the four that brought up the prompt
        // don't count towards the next one.
        EXPECT_EQ(outcome.movesAfter, 0) << c.what;
        EXPECT_TRUE(outcome.saverGrabbedAfter) << c.what;
        EXPECT_GE(outcome.upFor, c.minUp) << c.what;
        EXPECT_LE(outcome.upFor, c.maxUp) << c.what;
        EXPECT_TRUE(VortelSvr.IsEmpty()) << c.what;
        // RunPrompt leaves this set to end its saver. Without the reset the next case would close
        // without a prompt, and its script would never run. The cursor count and the settings are
        // put back for the same reason.
        saver::SetEndWithoutAsking(false);
        SetCursorCount(0);
        UseFreshSettingsStore();
    }
}

TEST_F(PromptTest, AnErrorOfTheDisplayWhileItIsUpRefuses)
{
    // The right password is typed after the error, so only the error can be the cause of the
    // refusal.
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
    // Has to be installed before the script raises SIGTERM, whose default action would end the
    // whole test program.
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
    // A wrong password doesn't take the prompt down at once: it goes at the idle limit. The extra
    // hook therefore waits through many pumps before its moment comes.
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        Type(prompt, "wrong");
        PushKey(prompt, win32::VK_RETURN);
        // The prompt has gone, the gate is hiding the cursor again: the signal comes now.
        m_onPumpExtra = [&] {
            // The hook is set only once the prompt is up, so finding no prompt here means it has
            // gone, not that it is yet to come. RunPrompt does nothing during these same pumps, as
            // the saver is still closing.
            if (!raised && !VortelSvr.IsEmpty() && VortelSvr->IsClosing()
                && !Backend().FindWindowByCaption(names::kPasswordPromptCaption)) {
                raised = true;
                std::raise(SIGTERM);
            }
        };
    });
    // The hook refers to the local variable raised, so it must not outlive this test body.
    m_onPumpExtra = {};
    EXPECT_TRUE(raised);
    EXPECT_EQ(outcome.movesAfter, -1) << "the saver did not go on";
    EXPECT_TRUE(VortelSvr.IsEmpty());
}

TEST_F(PromptTest, InputKeepsItUpPastThirtySeconds)
{
    // A character every 20 s: never 30 s without input; then Esc.
    const Outcome outcome = RunPrompt([&](win32::HWND prompt) {
        // The lambda keeps its own next and typed between pumps, hence mutable. Counted from the
        // script, "a" comes at 20, 40 and 60 s and Esc at 80 s, which gives the 80000 below. If
        // typing did not restart the idle limit, the prompt would be gone after about 30 s.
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
    // Not done with RunPrompt, which drives a prompt that stays up for input; here it is refused
    // before it can take any.
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
        + HashOf("right one") + "\"");
    saver::RegisterPasswordServices();
    int pumps = 0;
    // These start at the values the checks below reject, so a hook that never got to the unload
    // fails the test.
    bool closed = true, promptLeft = true;
    win32::DWORD took = ~0u;
    int cursor = 0;
    m_onPump = [&] {
        // Equal to 300, not at least: the unload may pump and so enter this hook again, and the
        // nested calls must fall through.
        if (++pumps != 300 || VortelSvr.IsEmpty())
            return;
        Backend().SetGrabsRefused(true);
        const win32::DWORD start = m_now;
        // Unloading directly, not by mouse moves, gives the answer of the gate as a return value
        // and lets the clock be read on both sides of it.
        closed = toolkit::Unload(*VortelSvr);
        took = m_now - start;
        promptLeft = Backend().FindWindowByCaption(names::kPasswordPromptCaption) != 0;
        cursor = CursorCount();
        Backend().SetGrabsRefused(false);
        // With the password off the second unload asks nothing, so the saver can end and the loop
        // below returns.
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
    // The switch is on but no hash is stored, so there is nothing to compare with.
    PutDesktop("\"ScreenSaveUsePassword\"=dword:00000001");
    saver::RegisterPasswordServices();
    app::Main("/s");
    ASSERT_FALSE(VortelSvr.IsEmpty());
    const win32::HWND hwnd = VortelSvr->hwnd();
    CaptureTrace();
    EXPECT_TRUE(toolkit::Unload(*VortelSvr));
    EXPECT_TRUE(VortelSvr.IsEmpty());
    // The trace shows that the check was made and answered 1. The unload succeeding would not tell
    // that from a check that was skipped.
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(),
                  "VerifyScreenSavePwd " + platform::trace::Hex(hwnd) + " -> 1"),
        m_trace.end());
}

// ---- The real change dialog, driven with events ----------------------------------------

class ChangeDialogTest : public PasswordFixture {
protected:
    // What the hook of RunChange noted; all but upBeforeStep and corner come from the first pump
    // that finds the dialog.
    struct Seen {
        win32::DWORD result = 0;
        win32::RECT rect {};
        platform::WindowDesc made {};
        std::string caption;
        std::uint32_t corner = 0; // a pixel of the dialog's face, below its last button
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
            ++pumps;
            const win32::HWND dialog = Backend().FindWindowByCaption(names::kChangePasswordCaption);
            if (!dialog) {
                // With the dialog gone the remaining steps can't run; each is noted as false, all
                // in one go. Pumps before the dialog appears count as well, so it has to be up by
                // the tenth.
                for (; next < steps.size() && pumps % 10 == 0; ++next)
                    seen.upBeforeStep.push_back(false);
                return;
            }
            // The empty caption doubles as the mark that nothing has been noted yet.
            if (seen.caption.empty()) {
                seen.caption = Backend().Caption(dialog);
                Backend().GetRootRect(dialog, &seen.rect);
                seen.made = Backend().MadeAs(dialog);
            }
            // One step every tenth pump, which leaves the dialog pumps in between to handle the
            // queued keys and to paint before the next step looks at it.
            if (pumps % 10 != 0 || next >= steps.size())
                return;
            int width = 0, height = 0;
            Backend().GetClientSize(dialog, &width, &height);
            seen.corner = Backend().PresentedPixel(dialog, width - 2, height - 2);
            seen.upBeforeStep.push_back(true);
            steps[next++](dialog);
        };
        UsePumpClock(1, 200000, "the dialog did not end");
        // Doesn't return until the dialog has ended, so the hook has to be in place before the
        // call.
        seen.result = saver::PwdChangePasswordA("SCRSAVE", owner, 0, 0);
        return seen;
    }

    // Types into the field that has the focus and moves on by Tab, so it relies on the dialog
    // starting in its first field. The texts are copied into the returned function, as it runs
    // long after this call. An empty text leaves its field as it is.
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
    // No password is stored yet, so the dialog has only the two new fields; with one stored, the
    // old one comes first and Fill needs three texts.
    const Seen seen = RunChange(0, { Fill({ "new pw", "new pw" }) });
    EXPECT_EQ(seen.result, 0u);
    EXPECT_EQ(seen.caption, names::kChangePasswordCaption);
    EXPECT_TRUE(seen.made.dialog);
    EXPECT_EQ(seen.made.owner, 0u);
    // Centred on the 1024 x 768 screen.
    EXPECT_NEAR((seen.rect.left + seen.rect.right) / 2, 512, 4);
    EXPECT_NEAR((seen.rect.top + seen.rect.bottom) / 2, 384, 4);
    // The dialog's face is painted, not left as the empty (black) image.
    EXPECT_EQ(seen.corner, 0xC0C0C0u);
    EXPECT_TRUE(HashMatches("new pw"));
    EXPECT_EQ(StoredSwitch(), 1u);
}

TEST_F(ChangeDialogTest, OverItsOwnerItAsksForTheOldOneAndSaysWhatIsWrong)
{
    PutDesktop(
        "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf("old") + "\"");
    const win32::HWND owner = Backend().CreateForeignWindow(
        platform::WindowDesc { .x = 100, .y = 80, .width = 500, .height = 400 });
    // Each step starts over from the old password's field. The third can succeed only if the
    // refusals before it put the focus back there and what they left in the fields doesn't join
    // the new typing.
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
                // Were "zzz" not cleared, the field would hold "zzzn1" and differ from the
                // confirmation "n1".
                Type(dialog, "zzz");
                PushKey(dialog, 'U', toolkit::CtrlMask);
                Type(dialog, "n1");
                PushKey(dialog, win32::VK_TAB);
                Type(dialog, "n1");
                PushKey(dialog, win32::VK_RETURN);
            },
        });
    EXPECT_EQ(seen.result, 0u);
    // Up before the second and third steps: neither the wrong old password nor the differing
    // confirmation closed the dialog.
    EXPECT_EQ(seen.upBeforeStep, std::vector<bool>({ true, true, true }));
    EXPECT_EQ(seen.made.owner, owner);
    // Centred over the owner.
    EXPECT_NEAR((seen.rect.left + seen.rect.right) / 2, 350, 4);
    // The middle of the owner: 100 + 500 / 2 = 350 across and 80 + 400 / 2 = 280 down.
    EXPECT_NEAR((seen.rect.top + seen.rect.bottom) / 2, 280, 4);
    EXPECT_TRUE(HashMatches("n1"));
}

TEST_F(ChangeDialogTest, EscChangesNothingAndAHandleOfNoWindowIsNoOwner)
{
    PutDesktop("\"ScreenSave_Data\"=\"" + HashOf("old") + "\"");
    // The whole file is compared, so a rewritten switch would show as well as a changed hash.
    const std::string before = FileText(platform::registry::Path());
    // No window was made with the handle 0x7777; the dialog must still open, with owner 0.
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
        const win32::HWND dialog = Backend().FindWindowByCaption(names::kChangePasswordCaption);
        if (!dialog)
            return;
        ownerSeen = Backend().MadeAs(dialog).owner;
        // Ends the dialog, without which Main would not return. The owner is read first, while the
        // window still exists.
        PushKey(dialog, win32::VK_ESCAPE);
    };
    UsePumpClock(1);
    // The handle is passed as decimal text. The dialog runs inside Main, so no form may be left
    // once it returns.
    app::Main("/a " + std::to_string(owner));
    EXPECT_EQ(ownerSeen, owner);
    EXPECT_FALSE(toolkit::AnyFormLoaded());
}

} // namespace

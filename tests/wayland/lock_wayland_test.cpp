// The saver with a password holding the session on a Wayland compositor, against rival
// clients of the tests' own (tests/tools/wayland_rival.cpp): a session lock where the
// compositor offers one, else the input inhibitor; the prompt inside the saver's own
// surfaces, on one output, following the outputs.
// gtest and the program's headers first: Xlib defines macros that clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/password_store.h"
#include "wayland/wayland_session.h"
// clang-format on

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using namespace wayland_session;

constexpr const char* Password = "s3cret";

// A hash as the program makes them.
std::string HashOf(const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::HashPassword(secret).value_or("");
}

void SetPassword(const Session& session)
{
    std::ofstream(session.RegistryPath()) << x11_session::StoreText("1",
        "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf(Password)
            + "\"");
}

// The prompt's caption bar: the pixels of its colour, which neither the desktop picture nor
// the landscape has (x of the leftmost and rightmost, and how many).
struct Bar {
    size_t pixels = 0;
    int left = 0, right = 0;
};

Bar PromptBar(const Picture& shot)
{
    Bar bar { 0, shot.width, -1 };
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) == 0x000080u) {
                ++bar.pixels;
                bar.left = std::min(bar.left, x);
                bar.right = std::max(bar.right, x);
            }
    return bar;
}

bool PromptShows(const Session& session)
{
    const std::optional<Picture> shot = session.Screenshot();
    return shot && PromptBar(*shot).pixels > 200;
}

// The saver shows on every output: clouds over their upper parts.
bool WaitForSaver(const Session& session)
{
    return WaitFor([&] {
        const std::optional<Picture> shot = session.Screenshot();
        if (!shot)
            return false;
        for (const OutputSpec& o : session.Outputs()) {
            const size_t area = size_t(o.width) * size_t(o.height / 8);
            if (DifferingFromDesktop(*shot, o.x, o.y, o.width, o.height / 8) < area / 4)
                return false;
        }
        return true;
    });
}

bool WaitForDesktop(const Session& session)
{
    return WaitFor([&] {
        const std::optional<Picture> shot = session.Screenshot();
        if (!shot)
            return false;
        for (const OutputSpec& o : session.Outputs())
            if (DifferingFromDesktop(*shot, o.x, o.y, o.width, o.height) != 0)
                return false;
        return true;
    });
}

// The prompt comes at the fourth move; the right password, typed on the keyboard that was
// there from the start (as a user's is: wtype makes a new one each time), ends the saver.
bool AskAndAnswer(const Session& session, Child& saver)
{
    // Typed a moment after the prompt shows, as a person does: under a session lock the
    // keyboard comes to the prompt with a surface of its own that the compositor maps a
    // frame or so later.
    return session.MovePointer(4) && WaitFor([&] { return PromptShows(session); })
        && (Pause(200), true) && session.TypeSteadily(std::string(Password) + "\n")
        && saver.WaitEnded() && saver.EndedCleanly();
}

class LockWayland : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session->Up()) << m_session->Log(); }

    bool Offers(const char* interface) const
    {
        return m_session->Run({ m_session->RivalPath(), "has", interface });
    }
    // The rival's try at the session lock (or the input inhibitor): true when it had it.
    bool RivalLocks() const { return m_session->Run({ m_session->RivalPath(), "lock" }); }
    bool RivalInhibits() const { return m_session->Run({ m_session->RivalPath(), "inhibit" }); }
    // The compositor of this test offers the session lock (sway >= 1.8), else the input
    // inhibitor (sway 1.7).
    bool Locks() const { return Offers("ext_session_lock_manager_v1"); }
    bool Inhibits() const { return Offers("zwlr_input_inhibit_manager_v1"); }

    std::unique_ptr<Session> m_session = std::make_unique<Session>();
};

TEST_F(LockWayland, AnOverlayOfAnotherClientGetsNoKeyWhileThePasswordIsTyped)
{
    SetPassword(*m_session);
    // An invisible overlay surface asking for the keyboard, made while the saver runs:
    // before the prompt shows, or once it shows.
    for (const bool afterPrompt : { false, true }) {
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
        const std::string log = m_session->Home() + "/rival.log";
        std::unique_ptr<Child> rival;
        auto startRival = [&] {
            rival = m_session->Start({ m_session->RivalPath(), "overlay" }, {}, log);
            return WaitFor(
                [&] { return x11_session::FileText(log).find("ready") != std::string::npos; });
        };
        if (!afterPrompt) {
            ASSERT_TRUE(startRival()) << x11_session::FileText(log);
        }
        ASSERT_TRUE(m_session->MovePointer(4));
        ASSERT_TRUE(WaitFor([&] { return PromptShows(*m_session); }));
        if (afterPrompt) {
            ASSERT_TRUE(startRival()) << x11_session::FileText(log);
        }
        Pause(200); // a person's moment before typing
        ASSERT_TRUE(m_session->TypeSteadily(std::string(Password) + "\n"));
        EXPECT_TRUE(saver->WaitEnded()) << afterPrompt;
        EXPECT_TRUE(saver->EndedCleanly()) << afterPrompt << ": " << m_session->VortelErrors();
        EXPECT_EQ(x11_session::FileText(log).find("key"), std::string::npos)
            << afterPrompt << ": " << x11_session::FileText(log);
        // With the saver gone it gets keys, as any overlay asking for the keyboard does.
        EXPECT_TRUE(WaitForDesktop(*m_session));
        ASSERT_TRUE(m_session->TypeSteadily("a"));
        EXPECT_TRUE(WaitFor([&] {
            return x11_session::FileText(log).find("key") != std::string::npos;
        })) << "the rival never gets keys: "
            << x11_session::FileText(log);
        kill(rival->Pid(), SIGTERM);
        rival->WaitEnded();
    }
}

TEST_F(LockWayland, AFullscreenWindowStaysCoveredThroughThePrompt)
{
    // A white window, fullscreen: the compositor draws it above the top layer.
    ASSERT_TRUE(m_session->OpenWindow("fullscreen"));
    ASSERT_TRUE(m_session->Command({ "fullscreen", "enable" }));
    SetPassword(*m_session);
    // The saver's clouds over the upper part of the output: pixels that are neither the
    // window's white nor the black the compositor puts round it.
    auto clouds = [&] {
        const std::optional<Picture> shot = m_session->Screenshot();
        if (!shot)
            return size_t(0);
        size_t n = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 640; ++x)
                n += shot->At(x, y) != 0xFFFFFFu && shot->At(x, y) != 0u;
        return n;
    };
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitFor([&] { return clouds() > 640 * 60 / 4; })) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->MovePointer(4));
    ASSERT_TRUE(WaitFor([&] { return PromptShows(*m_session); }));
    // A while with the prompt up: the saver stays over the window all along.
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(clouds(), size_t(640 * 60 / 4)) << "the window shows at " << i;
        Pause(200);
    }
    ASSERT_TRUE(m_session->TypeSteadily(std::string(Password) + "\n"));
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
}

TEST_F(LockWayland, KeyBindingsDoNothingWhileItRunsWithAPassword)
{
    // Super+f makes the focused window fullscreen, Super+t runs a command that leaves a file.
    char pattern[] = "/tmp/vortel-bound-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const std::string ran = folder + "/ran";
    m_session = std::make_unique<Session>(std::vector<OutputSpec> { OutputSpec {} }, 1, false,
        false, Compositor::Sway,
        "bindsym Mod4+f fullscreen toggle\nbindsym Mod4+t exec touch " + ran + "\n");
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    ASSERT_TRUE(m_session->OpenWindow("behind"));
    // The bindings work on the desktop.
    ASSERT_TRUE(m_session->SuperChord('t'));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(ran); })) << "no binding runs";
    ASSERT_TRUE(m_session->SuperChord('f'));
    ASSERT_TRUE(WaitFor(
        [&] { return NodeSays(m_session->WindowTree(), "behind", "\"fullscreen_mode\": 1"); }));
    ASSERT_TRUE(m_session->SuperChord('f'));
    ASSERT_TRUE(WaitFor(
        [&] { return !NodeSays(m_session->WindowTree(), "behind", "\"fullscreen_mode\": 1"); }));
    std::filesystem::remove(ran);
    SetPassword(*m_session);
    // Held as the compositor offers (a lock, or the input inhibitor with shortcuts inhibited),
    // then with the shortcuts inhibitor alone, the others hidden from the saver.
    for (const bool shortcutsAlone : { false, true }) {
        if (shortcutsAlone
            && (!Offers("zwp_keyboard_shortcuts_inhibit_manager_v1")
                || !m_session->HideGlobals(
                    { "ext_session_lock_manager_v1", "zwlr_input_inhibit_manager_v1" })))
            break;
        // The window covers the desktop: the saver is up once its clouds change the picture
        // (of the desktop once the last saver has gone).
        Pause(300);
        const std::optional<Picture> before = m_session->Screenshot();
        ASSERT_TRUE(before);
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        ASSERT_TRUE(WaitFor([&] {
            const std::optional<Picture> now = m_session->Screenshot();
            size_t changed = 0;
            for (int y = 0; now && y < 60; ++y)
                for (int x = 0; x < 640; ++x)
                    changed += now->At(x, y) != before->At(x, y);
            return changed > 640 * 60 / 4;
        })) << m_session->VortelErrors();
        // While the saver runs (the first brings the prompt), then while the prompt is up.
        for (const char* when : { "the saver", "the prompt" }) {
            ASSERT_TRUE(m_session->SuperChord('f'));
            ASSERT_TRUE(m_session->SuperChord('t'));
            Pause(500);
            EXPECT_FALSE(std::filesystem::exists(ran)) << shortcutsAlone << ", " << when;
            EXPECT_FALSE(NodeSays(m_session->WindowTree(), "behind", "\"fullscreen_mode\": 1"))
                << shortcutsAlone << ", " << when;
            EXPECT_TRUE(PromptShows(*m_session))
                << shortcutsAlone << ", " << when << ": no prompt, or something covers it";
        }
        kill(saver->Pid(), SIGTERM);
        EXPECT_TRUE(saver->WaitEnded());
        EXPECT_TRUE(saver->EndedCleanly());
    }
    std::filesystem::remove_all(folder);
}

TEST_F(LockWayland, ThePromptIsOnOneOutputAndMovesWhenThatOutputGoes)
{
    // Two equal outputs side by side that can be taken away.
    m_session = std::make_unique<Session>(
        std::vector<OutputSpec> { { 0, 0, 640, 480 }, { 640, 0, 640, 480 } }, 1, false, true);
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    SetPassword(*m_session);
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->MovePointer(4));
    std::optional<Picture> shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session->Screenshot();
        return shot && PromptBar(*shot).pixels > 200;
    }));
    // Centred on one output, not across the seam between them.
    const Bar bar = PromptBar(*shot);
    const bool left = bar.right < 640;
    EXPECT_TRUE(left || bar.left >= 640) << bar.left << " to " << bar.right;
    const int centre = (bar.left + bar.right + 1) / 2;
    EXPECT_NEAR(centre, left ? 320 : 960, 4) << bar.left << " to " << bar.right;
    // That output goes: the prompt comes back on the other, and the password ends the saver.
    ASSERT_TRUE(m_session->RemoveOutput(left ? 0 : 1));
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session->Screenshot();
        return shot && shot->width == 640 && PromptBar(*shot).pixels > 200;
    })) << "no prompt on the output left: "
        << m_session->VortelErrors();
    const Bar moved = PromptBar(*shot);
    EXPECT_NEAR((moved.left + moved.right + 1) / 2, 320, 4);
    ASSERT_TRUE(m_session->TypeSteadily(std::string(Password) + "\n"));
    ASSERT_TRUE(m_session->TypeKey("Return"));
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly()) << m_session->VortelErrors();
}

TEST_F(LockWayland, TheInputInhibitorIsHeldWhileItRunsWithAPassword)
{
    if (Locks() || !Inhibits())
        GTEST_SKIP() << "the compositor offers a session lock, or no input inhibitor";
    for (const bool password : { false, true }) {
        if (password)
            SetPassword(*m_session);
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        ASSERT_TRUE(WaitForSaver(*m_session)) << password << ": " << m_session->VortelErrors();
        // Without a password nothing is held; with one, another client cannot have it.
        EXPECT_EQ(RivalInhibits(), !password) << password;
        if (password)
            ASSERT_TRUE(AskAndAnswer(*m_session, *saver)) << m_session->VortelErrors();
        else
            ASSERT_TRUE(m_session->Click() && saver->WaitEnded());
        // Let go at the end.
        EXPECT_TRUE(RivalInhibits()) << password;
    }
    EXPECT_EQ(m_session->VortelErrors(), "");
}

TEST_F(LockWayland, WhenAnotherClientHoldsTheInhibitorItSaysSoAndRunsOn)
{
    if (Locks() || !Inhibits())
        GTEST_SKIP() << "the compositor offers a session lock, or no input inhibitor";
    const std::string log = m_session->Home() + "/rival.log";
    const std::unique_ptr<Child> rival
        = m_session->Start({ m_session->RivalPath(), "hold-inhibit", "3" }, {}, log);
    ASSERT_TRUE(WaitFor([&] { return x11_session::FileText(log) == "held\n"; }));
    SetPassword(*m_session);
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    const std::string errors = m_session->VortelErrors();
    EXPECT_NE(errors.find("input inhibitor"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // Once the other lets go, the saver takes input as usual and the password ends it.
    ASSERT_TRUE(rival->WaitEnded());
    ASSERT_TRUE(AskAndAnswer(*m_session, *saver)) << m_session->VortelErrors();
}

TEST_F(LockWayland, TheSessionIsLockedWhileItRunsWithAPasswordAndUnlockedAtItsEnd)
{
    if (!Locks())
        GTEST_SKIP() << "the compositor offers no session lock (ext_session_lock_manager_v1)";
    struct Case {
        const char* what;
        bool password;
        std::function<bool(const Session&, Child&)> end;
    };
    const Case cases[] = {
        { "no password", false,
            [](const Session& s, Child& c) { return s.Click() && c.WaitEnded(); } },
        { "the password", true, [](const Session& s, Child& c) { return AskAndAnswer(s, c); } },
        { "SIGTERM", true,
            [](const Session&, Child& c) {
                return kill(c.Pid(), SIGTERM) == 0 && c.WaitEnded() && c.EndedCleanly();
            } },
        { "SIGINT", true,
            [](const Session&, Child& c) {
                return kill(c.Pid(), SIGINT) == 0 && c.WaitEnded() && c.EndedCleanly();
            } },
        { "SIGHUP while the prompt is up", true,
            [](const Session& s, Child& c) {
                return s.MovePointer(4) && WaitFor([&] { return PromptShows(s); })
                    && kill(c.Pid(), SIGHUP) == 0 && c.WaitEnded() && c.EndedCleanly();
            } },
    };
    for (const Case& c : cases) {
        if (c.password)
            SetPassword(*m_session);
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        ASSERT_TRUE(WaitForSaver(*m_session)) << c.what << ": " << m_session->VortelErrors();
        // Locked by the saver, another client's lock is refused; without a password the
        // session is not locked, and the other client's lock is granted.
        EXPECT_EQ(RivalLocks(), !c.password) << c.what;
        ASSERT_TRUE(c.end(*m_session, *saver)) << c.what << ": " << m_session->VortelErrors();
        EXPECT_TRUE(WaitForDesktop(*m_session)) << c.what;
        EXPECT_TRUE(RivalLocks()) << c.what << ": still locked";
    }
    EXPECT_EQ(m_session->VortelErrors(), "");
}

TEST_F(LockWayland, AfterAKillNoPixelOfTheDesktopShowsAndAnotherStartUnlocks)
{
    if (!Locks())
        GTEST_SKIP() << "the compositor offers no session lock (ext_session_lock_manager_v1)";
    SetPassword(*m_session);
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    kill(saver->Pid(), SIGKILL);
    ASSERT_TRUE(saver->WaitEnded());
    // The compositor keeps the session locked: for a while, not one pixel of the desktop.
    std::optional<Picture> blank;
    for (int i = 0; i < 5; ++i) {
        Pause(300);
        blank = m_session->Screenshot();
        ASSERT_TRUE(blank);
        EXPECT_EQ(DifferingFromDesktop(*blank, 0, 0, 640, 480), size_t(640) * 480) << i;
    }
    // What the user does then: start the saver again; it takes the lock over (its landscape
    // is the blank screen it found, its clouds pile up over it), and the password unlocks
    // the session. (A click asks: the compositor may tell the new saver of the pointer only
    // at its first move, which then counts as no move.)
    const std::unique_ptr<Child> again = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Picture> now = m_session->Screenshot();
        size_t changed = 0;
        for (int y = 0; now && y < 60; ++y)
            for (int x = 0; x < 640; ++x)
                changed += now->At(x, y) != blank->At(x, y);
        return changed > 640 * 60 / 4;
    })) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->Click());
    ASSERT_TRUE(WaitFor([&] { return PromptShows(*m_session); })) << m_session->VortelErrors();
    Pause(200);
    ASSERT_TRUE(m_session->TypeSteadily(std::string(Password) + "\n"));
    EXPECT_TRUE(again->WaitEnded());
    EXPECT_TRUE(again->EndedCleanly()) << m_session->VortelErrors();
    EXPECT_TRUE(WaitForDesktop(*m_session));
    EXPECT_TRUE(RivalLocks());
}

TEST_F(LockWayland, WhenTheCompositorRefusesTheLockItSaysSoAndRunsOn)
{
    if (!Locks())
        GTEST_SKIP() << "the compositor offers no session lock (ext_session_lock_manager_v1)";
    // Another client holds the lock for a few seconds.
    const std::string log = m_session->Home() + "/rival.log";
    const std::unique_ptr<Child> rival
        = m_session->Start({ m_session->RivalPath(), "hold-lock", "3" }, {}, log);
    ASSERT_TRUE(WaitFor([&] { return x11_session::FileText(log) == "locked\n"; }));
    SetPassword(*m_session);
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitFor([&] { return !m_session->VortelErrors().empty(); }));
    const std::string errors = m_session->VortelErrors();
    EXPECT_NE(errors.find("refused to lock"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // Once the other lets go the saver shows, as it would without a lock, and still asks.
    ASSERT_TRUE(rival->WaitEnded());
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    EXPECT_FALSE(saver->Ended());
    ASSERT_TRUE(AskAndAnswer(*m_session, *saver)) << m_session->VortelErrors();
}

} // namespace

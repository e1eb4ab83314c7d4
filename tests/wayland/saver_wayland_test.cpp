// The full-screen saver on a Wayland compositor: real vortel processes on a headless sway of
// their own, the desktop drawn by our client, looked at with grim, driven by our virtual
// pointer and by wtype.
// gtest and the program's headers first: Xlib defines macros that clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/password_store.h"
#include "wayland/wayland_session.h"
// clang-format on

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace wayland_session;

class SaverWayland : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session->Up()) << m_session->Log(); }

    // The screenshot once the saver shows: clouds over the upper part of every output,
    // which the desktop shows nowhere. Empty when it does not come.
    static std::optional<Picture> WaitForSaver(const Session& session)
    {
        std::optional<Picture> shot;
        const bool shown = WaitFor([&] {
            shot = session.Screenshot();
            if (!shot)
                return false;
            for (const OutputSpec& o : session.Outputs()) {
                const size_t area = size_t(o.width) * size_t(o.height / 8);
                if (DifferingFromDesktop(*shot, o.x, o.y, o.width, o.height / 8) < area / 4)
                    return false;
            }
            return true;
        });
        return shown ? shot : std::nullopt;
    }
    // True once every output shows the desktop whole again.
    bool WaitForDesktop(const Session& session) const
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
    // True once the picture has changed in the upper part of the first output: the saver
    // drew a frame, and so read what came before it.
    bool WaitForAnimation(const Session& session) const
    {
        const std::optional<Picture> before = session.Screenshot();
        const OutputSpec& o = session.Outputs()[0];
        return before && WaitFor([&] {
            const std::optional<Picture> now = session.Screenshot();
            if (!now)
                return false;
            for (int y = 0; y < o.height / 2; ++y)
                for (int x = 0; x < o.width; ++x)
                    if (now->At(x, y) != before->At(x, y))
                        return true;
            return false;
        });
    }
    // Whether another process holds the saver's instance lock.
    bool LockHeld(const Session& session) const
    {
        const int fd = open((session.RuntimeDir() + "/vortel-saver.lock").c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return held;
    }

    std::unique_ptr<Session> m_session = std::make_unique<Session>();
};

TEST_F(SaverWayland, TheLandscapeIsTheDesktopOnEveryOutput)
{
    // Two outputs of different sizes side by side: one screen of their bounding box.
    m_session = std::make_unique<Session>(
        std::vector<OutputSpec> { { 0, 0, 480, 360 }, { 480, 0, 320, 240 } });
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    const std::optional<Picture> shown = WaitForSaver(*m_session);
    ASSERT_TRUE(shown) << m_session->VortelErrors();
    // The clouds pile up in the upper part of the screen (360 high); below them each output
    // shows its own part of the desktop, pixel for pixel.
    EXPECT_EQ(DifferingFromDesktop(*shown, 0, 200, 480, 160), 0u);
    EXPECT_EQ(DifferingFromDesktop(*shown, 480, 160, 320, 80), 0u);
    EXPECT_FALSE(saver->Ended()) << m_session->VortelErrors();
    EXPECT_EQ(m_session->VortelErrors(), "");
    kill(saver->Pid(), SIGTERM);
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
}

TEST_F(SaverWayland, ThreeMovesKeepItAndTheFourthEndsIt)
{
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->MovePointer(3));
    // Nothing should end it now. Once it has drawn again (and so read the moves), give it
    // time to (wrongly) end.
    ASSERT_TRUE(WaitForAnimation(*m_session)) << "the picture stands still";
    Pause(700);
    EXPECT_FALSE(saver->Ended());
    ASSERT_TRUE(m_session->MovePointer(1));
    ASSERT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
    EXPECT_TRUE(WaitForDesktop(*m_session));
}

TEST_F(SaverWayland, AButtonOrAKeyEndsIt)
{
    struct Case {
        const char* what;
        std::function<bool(const Session&)> act;
    };
    const Case cases[] = {
        { "a click", [](const Session& s) { return s.Click(); } },
        { "a key", [](const Session& s) { return s.TypeKey("a"); } },
        { "Escape", [](const Session& s) { return s.TypeKey("Escape"); } },
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        ASSERT_TRUE(WaitForSaver(*m_session)) << c.what << ": " << m_session->VortelErrors();
        ASSERT_TRUE(c.act(*m_session)) << c.what;
        EXPECT_TRUE(saver->WaitEnded()) << c.what;
        EXPECT_TRUE(saver->EndedCleanly()) << c.what;
        EXPECT_TRUE(WaitForDesktop(*m_session)) << c.what;
    }
}

TEST_F(SaverWayland, ASecondStartEndsAtOnceAndTheFirstRunsOn)
{
    const std::unique_ptr<Child> first = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    EXPECT_TRUE(LockHeld(*m_session));
    const std::unique_ptr<Child> second = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(second->WaitEnded());
    EXPECT_TRUE(second->EndedCleanly());
    EXPECT_FALSE(first->Ended());
    // Still the first one's picture, moving.
    EXPECT_TRUE(WaitForAnimation(*m_session));
    ASSERT_TRUE(m_session->Click());
    EXPECT_TRUE(first->WaitEnded());
    EXPECT_FALSE(LockHeld(*m_session));
}

TEST_F(SaverWayland, AnEndingSignalOrAKillLeavesNoSurfaceAndNoLock)
{
    for (int signal : { SIGTERM, SIGINT, SIGKILL }) {
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        ASSERT_TRUE(WaitForSaver(*m_session)) << signal << ": " << m_session->VortelErrors();
        ASSERT_TRUE(LockHeld(*m_session)) << signal;
        kill(saver->Pid(), signal);
        ASSERT_TRUE(saver->WaitEnded()) << signal;
        if (signal != SIGKILL) {
            EXPECT_TRUE(saver->EndedCleanly()) << signal;
        }
        EXPECT_TRUE(WaitForDesktop(*m_session)) << signal;
        EXPECT_FALSE(LockHeld(*m_session)) << signal;
    }
    // And the next start runs.
    const std::unique_ptr<Child> next = m_session->StartVortel({ "/s" });
    EXPECT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    EXPECT_FALSE(next->Ended());
}

TEST_F(SaverWayland, AskedForX11WithoutAnXDisplayItSaysSoInOneLine)
{
    // The session has no X display: the saver comes up on Wayland by itself (the tests
    // above), and asked for X11 by name it says there is none, in one line.
    const std::unique_ptr<Child> saver
        = m_session->StartVortel({ "/s" }, { { "VORTEL_BACKEND", "x11" } });
    ASSERT_TRUE(saver->WaitEnded());
    EXPECT_EQ(saver->ExitCode(), 1);
    const std::string errors = m_session->VortelErrors();
    EXPECT_NE(errors.find("cannot open the X display"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_F(SaverWayland, ThePointerIsHiddenOverTheSaver)
{
    // A compositor that shows its pointer in screenshots; the pointer low on the desktop,
    // where the saver shows the desktop unchanged for a long while.
    m_session = std::make_unique<Session>(std::vector<OutputSpec> { OutputSpec {} }, 1, true);
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    auto pointerShowsAt = [&](int x, int y) {
        const std::optional<Picture> shot = m_session->Screenshot();
        return shot && DifferingFromDesktop(*shot, x, y, 24, 24) > 20;
    };
    ASSERT_TRUE(m_session->PointerTo(100, 400));
    ASSERT_TRUE(WaitFor([&] { return pointerShowsAt(100, 400); })) << "no pointer shows";
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    // Moved over the saver (one move: not enough to end it), the pointer shows nowhere near
    // where it is. (Where it was, the compositor may show its last picture a while longer.)
    ASSERT_TRUE(m_session->PointerTo(400, 400));
    ASSERT_TRUE(WaitForAnimation(*m_session));
    EXPECT_FALSE(pointerShowsAt(400, 400));
    EXPECT_FALSE(saver->Ended());
}

// A hash as the program makes them.
std::string HashOf(const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::HashPassword(secret).value_or("");
}

// Whether the password prompt shows: its title bar, in a colour neither the desktop
// picture nor the landscape's sky has.
bool PromptShows(const Session& session)
{
    const std::optional<Picture> shot = session.Screenshot();
    return shot && std::count(shot->pixels.begin(), shot->pixels.end(), 0x000080u) > 200;
}

TEST_F(SaverWayland, ThePasswordPromptRefusesAWrongOneAndTheRightOneEndsIt)
{
    std::ofstream(m_session->RegistryPath()) << x11_session::StoreText("1",
        "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf("tornado 7")
            + "\"");
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->MovePointer(3));
    // Once it has drawn again (and so read the moves), give it time to (wrongly) ask.
    ASSERT_TRUE(WaitForAnimation(*m_session)) << "the picture stands still";
    Pause(300);
    EXPECT_FALSE(PromptShows(*m_session)) << "three moves ask for nothing";
    ASSERT_TRUE(m_session->MovePointer(1));
    ASSERT_TRUE(WaitFor([&] { return PromptShows(*m_session); }));
    // The prompt has the keyboard, over the saver's.
    ASSERT_TRUE(m_session->TypeText("tornado 8"));
    ASSERT_TRUE(m_session->TypeKey("Return"));
    // Refused: the prompt stays up, and once its delay is over it takes the next password.
    Pause(1500);
    EXPECT_TRUE(PromptShows(*m_session)) << "the prompt went after the delay";
    EXPECT_FALSE(saver->Ended());
    ASSERT_TRUE(m_session->TypeText("tornado 7"));
    ASSERT_TRUE(m_session->TypeKey("Return"));
    ASSERT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
    EXPECT_TRUE(WaitForDesktop(*m_session));
}

TEST_F(SaverWayland, AnOutputAddedWhileItRunsGetsABlackSurface)
{
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    // A second output, which the compositor puts to the right of the first.
    ASSERT_TRUE(m_session->Command({ "create_output" }));
    std::optional<Picture> shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session->Screenshot();
        if (!shot || shot->width <= 640)
            return false;
        // All of it black: the saver covers it, with nothing of its picture there.
        for (int y = 0; y < shot->height; ++y)
            for (int x = 640; x < shot->width; ++x)
                if (shot->At(x, y) != 0)
                    return false;
        return true;
    })) << (shot ? std::to_string(shot->width) : std::string("no screenshot"));
    // The run goes on, on the first output, and still ends on input.
    EXPECT_TRUE(WaitForAnimation(*m_session)) << "the picture stands still";
    EXPECT_FALSE(saver->Ended());
    EXPECT_EQ(DifferingFromDesktop(*shot, 0, 320, 640, 160), 0u);
    ASSERT_TRUE(m_session->Click());
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
}

TEST_F(SaverWayland, AnOutputRemovedWhileItRunsDropsItsSurfaceAndTheRunGoesOn)
{
    // Two outputs that can be taken away; the saver covers both.
    m_session = std::make_unique<Session>(
        std::vector<OutputSpec> { { 0, 0, 640, 480 }, { 640, 0, 640, 480 } }, 1, false, true);
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->RemoveOutput(1));
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Picture> shot = m_session->Screenshot();
        return shot && shot->width == 640;
    })) << "the output stays";
    // The run goes on, on the output left, showing the desktop below the clouds.
    EXPECT_TRUE(WaitForAnimation(*m_session)) << "the picture stands still";
    const std::optional<Picture> shot = m_session->Screenshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(DifferingFromDesktop(*shot, 0, 320, 640, 160), 0u);
    EXPECT_FALSE(saver->Ended()) << m_session->VortelErrors();
    // An output that comes now (1280 x 720, right of the first) gets its surface: the saver's
    // picture where the window reaches (up to x 1280, y 480), black beyond. Its size and place
    // are set before it comes (a new headless output's size differs between compositors).
    ASSERT_TRUE(m_session->Command(
        { "output", m_session->OutputName(2), "mode", "1280x720", "position", "640", "0" }));
    ASSERT_TRUE(m_session->Command({ "create_output" }));
    std::optional<Picture> grown;
    EXPECT_TRUE(WaitFor([&] {
        grown = m_session->Screenshot();
        if (!grown || grown->width != 1920 || grown->height != 720)
            return false;
        for (int y = 0; y < grown->height; ++y)
            for (int x = 640; x < grown->width; ++x)
                if ((x >= 1280 || y >= 480) && grown->At(x, y) != 0)
                    return false;
        return DifferingFromDesktop(*grown, 640, 320, 640, 160) == 0;
    })) << (grown ? std::to_string(grown->width) : std::string("no screenshot"));
    ASSERT_TRUE(m_session->Click());
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly()) << m_session->VortelErrors();
    EXPECT_EQ(m_session->VortelErrors(), "");
}

TEST_F(SaverWayland, WithoutScreencopyTheLandscapeIsBlackAndOneLineSaysWhy)
{
    // The real compositor, less its screencopy global.
    ASSERT_TRUE(m_session->HideGlobals({ "zwlr_screencopy_manager_v1" }));
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    ASSERT_TRUE(WaitForSaver(*m_session)) << m_session->VortelErrors();
    ASSERT_TRUE(WaitForAnimation(*m_session)) << "the picture stands still";
    // Below the clouds the landscape is black, where the desktop would be.
    const std::optional<Picture> shot = m_session->Screenshot();
    ASSERT_TRUE(shot);
    const auto black
        = std::count(shot->pixels.begin() + ptrdiff_t(320) * shot->width, shot->pixels.end(), 0u);
    EXPECT_EQ(black, ptrdiff_t(160) * shot->width);
    EXPECT_FALSE(saver->Ended());
    const std::string errors = m_session->VortelErrors();
    EXPECT_NE(errors.find("zwlr_screencopy_manager_v1"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    ASSERT_TRUE(m_session->Click());
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
}

TEST_F(SaverWayland, APreviewSaysItNeedsX11AndEndsWithStatusTwo)
{
    const std::unique_ptr<Child> preview = m_session->StartVortel({ "/p", "1234" });
    ASSERT_TRUE(preview->WaitEnded());
    EXPECT_EQ(preview->ExitCode(), 2);
    const std::string errors = m_session->VortelErrors();
    EXPECT_NE(errors.find("/p needs an X11 session"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_F(SaverWayland, OnAScaledOutputTheLandscapeIsTheDesktopPixelForPixel)
{
    // Scale 2: 640 x 480 pixels, 320 x 240 in the compositor's units. Buffers at scale 1
    // would show every second pixel twice.
    m_session = std::make_unique<Session>(std::vector<OutputSpec> { { 0, 0, 640, 480, 2 } });
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    const std::optional<Picture> shown = WaitForSaver(*m_session);
    ASSERT_TRUE(shown) << m_session->VortelErrors();
    ASSERT_EQ(shown->width, 640);
    EXPECT_EQ(DifferingFromDesktop(*shown, 0, 320, 640, 160), 0u);
    // The fourth move still ends it (the moves come in the compositor's units).
    ASSERT_TRUE(m_session->MovePointer(4));
    EXPECT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
}

TEST_F(SaverWayland, AtTheFastestSpeedItAnimatesAndInputOrASignalEndsIt)
{
    // Speed 9: many frames fall due in one refresh and run back to back, while the surface
    // swaps its two buffers at every frame callback. What the buffers show stays whole
    // (the ground below the clouds is the desktop), and the wait still reads input and
    // sees an ending signal.
    m_session = std::make_unique<Session>(std::vector<OutputSpec> { OutputSpec {} }, 9);
    ASSERT_TRUE(m_session->Up()) << m_session->Log();
    struct Case {
        const char* what;
        std::function<bool(const Session&, const Child&)> act;
    };
    const Case cases[] = {
        { "four moves", [](const Session& s, const Child&) { return s.MovePointer(4); } },
        { "a key", [](const Session& s, const Child&) { return s.TypeKey("a"); } },
        { "SIGTERM", [](const Session&, const Child& c) { return kill(c.Pid(), SIGTERM) == 0; } },
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
        const std::optional<Picture> shown = WaitForSaver(*m_session);
        ASSERT_TRUE(shown) << c.what << ": " << m_session->VortelErrors();
        ASSERT_TRUE(WaitForAnimation(*m_session)) << c.what << ": the picture stands still";
        const std::optional<Picture> later = m_session->Screenshot();
        ASSERT_TRUE(later) << c.what;
        EXPECT_EQ(DifferingFromDesktop(*later, 0, 420, 640, 60), 0u) << c.what;
        ASSERT_TRUE(c.act(*m_session, *saver)) << c.what;
        EXPECT_TRUE(saver->WaitEnded()) << c.what;
        EXPECT_TRUE(saver->EndedCleanly()) << c.what;
        EXPECT_TRUE(WaitForDesktop(*m_session)) << c.what;
    }
}

} // namespace

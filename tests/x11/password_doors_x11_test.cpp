// The screen-saver password against what another user, another client or a hurried hand
// does: settings of another user, a prompt that stays up after a wrong password and takes
// keys typed at once, and a prompt and dialog kept on the screen whatever the frame extents
// or the DPI say. Real `vortel` processes on the test's X server, typed at with XTest.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "password_x11.h"

#include <X11/Xatom.h>
// clang-format on

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace password_x11;

// The settings file, or the folder it is in, belongs to another user (not root, not the
// one running the saver): that user could replace it and take the password away, so it is
// refused as unreadable. The saver asks and refuses even the password the file holds; the
// change dialog says it cannot save and writes nothing there.
TEST_F(PasswordX11, SettingsOfAnotherUserAreRefusedAndNeverWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the settings are given to other users (chown) and the "
                        "modes run as one of them";
    namespace fs = std::filesystem;
    constexpr uid_t Nobody = 65534, Other = 65533;
    const std::string path = m_config.RegistryPath();
    const std::string folder = fs::path(path).parent_path();
    const auto giveAll = [&](uid_t user) {
        for (const auto& entry : fs::recursive_directory_iterator(m_config.Path()))
            ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
        ASSERT_EQ(chown(m_config.Path().c_str(), user, user), 0);
        // Open to everyone, so nobody can read and write whoever owns it.
        chmod(m_config.Path().c_str(), 0777);
        chmod(folder.c_str(), 0777);
        chmod(path.c_str(), 0666);
    };
    struct Case {
        const char* what;
        std::string owned; // what the other user owns
    };
    for (const Case& c :
        { Case { "the file", path }, Case { "the folder above", m_config.Path() } }) {
        PutPassword("tornado");
        giveAll(Nobody);
        ASSERT_EQ(lchown(c.owned.c_str(), Other, Other), 0) << c.what;
        Vortel saver(m_config.Path(), "/s", { .user = Nobody });
        ASSERT_NE(m_server.WaitViewable(names::kSaverCaption), 0u) << c.what;
        ASSERT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
        ASSERT_NE(AskForPrompt(200), 0u) << c.what << ": no password asked";
        m_server.Type("tornado");
        m_server.Tap(XK_Return);
        Pause(1500);
        EXPECT_FALSE(saver.Ended()) << c.what << ": the other user's file was believed";
        kill(saver.Pid(), SIGTERM);
        ASSERT_TRUE(saver.WaitEnded()) << c.what;
        giveAll(0);
    }
    // A first password, with the folder another user's: said, and nothing written there.
    fs::remove(path);
    giveAll(Nobody);
    ASSERT_EQ(lchown(folder.c_str(), Other, Other), 0);
    Vortel change(m_config.Path(), "/a 0", { .user = Nobody });
    const Window dialog = WaitChangeDialog();
    ASSERT_NE(dialog, 0u);
    const size_t redBefore = m_server.RedPixels(dialog);
    m_server.Type("first one");
    m_server.Tap(XK_Tab);
    m_server.Type("first one");
    m_server.Tap(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return m_server.RedPixels(dialog) > redBefore + 50; }))
        << "nothing is said in the window";
    EXPECT_FALSE(change.Ended()) << "the dialog went as if it had saved";
    EXPECT_FALSE(fs::exists(path)) << "written into another user's folder";
    m_server.Tap(XK_Escape);
    ASSERT_TRUE(change.WaitEnded());
    giveAll(0);
}

// After a wrong password the prompt stays up, takes no keys while its delay runs (what is
// typed then is dropped, not kept for later) and takes the next password as soon as the
// delay is over; each further wrong one waits twice as long.
TEST_F(PasswordX11, AfterAWrongPasswordThePromptTakesTheNextOneOnceTheDelayIsOver)
{
    PutPassword("tornado");
    const auto saver = StartSaver();
    const Window prompt = AskForPrompt(200);
    ASSERT_NE(prompt, 0u);
    m_server.Type("cyclone");
    m_server.Tap(XK_Return);
    Pause(1300); // the first delay is a second
    m_server.Type("squall");
    m_server.Tap(XK_Return); // the second wrong one: two seconds
    Pause(1000);
    // Within that delay: dropped, though right.
    m_server.Type("tornado");
    m_server.Tap(XK_Return);
    Pause(300);
    EXPECT_FALSE(saver->Ended()) << "a password was taken during the delay";
    EXPECT_EQ(m_server.Viewable(PromptCaption), prompt) << "the prompt went";
    Pause(1200); // the delay is over
    EXPECT_EQ(m_server.Viewable(PromptCaption), prompt) << "the prompt went after the delay";
    m_server.Type("tornado");
    m_server.Tap(XK_Return);
    ASSERT_TRUE(saver->WaitEnded()) << "the right password after the delay was not taken";
    EXPECT_TRUE(saver->EndedCleanly());
}

// Keys typed straight after the one that woke the saver, before the prompt shows or has
// the keyboard, reach its field in order: the password typed at once ends the saver, and
// none of it reaches another program meanwhile.
TEST_F(PasswordX11, APasswordTypedAtOnceAfterTheWakingKeyIsTaken)
{
    PutPassword("tornado 7");
    for (int run = 0; run < 3; ++run) {
        const auto saver = StartSaver();
        m_server.PressKey(XK_space); // wakes it
        for (char c : std::string("tornado 7")) {
            m_server.PressKey(c == ' ' ? XK_space : KeySym(c));
            Pause(10);
        }
        m_server.PressKey(XK_Return);
        ASSERT_TRUE(saver->WaitEnded()) << "run " << run << ": keys were lost";
        EXPECT_TRUE(saver->EndedCleanly()) << run;
    }
}

// Another client claims the saver has a frame 100,000 pixels high (_NET_FRAME_EXTENTS), or
// the desktop's resolution is absurd (Xft.dpi: 960): the prompt and the change dialog are
// still wholly on the screen.
TEST_F(PasswordX11, ThePromptAndTheDialogStayOnTheScreenWhateverTheFrameOrTheDpiSays)
{
    Display* d = m_server.D();
    const auto onScreen = [&](Window w) {
        const Geometry g = m_server.RootGeometry(w);
        return g.width > 100 && g.x >= 0 && g.y >= 0 && g.x + g.width <= m_server.Width()
            && g.y + g.height <= m_server.Height();
    };
    const auto describe = [&](Window w) {
        const Geometry g = m_server.RootGeometry(w);
        return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x)
            + "+" + std::to_string(g.y);
    };
    PutPassword("tornado");
    {
        const auto saver = StartSaver();
        const Window window = m_server.Viewable(names::kSaverCaption);
        ASSERT_NE(window, 0u);
        long extents[4] = { 0, 0, 100000, 0 };
        XChangeProperty(d, window, m_server.A("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32,
            PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
        XSync(d, False);
        const Window prompt = AskForPrompt(200);
        ASSERT_NE(prompt, 0u);
        EXPECT_TRUE(onScreen(prompt)) << "frame extents: " << describe(prompt);
        kill(saver->Pid(), SIGTERM);
        ASSERT_TRUE(saver->WaitEnded());
    }
    const Atom resources = m_server.A("RESOURCE_MANAGER");
    char* old = XResourceManagerString(d);
    const std::string saved = old ? old : "";
    const std::string database = "Xft.dpi:\t960\n";
    XChangeProperty(d, m_server.Root(), resources, XA_STRING, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(database.data()), int(database.size()));
    XSync(d, False);
    {
        const auto saver = StartSaver();
        const Window prompt = AskForPrompt(200);
        ASSERT_NE(prompt, 0u);
        EXPECT_TRUE(onScreen(prompt)) << "960 DPI: " << describe(prompt);
        kill(saver->Pid(), SIGTERM);
        ASSERT_TRUE(saver->WaitEnded());
    }
    {
        Vortel change(m_config.Path(), "/a 0");
        const Window dialog = WaitChangeDialog();
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(onScreen(dialog)) << "960 DPI: " << describe(dialog);
        m_server.Tap(XK_Escape);
        ASSERT_TRUE(change.WaitEnded());
    }
    if (saved.empty())
        XDeleteProperty(d, m_server.Root(), resources);
    else
        XChangeProperty(d, m_server.Root(), resources, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(saved.data()), int(saved.size()));
    XSync(d, False);
}

} // namespace

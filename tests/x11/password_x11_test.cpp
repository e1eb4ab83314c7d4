// The screen-saver password as a user meets it: real `vortel /s` and `vortel /a` processes
// on the test's X server, typed at with XTest, with the registry file inspected after.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

// Ours before Xlib, whose None macro would clash with our names.
#include "platform/names.h"
#include "platform/password_store.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_session.h"
// clang-format on

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using x11_session::Pause;
using x11_session::Vortel;
using x11_session::WaitFor;
constexpr const char* PromptCaption = names::kPasswordPromptCaption;
constexpr const char* ChangeCaption = names::kChangePasswordCaption;

// A private registry file for the started programs (slowest speed, a password if given).
class ConfigHome {
public:
    ConfigHome()
    {
        char pattern[] = "/tmp/vortel-pw-x11-XXXXXX";
        m_path = mkdtemp(pattern);
        std::filesystem::create_directories(m_path + "/vortel");
        Put("");
    }
    ~ConfigHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string File() const { return m_path + "/vortel/registry.reg"; }
    // The file with these lines under Control Panel\Desktop.
    void Put(const std::string& desktopLines) const
    {
        std::ofstream file(File(), std::ios::trunc);
        file << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
                "\"Speed\"=\"1\"\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
             << desktopLines << "\n";
    }
    std::string Text() const
    {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The stored hash's text, from the file as the program wrote it.
    std::optional<std::string> Hash() const
    {
        const std::string text = Text();
        const std::string name = "\"ScreenSave_Data\"=\"";
        const size_t at = text.find(name);
        if (at == std::string::npos)
            return std::nullopt;
        const size_t start = at + name.size();
        return text.substr(start, text.find('"', start) - start);
    }

private:
    std::string m_path;
};

// A hash as the program makes them.
std::string HashOf(const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::HashPassword(secret).value_or("");
}

bool Matches(const std::string& hash, const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::Matches(secret, hash);
}

class Server {
public:
    Server()
    {
        XSetErrorHandler(x11_session::IgnoreXError);
        for (int attempt = 0; attempt < 20 && !m_display; ++attempt) {
            if (attempt)
                Pause(50);
            m_display = XOpenDisplay(nullptr);
        }
    }
    ~Server()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* D() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }

    std::string Caption(Window w) const
    {
        std::string caption;
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            caption = name;
            XFree(name);
        }
        return caption;
    }
    bool Viewable(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }
    // The viewable top-level window with this caption, or 0.
    Window Viewable(const std::string& caption) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(m_display, Root(), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                if (Viewable(children[i]) && Caption(children[i]) == caption)
                    found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }
    Window WaitViewable(const std::string& caption) const
    {
        Window w = 0;
        WaitFor([&] { return (w = Viewable(caption)) != 0; });
        return w;
    }
    bool WaitGone(const std::string& caption) const
    {
        return WaitFor([&] { return Viewable(caption) == 0; });
    }
    Window TopWindow() const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window top = 0;
        if (XQueryTree(m_display, Root(), &root, &parent, &children, &count)) {
            for (unsigned i = count; i-- > 0 && !top;)
                if (Viewable(children[i]))
                    top = children[i];
        }
        if (children)
            XFree(children);
        return top;
    }
    bool OverrideRedirect(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.override_redirect;
    }

    void MovePointer(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    // Four moves, a little apart, as a user's hand makes them.
    void Moves(int count, int y)
    {
        for (int i = 0; i < count; ++i) {
            MovePointer(100 + 37 * i + y, y);
            Pause(60);
        }
    }
    void Key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
        Pause(15);
    }
    // Lower-case letters, digits and spaces.
    void Type(const std::string& text)
    {
        for (char c : text)
            Key(c == ' ' ? XK_space : KeySym(c));
    }

private:
    Display* m_display = nullptr;
};

class PasswordX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(m_server.WaitGone(names::kSaverCaption));
        m_server.MovePointer(512, 384);
    }
    void PutPassword(const char* text)
    {
        m_config.Put("\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
            + HashOf(text) + "\"");
    }
    // Starts the saver and waits until it shows.
    std::unique_ptr<Vortel> StartSaver()
    {
        auto saver = std::make_unique<Vortel>(m_config.Path(), "/s");
        EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
        Pause(200); // its pointer grab is in place once it shows; let its run start
        return saver;
    }
    // Moves until the prompt shows (the fourth move); returns it.
    Window AskForPrompt(int y)
    {
        m_server.Moves(3, y);
        Pause(300);
        EXPECT_EQ(m_server.Viewable(PromptCaption), 0u) << "three moves ask for nothing";
        m_server.Moves(1, y + 5);
        return m_server.WaitViewable(PromptCaption);
    }

    Server m_server;
    ConfigHome m_config;
};

TEST_F(PasswordX11, TheFourthMoveAsksAndOnlyTheRightPasswordEndsIt)
{
    PutPassword("tornado 7");
    const auto saver = StartSaver();
    const Window prompt = AskForPrompt(200);
    ASSERT_NE(prompt, 0u);
    EXPECT_TRUE(m_server.OverrideRedirect(prompt));
    EXPECT_EQ(m_server.TopWindow(), prompt) << "raised over the saver";
    // A wrong one: refused, and the saver goes on.
    m_server.Type("tornado 8");
    m_server.Key(XK_Return);
    ASSERT_TRUE(m_server.WaitGone(PromptCaption));
    EXPECT_FALSE(saver->Ended());
    EXPECT_NE(m_server.Viewable(names::kSaverCaption), 0u);
    // Moves within the saver's last pumps of the refusal still count on from the old
    // number (then it starts again from 0): a hand is not that fast.
    Pause(250);
    // Four new moves ask again; the right one ends it.
    const Window again = AskForPrompt(300);
    ASSERT_NE(again, 0u);
    m_server.Type("tornado 7");
    m_server.Key(XK_Return);
    ASSERT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
}

TEST_F(PasswordX11, EscAndADamagedHashRefuse)
{
    struct Case {
        const char* what;
        std::string lines;
        const char* typed;
        KeySym end;
    };
    const Case cases[] = {
        { "Esc",
            "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf("tornado")
                + "\"",
            "tornado", XK_Escape },
        { "a damaged hash",
            "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\""
                + HashOf("tornado").substr(0, 20) + "\"",
            "tornado", XK_Return },
    };
    for (const Case& c : cases) {
        m_config.Put(c.lines);
        const auto saver = StartSaver();
        ASSERT_NE(AskForPrompt(200), 0u) << c.what;
        m_server.Type(c.typed);
        m_server.Key(c.end);
        ASSERT_TRUE(m_server.WaitGone(PromptCaption)) << c.what;
        EXPECT_FALSE(saver->Ended()) << c.what;
        // It ends without asking when told to by a signal.
        kill(saver->Pid(), SIGTERM);
        ASSERT_TRUE(saver->WaitEnded()) << c.what;
        EXPECT_TRUE(saver->EndedCleanly()) << c.what;
    }
}

TEST_F(PasswordX11, SlashASetsAHashAndAChangeAsksForTheOldOne)
{
    {
        Vortel change(m_config.Path(), "/a 0");
        ASSERT_NE(m_server.WaitViewable(ChangeCaption), 0u);
        Pause(200);
        m_server.Type("first one");
        m_server.Key(XK_Tab);
        m_server.Type("first one");
        m_server.Key(XK_Return);
        ASSERT_TRUE(change.WaitEnded());
        EXPECT_TRUE(change.EndedCleanly());
    }
    const std::optional<std::string> first = m_config.Hash();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("$y$", 0), 0u) << *first;
    EXPECT_TRUE(Matches(*first, "first one"));
    EXPECT_EQ(m_config.Text().find("first"), std::string::npos) << "never the text";
    EXPECT_NE(m_config.Text().find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos);
    struct stat info { };
    ASSERT_EQ(stat(m_config.File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A wrong old password is said in the window and changes nothing; the right one does.
    Vortel change(m_config.Path(), "/a 0");
    ASSERT_NE(m_server.WaitViewable(ChangeCaption), 0u);
    Pause(200);
    m_server.Type("wrong");
    m_server.Key(XK_Tab);
    m_server.Type("second");
    m_server.Key(XK_Tab);
    m_server.Type("second");
    m_server.Key(XK_Return);
    Pause(500);
    EXPECT_FALSE(change.Ended());
    EXPECT_NE(m_server.Viewable(ChangeCaption), 0u);
    EXPECT_EQ(m_config.Hash(), first);
    m_server.Type("first one");
    m_server.Key(XK_Tab);
    m_server.Type("second");
    m_server.Key(XK_Tab);
    m_server.Type("second");
    m_server.Key(XK_Return);
    ASSERT_TRUE(change.WaitEnded());
    EXPECT_TRUE(change.EndedCleanly());
    ASSERT_TRUE(m_config.Hash());
    EXPECT_TRUE(Matches(*m_config.Hash(), "second"));
    EXPECT_FALSE(Matches(*m_config.Hash(), "first one"));
}

} // namespace

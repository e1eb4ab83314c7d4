// The screen-saver password as a user meets it: real `vortel /s` and `vortel /a` processes
// on the test's X server, typed at with XTest, with the registry file inspected after.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

// Ours before Xlib, whose None macro would clash with our names.
#include "password_x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace password_x11;

// Cyrillic letters on spare keys of the server's keyboard for as long as it lives, as a
// keyboard layout that has them would give; the keys are spare again afterwards.
class CyrillicKeys {
public:
    explicit CyrillicKeys(Server& server)
        : m_server(server)
    {
        int low = 0, high = 0, perKey = 0;
        XDisplayKeycodes(server.D(), &low, &high);
        KeySym* map = XGetKeyboardMapping(server.D(), KeyCode(low), high - low + 1, &perKey);
        for (int code = high; code >= low && m_keys.size() < Letters.size(); --code) {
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
    }
    ~CyrillicKeys()
    {
        for (KeyCode key : m_keys) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(m_server.D(), key, 1, &none, 1);
        }
        XSync(m_server.D(), False);
    }
    bool Ready() const { return m_keys.size() == Letters.size(); }
    // Types `text`, Cyrillic letters of Letters and plain ASCII letters.
    void Type(const std::string& text)
    {
        for (size_t at = 0; at < text.size();) {
            KeySym sym = KeySym(static_cast<unsigned char>(text[at]));
            size_t length = 1;
            for (size_t i = 0; i < Letters.size(); ++i)
                if (text.compare(at, Letters[i].utf8.size(), Letters[i].utf8) == 0) {
                    sym = Letters[i].sym;
                    length = Letters[i].utf8.size();
                }
            const KeyCode key = XKeysymToKeycode(m_server.D(), sym);
            XTestFakeKeyEvent(m_server.D(), key, True, 0);
            XTestFakeKeyEvent(m_server.D(), key, False, 0);
            XSync(m_server.D(), False);
            Pause(15);
            at += length;
        }
    }

private:
    struct Letter {
        KeySym sym;
        std::string utf8;
    };
    inline static const std::vector<Letter> Letters = { { XK_Cyrillic_pe, "п" },
        { XK_Cyrillic_a, "а" }, { XK_Cyrillic_er, "р" }, { XK_Cyrillic_o, "о" },
        { XK_Cyrillic_el, "л" }, { XK_Cyrillic_softsign, "ь" }, { XK_Cyrillic_ya, "я" } };
    Server& m_server;
    std::vector<KeyCode> m_keys;
};

TEST_F(PasswordX11, TheFourthMoveAsksAndOnlyTheRightPasswordEndsIt)
{
    PutPassword("tornado 7");
    const auto saver = StartSaver();
    const Window prompt = AskForPrompt(200);
    ASSERT_NE(prompt, 0u);
    EXPECT_TRUE(m_server.OverrideRedirect(prompt));
    EXPECT_EQ(m_server.TopWindow(), prompt) << "raised over the saver";
    // A wrong one: refused, said in the prompt, which stays up; Esc takes it down and the
    // saver goes on.
    const size_t redBefore = m_server.RedPixels(prompt);
    m_server.Type("tornado 8");
    m_server.Tap(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return m_server.RedPixels(prompt) > redBefore + 50; }))
        << "nothing is said in the prompt";
    Pause(1500); // past the delay of a first wrong password
    EXPECT_EQ(m_server.Viewable(PromptCaption), prompt) << "the prompt went after the delay";
    m_server.Tap(XK_Escape);
    ASSERT_TRUE(m_server.WaitGone(PromptCaption));
    EXPECT_FALSE(saver->Ended());
    EXPECT_NE(m_server.Viewable(names::kSaverCaption), 0u);
    // Moves within the saver's last pumps of the refusal still count on from the old
    // number (then it starts again from 0): a hand is not that fast. Once it draws again,
    // its run goes on.
    ASSERT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
    // Four new moves ask again; the right one ends it.
    const Window again = AskForPrompt(300);
    ASSERT_NE(again, 0u);
    m_server.Type("tornado 7");
    m_server.Tap(XK_Return);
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
        m_config.SetStoredText("1", c.lines);
        const auto saver = StartSaver();
        ASSERT_NE(AskForPrompt(200), 0u) << c.what;
        m_server.Type(c.typed);
        m_server.Tap(c.end);
        // A refusal keeps the prompt up for the next password: Esc after its delay.
        if (c.end != XK_Escape) {
            Pause(1500);
            EXPECT_FALSE(saver->Ended()) << c.what;
            m_server.Tap(XK_Escape);
        }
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
        ASSERT_TRUE(WaitChangeDialog());
        m_server.Type("first one");
        m_server.Tap(XK_Tab);
        m_server.Type("first one");
        m_server.Tap(XK_Return);
        ASSERT_TRUE(change.WaitEnded());
        EXPECT_TRUE(change.EndedCleanly());
    }
    const std::optional<std::string> first = StoredHash(m_config);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("$y$", 0), 0u) << *first;
    EXPECT_TRUE(Matches(*first, "first one"));
    EXPECT_EQ(m_config.Contents().find("first"), std::string::npos) << "never the text";
    EXPECT_NE(
        m_config.Contents().find("\"ScreenSaveUsePassword\"=dword:00000001"), std::string::npos);
    struct stat info { };
    ASSERT_EQ(stat(m_config.RegistryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A wrong old password is said in the window and changes nothing; the right one does.
    Vortel change(m_config.Path(), "/a 0");
    const Window dialog = WaitChangeDialog();
    ASSERT_NE(dialog, 0u);
    const size_t redBefore = m_server.RedPixels(dialog);
    m_server.Type("wrong");
    m_server.Tap(XK_Tab);
    m_server.Type("second");
    m_server.Tap(XK_Tab);
    m_server.Type("second");
    m_server.Tap(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return m_server.RedPixels(dialog) > redBefore + 50; }))
        << "nothing is said in the window";
    EXPECT_FALSE(change.Ended());
    EXPECT_NE(m_server.Viewable(ChangeCaption), 0u);
    EXPECT_EQ(StoredHash(m_config), first);
    m_server.Type("first one");
    m_server.Tap(XK_Tab);
    m_server.Type("second");
    m_server.Tap(XK_Tab);
    m_server.Type("second");
    m_server.Tap(XK_Return);
    ASSERT_TRUE(change.WaitEnded());
    EXPECT_TRUE(change.EndedCleanly());
    ASSERT_TRUE(StoredHash(m_config));
    EXPECT_TRUE(Matches(*StoredHash(m_config), "second"));
    EXPECT_FALSE(Matches(*StoredHash(m_config), "first one"));
}

TEST_F(PasswordX11, AnUnreadableFileOrADamagedHashLineAsksAndRefuses)
{
    namespace fs = std::filesystem;
    const std::string path = m_config.RegistryPath();
    const std::string on = "\"ScreenSaveUsePassword\"=dword:00000001\n";
    const std::string hash = HashOf("tornado");
    struct Case {
        const char* what;
        std::function<void()> make; // what is put where the file is
        bool hadHash = false; // the file held the hash of "tornado" before it was damaged
    };
    const auto text = [&](const std::string& lines) {
        return [this, lines] { m_config.SetStoredText("1", lines); };
    };
    const Case cases[] = {
        { "a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); } },
        { "a folder", [&] { fs::create_directory(path); } },
        { "a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); } },
        { "a link loop",
            [&] {
                fs::create_symlink(path + ".b", path);
                fs::create_symlink(path, path + ".b");
            } },
        { "over the size limit",
            [&] { std::ofstream(path) << "REGEDIT4\n"
                                      << std::string(5 << 20, '\n'); } },
        { "the hash line's closing quote missing", text(on + "\"ScreenSave_Data\"=\"" + hash),
            true },
        { "text after the hash line", text(on + "\"ScreenSave_Data\"=\"" + hash + "\" x"), true },
        // A switch line that does not parse, next to a good hash, fails closed as well.
        { "the switch with nine digits",
            text("\"ScreenSaveUsePassword\"=dword:000000001\n\"ScreenSave_Data\"=\"" + hash + "\""),
            true },
        { "text after the switch",
            text("\"ScreenSaveUsePassword\"=dword:00000001 ;on\n\"ScreenSave_Data\"=\"" + hash
                + "\""),
            true },
        { "two hash lines, the right one last",
            text(on + "\"ScreenSave_Data\"=\"" + HashOf("other") + "\"\n\"ScreenSave_Data\"=\""
                + hash + "\""),
            true },
    };
    for (const Case& c : cases) {
        fs::remove(path);
        fs::remove(path + ".b");
        c.make();
        const auto saver = StartSaver();
        ASSERT_NE(AskForPrompt(200), 0u) << c.what << ": no password asked";
        // Even the password the damaged line once held is refused; with no hash ever there,
        // Esc is as good a refusal (and quicker).
        m_server.Type("tornado");
        m_server.Tap(c.hadHash ? XK_Return : XK_Escape);
        if (c.hadHash) {
            // Refused; the prompt stays up for another try: Esc after the delay.
            Pause(1500);
            EXPECT_FALSE(saver->Ended()) << c.what;
            m_server.Tap(XK_Escape);
        }
        ASSERT_TRUE(m_server.WaitGone(PromptCaption)) << c.what;
        EXPECT_FALSE(saver->Ended()) << c.what;
        // A signal still ends it.
        kill(saver->Pid(), SIGTERM);
        ASSERT_TRUE(saver->WaitEnded()) << c.what;
        EXPECT_TRUE(saver->EndedCleanly()) << c.what;
    }
    // A file its user may not read (root reads every file: the saver runs as nobody).
    if (geteuid() != 0)
        GTEST_SKIP() << "the rest needs root: the saver runs as another user (nobody) there";
    {
        constexpr uid_t Nobody = 65534;
        m_config.SetStoredText("1", on + "\"ScreenSave_Data\"=\"" + hash + "\"");
        for (const auto& entry : fs::recursive_directory_iterator(m_config.Path()))
            ASSERT_EQ(lchown(entry.path().c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chown(m_config.Path().c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        Vortel saver(m_config.Path(), "/s", { .user = Nobody });
        ASSERT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
        ASSERT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
        ASSERT_NE(AskForPrompt(200), 0u) << "mode 000: no password asked";
        m_server.Type("tornado");
        m_server.Tap(XK_Return);
        Pause(1500);
        EXPECT_FALSE(saver.Ended());
        m_server.Tap(XK_Escape);
        ASSERT_TRUE(m_server.WaitGone(PromptCaption));
        EXPECT_FALSE(saver.Ended());
        kill(saver.Pid(), SIGTERM);
        ASSERT_TRUE(saver.WaitEnded());
        EXPECT_TRUE(saver.EndedCleanly());
    }
    fs::remove(path);
    fs::remove(path + ".b");
}

TEST_F(PasswordX11, EveryModeThatTakesAPasswordDumpsNoCore)
{
    // Run as another user than root: the kernel then gives a process that is not dumpable
    // to root, and so are the files in its /proc folder.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the modes run as another user (nobody), whose /proc files "
                        "root then owns";
    constexpr uid_t Nobody = 65534;
    PutPassword("tornado");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_config.Path()))
        ASSERT_EQ(lchown(entry.path().c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(chown(m_config.Path().c_str(), Nobody, Nobody), 0);
    struct Case {
        const char* argument;
        const char* caption;
    };
    for (const Case& c : { Case { "/s", names::kSaverCaption }, Case { "/a 0", ChangeCaption },
             Case { "/c", names::kConfigureCaption } }) {
        Vortel run(m_config.Path(), c.argument, { .user = Nobody });
        ASSERT_NE(m_server.WaitViewable(c.caption), 0u) << c.argument;
        struct stat info { };
        ASSERT_EQ(stat(("/proc/" + std::to_string(run.Pid()) + "/status").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << c.argument << " runs as user " << Nobody << " and dumps";
        kill(run.Pid(), SIGTERM);
        ASSERT_TRUE(run.WaitEnded()) << c.argument;
        ASSERT_TRUE(m_server.WaitGone(c.caption)) << c.argument;
    }
}

TEST_F(PasswordX11, NonLatinCharactersAreTypedInBothWindows)
{
    CyrillicKeys cyrillic(m_server);
    ASSERT_TRUE(cyrillic.Ready()) << "no spare keys on the server's keyboard";
    struct Case {
        const char* what;
        std::string typed; // then Tab, the same again, Enter
        const char* stored;
    };
    const Case cases[] = {
        { "Latin and Cyrillic", "abcпароль", "abcпароль" },
        { "only Cyrillic", "пароль", "пароль" },
    };
    for (const Case& c : cases) {
        m_config.SetStoredText("1");
        Vortel change(m_config.Path(), "/a 0");
        ASSERT_NE(WaitChangeDialog(), 0u) << c.what;
        // Backspace takes a whole character back, however many bytes it has.
        cyrillic.Type(c.typed + "я");
        m_server.Tap(XK_BackSpace);
        m_server.Tap(XK_Tab);
        cyrillic.Type(c.typed);
        m_server.Tap(XK_Return);
        ASSERT_TRUE(change.WaitEnded()) << c.what;
        const std::optional<std::string> hash = StoredHash(m_config);
        ASSERT_TRUE(hash) << c.what << ": the password was switched off";
        EXPECT_TRUE(Matches(*hash, c.stored)) << c.what;
        EXPECT_FALSE(Matches(*hash, "abc")) << c.what;
    }
    // The prompt takes them too: the saver ends on the Cyrillic password.
    const auto saver = StartSaver();
    ASSERT_NE(AskForPrompt(200), 0u);
    cyrillic.Type("пароль");
    m_server.Tap(XK_Return);
    ASSERT_TRUE(saver->WaitEnded()) << "the prompt did not take the password";
    EXPECT_TRUE(saver->EndedCleanly());
}

// On a desktop at 144 DPI (Xft.dpi) both windows are one and a half times their size at 96
// DPI, to a pixel or two: they are laid out in twips, as their text grows with the DPI.
TEST_F(PasswordX11, BothWindowsGrowWithTheDesktopsResolution)
{
    Display* d = m_server.D();
    const Atom resources = m_server.A("RESOURCE_MANAGER");
    char* old = XResourceManagerString(d);
    const std::string saved = old ? old : "";
    const auto setDpi = [&](const char* dpi) {
        const std::string database = std::string("Xft.dpi:\t") + dpi + "\n";
        XChangeProperty(d, m_server.Root(), resources, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(database.data()), int(database.size()));
        XSync(d, False);
    };
    PutPassword("right one");
    struct Size {
        int width = 0, height = 0;
    };
    const auto sizes = [&](const char* dpi) {
        setDpi(dpi);
        Size change, prompt;
        {
            Vortel dialog(m_config.Path(), "/a 0");
            const Window w = WaitChangeDialog();
            EXPECT_NE(w, 0u) << dpi;
            const Geometry g = m_server.RootGeometry(w);
            change = { g.width, g.height };
            m_server.Tap(XK_Escape);
            EXPECT_TRUE(dialog.WaitEnded()) << dpi;
        }
        const auto saver = StartSaver();
        const Window w = AskForPrompt(200);
        EXPECT_NE(w, 0u) << dpi;
        const Geometry g = m_server.RootGeometry(w);
        prompt = { g.width, g.height };
        kill(saver->Pid(), SIGTERM);
        EXPECT_TRUE(saver->WaitEnded()) << dpi;
        return std::pair { change, prompt };
    };
    const auto [change96, prompt96] = sizes("96");
    const auto [change144, prompt144] = sizes("144");
    if (saved.empty())
        XDeleteProperty(d, m_server.Root(), resources);
    else
        XChangeProperty(d, m_server.Root(), resources, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(saved.data()), int(saved.size()));
    XSync(d, False);
    for (const auto& [what, small, large] : { std::tuple { "change dialog", change96, change144 },
             std::tuple { "prompt", prompt96, prompt144 } }) {
        ASSERT_GT(small.width, 100) << what;
        EXPECT_NEAR(large.width, small.width * 1.5, 2) << what;
        EXPECT_NEAR(large.height, small.height * 1.5, 2) << what;
    }
}

} // namespace

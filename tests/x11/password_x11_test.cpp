// The screen-saver password as a user meets it: real `vortel /s` and `vortel /a` processes
// on the test's X server, typed at with XTest, with the registry file inspected after.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

// Ours before Xlib, whose None macro would clash with our names.
#include "platform/names.h"
#include "platform/password_store.h"

#include "x11_session.h"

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

using namespace x11_session;
constexpr const char* PromptCaption = names::kPasswordPromptCaption;
constexpr const char* ChangeCaption = names::kChangePasswordCaption;

// The stored hash's text, from the file as the program wrote it.
std::optional<std::string> StoredHash(const ConfigHome& config)
{
    const std::string text = config.Contents();
    const std::string name = "\"ScreenSave_Data\"=\"";
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + name.size();
    return text.substr(start, text.find('"', start) - start);
}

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

// The test's connection, typing as a user does.
class Typist : public Server {
public:
    // Moves, a little apart, as a user's hand makes them.
    void Moves(int count, int y)
    {
        for (int i = 0; i < count; ++i) {
            MovePointer(100 + 37 * i + y, y);
            Pause(60);
        }
    }
    // One key, then a short rest, as typing goes.
    void Tap(KeySym sym)
    {
        PressKey(sym);
        Pause(15);
    }
    // Lower-case letters, digits and spaces.
    void Type(const std::string& text)
    {
        for (char c : text)
            Tap(c == ' ' ? XK_space : KeySym(c));
    }
    // True once the picture on the screen has changed a few times: what draws it runs (and
    // has read what was sent before).
    bool WaitForDrawing() const { return WaitChanges(0, 0, Width(), Height()); }
    // How many of the window's pixels are red, as the dialog's problem text is.
    size_t RedPixels(Window w) const
    {
        const Geometry g = RootGeometry(w);
        size_t red = 0;
        for (std::uint32_t p : Grab(g.x, g.y, g.width, g.height)) {
            const int r = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            red += r > green + 0x40 && r > b + 0x40 ? 1 : 0;
        }
        return red;
    }
};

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
        m_config.SetStoredText("1",
            "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf(text)
                + "\"");
    }
    // Starts the saver and waits until it shows.
    std::unique_ptr<Vortel> StartSaver()
    {
        auto saver = std::make_unique<Vortel>(m_config.Path(), "/s");
        EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
        // Its pointer grab is in place once it shows; once it draws, its run has started.
        EXPECT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
        return saver;
    }
    // The change dialog once it shows and has the keyboard focus (it takes it as it
    // opens); 0 when it does not come.
    Window WaitChangeDialog()
    {
        const Window dialog = m_server.WaitViewable(ChangeCaption);
        return dialog && WaitFor([&] { return m_server.Focus() == dialog; }) ? dialog : 0;
    }
    // Moves until the prompt shows (the fourth move); returns it.
    Window AskForPrompt(int y)
    {
        m_server.Moves(3, y);
        // Once it has drawn again (and so read the moves), give it time to (wrongly) ask.
        EXPECT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
        Pause(300);
        EXPECT_EQ(m_server.Viewable(PromptCaption), 0u) << "three moves ask for nothing";
        m_server.Moves(1, y + 5);
        return m_server.WaitViewable(PromptCaption);
    }

    Typist m_server;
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

// The settings file, or the folder it is in, belongs to another user (not root, not the
// one running the saver): that user could replace it and take the password away, so it is
// refused as unreadable. The saver asks and refuses even the password the file holds; the
// change dialog says it cannot save and writes nothing there.
TEST_F(PasswordX11, SettingsOfAnotherUserAreRefusedAndNeverWritten)
{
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

TEST_F(PasswordX11, EveryModeThatTakesAPasswordDumpsNoCore)
{
    // Run as another user than root: the kernel then gives a process that is not dumpable
    // to root, and so are the files in its /proc folder.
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

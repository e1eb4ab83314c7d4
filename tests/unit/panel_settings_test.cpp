// What the panel's controls stand for, headless: the autostart entry of the idle watcher
// (written, recognised, removed, and a file that is not ours left alone), its Exec quoting,
// the password switch, and Wait's minutes against the server's timeout.
#include "panel/desktop_settings.h"
#include "platform/win32.h"
#include "support/headless_fixture.h"
#include "toolkit/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using panel::EntryState;
using vortel_test::HeadlessTest;

// Reads the whole file as raw text. A file that cannot be opened gives "" just as an empty one
// does, so where the difference matters the tests also ask whether the path exists or is a link.
std::string Text(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// XDG_CONFIG_HOME belongs to the whole process, so each test gets a folder of its own and the old
// value is put back afterwards.
class PanelSettingsTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // mkdtemp writes over the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vortel-panel-XXXXXX";
        m_home = mkdtemp(pattern);
        // Copied into a string at once, because the setenv below may invalidate what getenv
        // returned.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_oldConfig = old;
        setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
    }
    void TearDown() override
    {
        // An empty m_oldConfig stands both for a variable that was unset and for one set to
        // nothing; either way it ends up unset.
        if (m_oldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        std::filesystem::remove_all(m_home);
        HeadlessTest::TearDown();
    }
    // Spelled out by hand rather than asked of the panel, so that AutostartPath has something
    // independent to be compared with.
    std::string Entry() const { return m_home + "/autostart/vortel-watch.desktop"; }
    // Puts text at the entry's path without the panel's code. The stream truncates, so each case
    // replaces the one before, and it closes at the end of the statement, so the next read sees
    // the whole text.
    void WriteTheirs(const std::string& text) const
    {
        std::filesystem::create_directories(m_home + "/autostart");
        std::ofstream(Entry()) << text;
    }

    std::string m_home;
    std::string m_oldConfig;
};

TEST_F(PanelSettingsTest, TheEntryIsWrittenRecognisedAndRemoved)
{
    EXPECT_EQ(panel::AutostartPath(), Entry());
    EXPECT_EQ(panel::ReadAutostart(), EntryState::Absent);
    EXPECT_TRUE(panel::RemoveAutostart()) << "nothing to remove is no failure";
    // The folder is made as needed.
    ASSERT_TRUE(panel::WriteAutostart("/usr/local/bin/vortel"));
    EXPECT_EQ(panel::ReadAutostart(), EntryState::Ours);
    const std::string text = Text(Entry());
    // rfind from position 0 can match at the very start alone: 0 means that the header comes
    // first, npos that it does not.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    // The line breaks on both sides make this match a whole line; a key or value with more text
    // around it would not do.
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=/usr/local/bin/vortel --watch\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nX-Vortel-Watch=true\n"), std::string::npos) << text;
    struct stat info { };
    ASSERT_EQ(stat(Entry().c_str(), &info), 0);
    // The mask drops the file type: a regular file's 0100644 becomes 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Written again over our own: fine, and no temporary file is left.
    EXPECT_TRUE(panel::WriteAutostart("/opt/vortel/bin/vortel"));
    EXPECT_NE(Text(Entry()).find("Exec=/opt/vortel/bin/vortel --watch"), std::string::npos);
    // Counts the folder's entries up to the default-made iterator, which is the end. A temporary
    // file left beside the entry would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_home + "/autostart"),
                  std::filesystem::directory_iterator()),
        1);
    EXPECT_TRUE(panel::RemoveAutostart());
    EXPECT_EQ(panel::ReadAutostart(), EntryState::Absent);
    EXPECT_FALSE(std::filesystem::exists(Entry()));
}

TEST_F(PanelSettingsTest, AFileThatIsNotOursIsNeverClobbered)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // Three near misses and an empty file: the mark counts as ours when it is a whole line by
    // itself, not as part of a comment's value or with "-ish" after it.
    const Case cases[] = {
        { "another program's entry", "[Desktop Entry]\nType=Application\nExec=other\n" },
        { "our mark inside another line", "[Desktop Entry]\nComment=X-Vortel-Watch=true\n" },
        { "our mark with more after it", "[Desktop Entry]\nX-Vortel-Watch=true-ish\n" },
        { "an empty file", "" },
    };
    for (const Case& c : cases) {
        WriteTheirs(c.text);
        EXPECT_EQ(panel::ReadAutostart(), EntryState::Foreign) << c.what;
        EXPECT_FALSE(panel::WriteAutostart("/usr/bin/vortel")) << c.what;
        // Removing reports success since the wanted state, no entry of ours, already holds. The
        // comparison below then shows that neither the write nor the removal touched the text.
        EXPECT_TRUE(panel::RemoveAutostart()) << c.what << ": no entry of ours is there";
        EXPECT_EQ(Text(Entry()), c.text) << c.what;
    }
    // A link there is not followed: its target stays as it is.
    std::filesystem::remove(Entry());
    // Kept outside the autostart folder, so the link is the one thing at the entry's path.
    const std::string target = m_home + "/target.desktop";
    std::ofstream(target) << "theirs\n";
    std::filesystem::create_symlink(target, Entry());
    EXPECT_EQ(panel::ReadAutostart(), EntryState::Foreign);
    EXPECT_FALSE(panel::WriteAutostart("/usr/bin/vortel"));
    EXPECT_TRUE(panel::RemoveAutostart());
    // is_symlink looks at the link itself, so this fails if a write put a plain file in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(Entry()));
    EXPECT_EQ(Text(target), "theirs\n");
}

TEST_F(PanelSettingsTest, WithoutAConfigFolderOrHomeThereIsNoEntry)
{
    // A relative path here counts as not set, so the path falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    // Copied before HOME is changed. TearDown restores XDG_CONFIG_HOME but not HOME, so this test
    // puts HOME back itself at its end.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(panel::AutostartPath(), "/home/someone/.config/autostart/vortel-watch.desktop");
    unsetenv("HOME");
    // The empty path means "nowhere": reading there finds no entry, and writing fails instead of
    // landing in the current folder.
    EXPECT_EQ(panel::AutostartPath(), "");
    EXPECT_EQ(panel::ReadAutostart(), EntryState::Absent);
    EXPECT_FALSE(panel::WriteAutostart("/usr/bin/vortel"));
    if (!home.empty())
        setenv("HOME", home.c_str(), 1);
}

TEST_F(PanelSettingsTest, ExecArgumentsAreQuotedAsDesktopEntriesWant)
{
    struct Case {
        const char* argument;
        const char* value;
    };
    // Two layers apply: quoting puts a backslash before a quote, a dollar or a backslash, then the
    // file's own escaping doubles each backslash. One backslash thus becomes two, then four,
    // written as eight in the C++ literal. A percent sign is doubled, since a single one begins a
    // field code, and an empty argument needs its quotes to exist at all.
    const Case cases[] = {
        { "/usr/bin/vortel", "/usr/bin/vortel" },
        { "/opt/my apps/vortel", "\"/opt/my apps/vortel\"" },
        { "/home/a\"b/vortel", "\"/home/a\\\\\"b/vortel\"" }, // \" with its backslash doubled
        { "/x/$HOME/v", "\"/x/\\\\$HOME/v\"" },
        { "/x/100%/v", "\"/x/100%%/v\"" },
        { "/x/back\\slash", "\"/x/back\\\\\\\\slash\"" },
        { "/x/new\nline", "\"/x/new line\"" },
        { "", "\"\"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel::DesktopExecArgument(c.argument), c.value) << c.argument;
}

TEST_F(PanelSettingsTest, WaitIsTheServersTimeoutInWholeMinutes)
{
    struct Case {
        int seconds;
        int minutes;
    };
    // Rounded up and held to 60: 61 seconds are 2 minutes, 1 second is 1, and 32767 seconds would
    // be 547 but give 60. Zero and less mean NoWait.
    const Case cases[] = { { 600, 10 }, { 60, 1 }, { 61, 2 }, { 1, 1 }, { 3600, 60 }, { 7200, 60 },
        { 0, panel::NoWait }, { -5, panel::NoWait }, { 32767, 60 } };
    for (const Case& c : cases)
        EXPECT_EQ(panel::WaitMinutesFor(c.seconds), c.minutes) << c.seconds;
    // The way back: 12 * 60 = 720, while 99 is first cut to 60 minutes and so gives 3600.
    EXPECT_EQ(panel::TimeoutFor(12), 720);
    EXPECT_EQ(panel::TimeoutFor(panel::NoWait), 0) << "(None): the server's saver off";
    EXPECT_EQ(panel::TimeoutFor(-3), 0);
    EXPECT_EQ(panel::TimeoutFor(99), 3600);
    // Through the platform, as the X server keeps it.
    EXPECT_EQ(panel::ServerTimeoutSeconds(), 600);
    EXPECT_TRUE(panel::SetServerTimeout(720));
    EXPECT_EQ(panel::ServerTimeoutSeconds(), 720);
    // A refused value leaves the earlier 720 in force.
    EXPECT_FALSE(panel::SetServerTimeout(-1));
    EXPECT_EQ(panel::ServerTimeoutSeconds(), 720);
}

TEST_F(PanelSettingsTest, WaitIsStoredAndAStoredWaitGoesBeforeTheServers)
{
    // Nothing stored: Wait shows the server's timeout, and (None) when its saver is off.
    EXPECT_EQ(panel::ReadStoredWait(), std::nullopt);
    // The server's 600 seconds, shown as 10 minutes.
    EXPECT_EQ(panel::ShownWait(), 10);
    ASSERT_TRUE(panel::SetServerTimeout(0));
    EXPECT_EQ(panel::ShownWait(), panel::NoWait);
    // Stored: that, whatever the server says.
    panel::WriteStoredWait(1);
    EXPECT_EQ(panel::ReadStoredWait(), 1);
    EXPECT_EQ(panel::ShownWait(), 1);
    panel::WriteStoredWait(panel::NoWait);
    // A stored NoWait is a value in its own right and differs from nullopt, which sends ShownWait
    // to the server.
    EXPECT_EQ(panel::ReadStoredWait(), panel::NoWait);
    // What another program wrote there that is no Wait of 0 to 60 is none.
    for (const char* text : { "", "61", "-1", "1 ", "abc", "600", "9x" }) {
        // The text must be a number from end to end, as "1 " and "9x" show, and in range, as "61"
        // and "-1" show.
        toolkit::SaveSetting("Feldane", "Vortel", "Wait", text);
        EXPECT_EQ(panel::ReadStoredWait(), std::nullopt) << text;
    }
    toolkit::SaveSetting("Feldane", "Vortel", "Wait", "60");
    EXPECT_EQ(panel::ReadStoredWait(), 60);
}

TEST_F(PanelSettingsTest, ThePasswordSwitchReadsAsTheSaverReadsIt)
{
    EXPECT_FALSE(panel::ReadUsePassword()) << "nothing stored";
    EXPECT_TRUE(panel::WriteUsePassword(true));
    EXPECT_TRUE(panel::ReadUsePassword());
    EXPECT_TRUE(panel::WriteUsePassword(false));
    EXPECT_FALSE(panel::ReadUsePassword());
    // Only the number 1 is on: the text "1" is not.
    win32::HKEY key = 0;
    ASSERT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, "Control Panel\\Desktop", &key),
        win32::ERROR_SUCCESS);
    // The character '1' is byte 0x31, which is 49 and not 1; the length of 2 counts the closing
    // NUL.
    const win32::BYTE text[] = { '1', 0 };
    win32::RegSetValueExA(key, "ScreenSaveUsePassword", 0, win32::REG_SZ, text, 2);
    win32::RegCloseKey(key);
    EXPECT_FALSE(panel::ReadUsePassword());
}

} // namespace

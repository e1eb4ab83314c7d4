// `vortel --setup xscreensaver`: Vortel's entry goes after the last of the programs in
// ~/.xscreensaver and nothing else changes; the file is made from the daemon's defaults when
// there is none; a second run changes nothing; a file that is not XScreenSaver's settings is
// never written.
#include "app/setup_xscreensaver.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A programs setting as the settings app writes it, the last entry without a backslash.
const std::string SettingsAppFile = "# XScreenSaver Preferences File\n"
                                    "timeout:\t\t0:10:00\n"
                                    "mode:\t\trandom\n"
                                    "programs:\t\t\t\t\t\t\t      \\\n"
                                    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                                    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
                                    "\t\t\t\tattraction --root\t\t\t    \\n\n"
                                    "\n"
                                    "pointerHysteresis:\t10\n";
// The text ends in the two characters backslash and n, which are part of the setting, and in no
// real newline. It therefore equals one element of Lines() as it stands, and the tests add "\n"
// where the file has a line end.
const std::string VortelLine = "\t\t\t\tvortel -root\t\t\t\t    \\n";

// The daemon's defaults: X resources with the star.
const std::string Defaults = "! defaults\n"
                             "*timeout:\t\t0:10:00\n"
                             "*programs:\t\t\t\t\t\t\t      \\\n"
                             "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                             "\t\t\t\thelix --root\t\t\t\t    \\n\n"
                             "*pointerHysteresis:\t10\n";

// Splits at real newlines and drops them. A final newline adds no empty element, so text with and
// without one gives the same vector; tests that care about the end of the file compare whole
// strings instead.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SetupXScreenSaver, TheEntryGoesAfterTheLastProgramAndEveryOtherLineStays)
{
    const app::ProgramsResult result = app::AddToPrograms(SettingsAppFile, Defaults);
    ASSERT_EQ(result.edit, app::ProgramsEdit::Added);
    std::vector<std::string> before = Lines(SettingsAppFile), after = Lines(result.text);
    // Nine lines become ten. This has to be an ASSERT, since the indexing of after[6] and after[7]
    // relies on the size.
    ASSERT_EQ(after.size(), before.size() + 1);
    // The old last entry goes on over a backslash; the new one is last, without.
    EXPECT_EQ(after[6], before[6] + "\\");
    EXPECT_EQ(after[7], VortelLine);
    // The old lines are edited into the expected result: index 6 is the attraction entry, and
    // index 7 was the blank line that ended the setting. Comparing the whole vectors then catches
    // a change to any other line.
    before[6] += "\\";
    before.insert(before.begin() + 7, VortelLine);
    EXPECT_EQ(after, before);
}

TEST(SetupXScreenSaver, ASecondRunAndAnyFormOfTheEntryChangeNothing)
{
    const app::ProgramsResult first = app::AddToPrograms(SettingsAppFile, Defaults);
    ASSERT_EQ(first.edit, app::ProgramsEdit::Added);
    // The text just produced goes back in, so the entry must be recognised in the very form in
    // which it was written.
    EXPECT_EQ(app::AddToPrograms(first.text, Defaults).edit, app::ProgramsEdit::AlreadyListed);
    // Switched off, named, with a visual, by its path, as the only entry, with /p env.
    for (const char* entry : { "-\t\t\t\tvortel -root", "\"Vortel\" vortel -root",
             "GL: vortel -root", "- default: /usr/bin/vortel -root -speed 3", "vortel /p env" }) {
        // Each form stands second, after maze, and ends with its own literal \n, so only the way
        // the entry is written differs between the rounds.
        const std::string text
            = "programs:\t\\\n  maze --root \\n\\\n  " + std::string(entry) + " \\n\n";
        EXPECT_EQ(app::AddToPrograms(text, Defaults).edit, app::ProgramsEdit::AlreadyListed)
            << entry;
    }
    // A program whose name only begins so is another program.
    const app::ProgramsResult other = app::AddToPrograms("programs: vortelish -root\n", Defaults);
    // "vortelish" starts with the letters of "vortel", so a plain prefix or substring search would
    // wrongly answer AlreadyListed here.
    EXPECT_EQ(other.edit, app::ProgramsEdit::Added);
}

TEST(SetupXScreenSaver, ProgramsOfOtherShapesGetTheEntryAsTheirLast)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // In each case the old last entry must end in \n and a backslash directly before the newline,
    // because a backslash continues a line only as its last character. That is why the blanks and
    // the tab of the last case disappear. A file without a final newline gets none added, and an
    // empty setting gains just the backslash after its name.
    const Case cases[] = {
        { "one line, no \\n", "programs: maze -root\n",
            "programs: maze -root \\n\\\n" + VortelLine + "\n" },
        { "empty", "mode: one\nprograms:\nselected: 0\n",
            "mode: one\nprograms:\t\\\n" + VortelLine + "\nselected: 0\n" },
        { "no newline at the end", "programs: maze -root \\n",
            "programs: maze -root \\n\\\n" + VortelLine },
        { "spaces after the last \\n", "programs: \\\n  maze -root \\n   \t\n",
            "programs: \\\n  maze -root \\n\\\n" + VortelLine + "\n" },
    };
    for (const Case& c : cases) {
        const app::ProgramsResult result = app::AddToPrograms(c.text, Defaults);
        ASSERT_EQ(result.edit, app::ProgramsEdit::Added) << c.what;
        EXPECT_EQ(result.text, c.expected) << c.what;
        EXPECT_EQ(app::AddToPrograms(result.text, Defaults).edit, app::ProgramsEdit::AlreadyListed)
            << c.what;
    }
}

TEST(SetupXScreenSaver, WithoutProgramsTheDaemonsOwnComeFirst)
{
    // The block comes out without the resource star, without the comment line and without the
    // neighbouring settings, but with its tabs and spaces untouched.
    const std::string programs = app::ProgramsOfDefaults(Defaults);
    EXPECT_EQ(programs,
        "programs:\t\t\t\t\t\t\t      \\\n\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
        "\t\t\t\thelix --root\t\t\t\t    \\n\n");
    // The settings text has no newline at its end, so one must be put in before the added block;
    // otherwise "programs:" would run on from the timeout value. Helix, the last of the defaults,
    // then gets the backslash that leads to the new entry.
    const app::ProgramsResult result = app::AddToPrograms("timeout: 0:05:00", programs);
    ASSERT_EQ(result.edit, app::ProgramsEdit::Added);
    EXPECT_EQ(result.text,
        "timeout: 0:05:00\nprograms:\t\t\t\t\t\t\t      \\\n\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
        "\t\t\t\thelix --root\t\t\t\t    \\n\\\n"
            + VortelLine + "\n");
    // Defaults without programs: Vortel's entry alone.
    EXPECT_EQ(app::ProgramsOfDefaults("*timeout: 0:10:00\n"), "");
    EXPECT_EQ(app::AddToPrograms("", "").text, "programs:\t\\\n" + VortelLine + "\n");
}

TEST(SetupXScreenSaver, TextThatIsNotItsSettingsIsRefusedSayingWhere)
{
    struct Case {
        std::string text;
        const char* says;
    };
    // Line numbers in the messages count from 1. The text with control characters needs its
    // explicit length: 16 characters of setting, a newline and three bytes make 20, while a plain
    // C string would stop at the NUL and leave a valid setting. The last case has a colon but
    // nothing before it, so a colon alone does not make a setting.
    const Case cases[] = {
        { "timeout: 0:10:00\nthis is no setting\n", "line 2 is not a setting" },
        { "programs: maze -root\nmode: one\nprograms: helix -root\n", "two programs settings" },
        { std::string("timeout: 0:10:00\n\0\1\2", 20), "not a text file" },
        { "<?xml version=\"1.0\"?>\n<screensaver/>\n", "line 1 is not a setting" },
        { ": no name\n", "line 1 is not a setting" },
    };
    for (const Case& c : cases) {
        const app::ProgramsResult result = app::AddToPrograms(c.text, Defaults);
        EXPECT_EQ(result.edit, app::ProgramsEdit::Refused) << c.says;
        EXPECT_NE(result.why.find(c.says), std::string::npos) << result.why;
        EXPECT_EQ(result.why.find('\n'), std::string::npos) << result.why;
    }
}

// Gives each test its own folder holding a defaults file but no settings file, so a test decides
// for itself what, if anything, stands at m_settings.
class SetupFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vortel-setup-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_settings = m_dir + "/.xscreensaver";
        m_defaults = m_dir + "/XScreenSaver";
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before Run reads them.
        std::ofstream(m_defaults) << Defaults;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    static std::string Text(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The first defaults path does not exist, so a run that needs the defaults must pass over it
    // and take the second. The result is 0 on success and 1 when nothing could be done.
    int Run(std::string* said) const
    {
        return app::SetUpXScreenSaver(m_settings, { m_dir + "/missing", m_defaults }, said);
    }
    std::string m_dir, m_settings, m_defaults;
};

TEST_F(SetupFiles, NoFileIsMadeFromTheDefaultsAndTheSecondRunChangesNothing)
{
    std::string said;
    ASSERT_EQ(Run(&said), 0) << said;
    EXPECT_NE(said.find("made " + m_settings + " from " + m_defaults), std::string::npos) << said;
    const std::string made = Text(m_settings);
    // Forty characters reach past "maze --root". The whole block would not be found, since its
    // last line gains a backslash when the new entry follows.
    EXPECT_NE(made.find(app::ProgramsOfDefaults(Defaults).substr(0, 40)), std::string::npos)
        << made;
    EXPECT_NE(made.find("helix --root\t\t\t\t    \\n\\\n" + VortelLine + "\n"), std::string::npos)
        << made;
    // Only the programs come from the defaults: the daemon reads the rest there itself.
    EXPECT_EQ(made.find("timeout"), std::string::npos) << made;
    struct stat first { };
    ASSERT_EQ(stat(m_settings.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0644u);
    ASSERT_EQ(Run(&said), 0) << said;
    EXPECT_NE(said.find("already; nothing changed"), std::string::npos) << said;
    EXPECT_EQ(Text(m_settings), made);
    struct stat second { };
    ASSERT_EQ(stat(m_settings.c_str(), &second), 0);
    // Equal text alone would not show a rewrite with the same bytes. A file replaced by a new one
    // has another inode number.
    EXPECT_EQ(second.st_ino, first.st_ino) << "the file was written again";
}

TEST_F(SetupFiles, AnExistingFileKeepsItsModeAndAFileBehindALinkIsEditedInPlace)
{
    const std::string real = m_dir + "/dotfiles-xscreensaver";
    std::ofstream(real) << SettingsAppFile;
    // 0600 differs from the 0644 that a newly made file gets, so a mode lost in the edit would
    // show.
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    fs::create_symlink(real, m_settings);
    std::string said;
    ASSERT_EQ(Run(&said), 0) << said;
    // The message names the file behind the link, not the link that was passed in.
    EXPECT_NE(said.find("added \"vortel -root\" to the programs in " + real), std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_symlink(m_settings));
    EXPECT_EQ(Text(real), app::AddToPrograms(SettingsAppFile, Defaults).text);
    struct stat info { };
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing of the write is left beside it.
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find(".vortel-"), std::string::npos)
            << entry.path();
}

TEST_F(SetupFiles, WhatCannotBeEditedIsLeftAsItIsWithOneLine)
{
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* says;
    };
    const std::string junk = "timeout: 0:10:00\n<html>\n";
    // The large file is a single comment line of over two million characters, so its size is what
    // must stop it, not its format.
    const Case cases[] = {
        { "not its format", [&] { std::ofstream(m_settings) << junk; },
            "not in XScreenSaver's format" },
        { "a folder", [&] { fs::create_directory(m_settings); }, "not a regular file" },
        { "a FIFO", [&] { mkfifo(m_settings.c_str(), 0600); }, "not a regular file" },
        { "a link to nothing", [&] { fs::create_symlink(m_dir + "/gone", m_settings); },
            "a link to nothing" },
        { "too large",
            [&] { std::ofstream(m_settings) << "# " << std::string(2 << 20, 'x') << "\n"; },
            "larger than any settings file" },
    };
    for (const Case& c : cases) {
        // The previous case may have left a folder, a FIFO or a link here. remove_all takes away
        // each kind, and removes a link without following it.
        fs::remove_all(m_settings);
        c.make();
        // Only a regular file is read: opening a FIFO for reading would block until a writer came,
        // and hang the test.
        const std::string before = fs::is_regular_file(m_settings) ? Text(m_settings) : "";
        std::string said;
        EXPECT_EQ(Run(&said), 1) << c.what;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
        EXPECT_NE(said.find("left as it is"), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << said;
        if (fs::is_regular_file(m_settings)) {
            EXPECT_EQ(Text(m_settings), before) << c.what;
        }
    }
    // Without the file and without the daemon's defaults nothing is made.
    fs::remove_all(m_settings);
    // Now neither defaults path exists, so there is no list of programs to start from.
    fs::remove(m_defaults);
    std::string said;
    EXPECT_EQ(Run(&said), 1);
    EXPECT_NE(said.find("install xscreensaver first"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(m_settings));
}

} // namespace

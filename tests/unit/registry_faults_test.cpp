// The registry file under faults: hostile contents and file types, another writer holding
// the lock, symlinks and modes, writers that die, many writers at once.
#include "platform/backend.h"
#include "platform/registry.h"
#include "platform/win32.h"
#include "toolkit/settings.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace reg = platform::registry;
using Clock = std::chrono::steady_clock;

// Full path from the root's name down, spelled as a section header in the file. The reg:: calls
// take it whole, while RegOpenKeyA takes the root as a handle and only the rest as text.
constexpr char kDesktop[] = "HKEY_CURRENT_USER\\Control Panel\\Desktop";

// Gives "" for a file that cannot be opened, so a missing file shows up as a failed comparison in
// the test and not as an exception.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes in place, past the registry's lock and rename, so an existing file keeps its owner and
// mode. The temporary stream is closed at the end of the statement, so the text is in the file
// before the next line runs.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Hidden names are listed too, since a left-over temporary starts with a dot. The result is sorted
// because readdir promises no order, and a folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child that is killed if it takes longer than `seconds`: a call that
// hangs fails the test instead of stopping the suite. The child's exit status is returned
// (-1 when it did not end by itself).
int InChild(int seconds, const std::function<int()>& body)
{
    // The child starts with a copy of the test's memory, registry path included. What it changes
    // there is lost when it ends; only its exit status and its changes to files reach the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(unsigned(seconds));
        // _exit leaves without the exit handlers and without flushing stdio buffers copied from
        // the parent, and it keeps the child from running on into the rest of the test.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A body that returns 0 gives 0. A child ended by a signal, be it the alarm or a SIGKILL of
    // its own, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test a new folder and points the registry at a file in it that does not exist yet.
// The folder itself is made here, so tests can put files, links or other things at the path before
// the first registry call.
class RegistryFaults : public ::testing::Test {
protected:
    std::string dir, folder, path;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char templ[] = "/tmp/vortel-regfault-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        folder = dir + "/vortel";
        path = folder + "/registry.reg";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        reg::SetPath(path);
    }
    void TearDown() override
    {
        // The path, the hook and the grab flag belong to the process and not to the fixture, so
        // without these resets they would carry over into the next test.
        reg::SetPath("");
        reg::SetBeforeRenameHook({});
        platform::SetInputGrabbed(false);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // An empty result does not tell a missing value from a file that was refused; ReadChecked
    // reports that difference.
    std::optional<std::string> Speed()
    {
        return reg::ReadString(reg::SettingsKey("Feldane", "Vortel"), "Speed");
    }
    bool SetSpeed(const std::string& value)
    {
        return reg::WriteString(reg::SettingsKey("Feldane", "Vortel"), "Speed", value);
    }
};

// ---- Contents ------------------------------------------------------------------------

TEST_F(RegistryFaults, ContinuationLinesParseInLinearTime)
{
    // Lines that start a value and end in a backslash, each failing to parse: a join of all
    // following lines per line took quadratic time (seconds for a few hundred kilobytes).
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
    // Each line adds 13 bytes, so about 77,000 of them reach the million. "zz" is not hex, so no
    // line gives a value, yet each one asks for the next to be joined to it.
    while (text.size() < 1000000)
        text += "\"x\"=hex:zz,\\\n";
    // Stands right after a line ending in a backslash. It is found only if a failed join gives
    // back the lines it looked at.
    text += "\"After\"=\"kept\"\n";
    const auto start = Clock::now();
    const reg::Text parsed(text);
    // The time covers both the parse and a rewrite from the same parsed text, so neither may be
    // quadratic.
    const std::string rewritten = parsed.WithValue(kDesktop, "New", { win32::REG_SZ, { 'n', 0 } });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Linear: milliseconds. The bound is only against the quadratic minutes.
    EXPECT_LT(seconds, 10.0);
    // String data includes its closing NUL, so "kept" is five bytes.
    EXPECT_EQ(
        parsed.Find(kDesktop, "After")->data, std::vector<std::uint8_t>({ 'k', 'e', 'p', 't', 0 }));
    EXPECT_FALSE(parsed.Find(kDesktop, "x"));
    // Skips the nine bytes of "REGEDIT4" and its line break. The rest must turn up as one unbroken
    // piece, so the new value may not land between the old lines.
    EXPECT_NE(rewritten.find(text.substr(9)), std::string::npos) << "every line is kept";
}

TEST_F(RegistryFaults, HexDataStillContinuesOverLines)
{
    // The backslash is followed by CR LF here and the next lines are indented, and both must be
    // accepted. The line "04" has no backslash and ends the value, so "S" is read as a value of
    // its own.
    const reg::Text parsed("REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"B\"=hex:01,02,\\\r\n  03,\\\r\n"
                           "  04\r\n\"S\"=\"s\"\r\n");
    EXPECT_EQ(
        parsed.Find("HKEY_CURRENT_USER\\K", "B")->data, std::vector<std::uint8_t>({ 1, 2, 3, 4 }));
    EXPECT_EQ(
        parsed.Find("HKEY_CURRENT_USER\\K", "S")->data, std::vector<std::uint8_t>({ 's', 0 }));
}

TEST_F(RegistryFaults, OneLoadReadsTheFileOnceAndSeesOtherWritersAtOnce)
{
    ASSERT_TRUE(SetSpeed("5"));
    ASSERT_TRUE(
        reg::Write(kDesktop, "ScreenSaveUsePassword", { win32::REG_DWORD, { 0, 0, 0, 0 } }));
    // What the saver's start reads: the password switch, then the speed.
    const int before = reg::FileReads();
    win32::HKEY key = 0;
    ASSERT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, "Control Panel\\Desktop", &key),
        win32::ERROR_SUCCESS);
    win32::DWORD value = 7, size = 4;
    EXPECT_EQ(win32::RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr,
                  reinterpret_cast<win32::BYTE*>(&value), &size),
        win32::ERROR_SUCCESS);
    win32::RegCloseKey(key);
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Vortel", "Speed", "9"), "5");
    // Opening the key, querying it and GetSetting share one read of the file; a read per call
    // would give 3.
    EXPECT_EQ(reg::FileReads() - before, 1);
    // Another process's write is seen by the next read.
    ASSERT_EQ(InChild(20, [&] { return SetSpeed("3") ? 0 : 1; }), 0);
    // The child's write changed nothing in this process's memory, so "3" can only come from
    // noticing that the file changed.
    EXPECT_EQ(Speed(), "3");
}

// ---- What sits at the path -----------------------------------------------------------

TEST_F(RegistryFaults, AFifoOrADeviceReadsAsNoValuesAtOnceAndIsNeverReplaced)
{
    // `make` puts the object at the path, and `type` is what stat must still report after a read
    // and a write were tried. For the link that is the device's type, as stat follows links.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        mode_t type;
    };
    const Case cases[] = {
        { "fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, S_IFIFO },
        { "link to a device", [](const std::string& p) { symlink("/dev/zero", p.c_str()); },
            S_IFCHR },
        { "folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, S_IFDIR },
    };
    for (const Case& c : cases) {
        // Clears what the last case left, since mkfifo, symlink and mkdir all fail on a name that
        // is taken.
        std::system(("rm -rf '" + path + "'").c_str());
        c.make(path);
        // In a child: a read that blocks (or reads for ever) fails instead of hanging.
        EXPECT_EQ(InChild(20,
                      [&] {
                          // Opening a fifo for reading normally blocks until a writer comes, and
                          // /dev/zero never ends. Both the read and the write run under the one 20
                          // second limit.
                          const bool absent = !Speed().has_value();
                          const bool refused = !SetSpeed("4");
                          return absent && refused ? 0 : 1;
                      }),
            0)
            << c.what;
        struct stat info { };
        ASSERT_EQ(stat(path.c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.what;
    }
}

TEST_F(RegistryFaults, AFileLargerThanTheCapReadsAsNoValuesAndIsKept)
{
    std::string text
        = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
          "\"Speed\"=\"5\"\n";
    // The filler alone is as long as the cap, so the file exceeds it by the length of the lines
    // before. "Speed" stands at the very start: reading just the first part of the file would find
    // it, so an empty result shows that the whole file is turned down.
    text.append(size_t(reg::kMaxFileBytes), ';');
    WriteFile(path, text);
    EXPECT_FALSE(Speed());
    EXPECT_FALSE(SetSpeed("4"));
    EXPECT_EQ(ReadFile(path).size(), text.size());
    // At the cap it is still read.
    text.resize(size_t(reg::kMaxFileBytes));
    WriteFile(path, text);
    EXPECT_EQ(Speed(), "5");
}

// ---- The lock ------------------------------------------------------------------------

TEST_F(RegistryFaults, AWriteWaitsForAHeldLockABoundedTimeThenGivesUp)
{
    // This write also makes the lock file, which the open below needs because it does not pass
    // O_CREAT.
    ASSERT_TRUE(SetSpeed("5"));
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // An flock belongs to the open file description and not to the process, so it also holds off a
    // child of this process that opens the lock file anew.
    ASSERT_EQ(flock(lock, LOCK_EX), 0); // another writer, stuck
    for (bool grabbed : { false, true }) {
        const auto start = Clock::now();
        // The grab flag is set inside the child, so the parent's own flag stays as it was. The
        // body returns 1 when the write succeeds, so status 0 means that it gave up by itself.
        const int status = InChild(30, [&] {
            platform::SetInputGrabbed(grabbed);
            return SetSpeed("9") ? 1 : 0;
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(status, 0) << "gave up, in time, grabbed " << grabbed;
        if (grabbed)
            EXPECT_LT(seconds, reg::kLockPatienceMs / 1000.0) << "no wait while grabbed";
        else
            EXPECT_GE(seconds, reg::kLockPatienceMs / 1000.0 * 0.9);
    }
    EXPECT_EQ(Speed(), "5");
    // The children are gone, so this closes the last descriptor of that description and drops the
    // lock; the write that follows can then go through.
    close(lock);
    EXPECT_TRUE(SetSpeed("9"));
    EXPECT_EQ(Speed(), "9");
}

// ---- Symlinks, modes, leftovers, line ends -------------------------------------------

TEST_F(RegistryFaults, ASymlinkIsWrittenThroughToItsTarget)
{
    const std::string dotfiles = dir + "/dotfiles";
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
    WriteFile(dotfiles + "/vortel.reg", "REGEDIT4\n");
    // A relative target is resolved from the folder that holds the link, so this names
    // dir/dotfiles/vortel.reg whatever the current folder is.
    ASSERT_EQ(symlink("../dotfiles/vortel.reg", path.c_str()), 0);
    ASSERT_TRUE(SetSpeed("6"));
    struct stat info { };
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    EXPECT_NE(ReadFile(dotfiles + "/vortel.reg").find("\"Speed\"=\"6\""), std::string::npos);
    EXPECT_EQ(Speed(), "6");
    // Neither folder keeps a temporary, and the lock file sits beside the link, not beside the
    // target.
    EXPECT_EQ(Entries(dotfiles), std::vector<std::string>({ "vortel.reg" }));
    EXPECT_EQ(Entries(folder), std::vector<std::string>({ "registry.reg", "registry.reg.lock" }));

    // A dangling link: its target is made.
    ASSERT_EQ(unlink((dotfiles + "/vortel.reg").c_str()), 0);
    ASSERT_TRUE(SetSpeed("7"));
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Speed(), "7");
}

TEST_F(RegistryFaults, ModesAreKeptAndAReadOnlyFileIsNeverRewritten)
{
    WriteFile(path, "REGEDIT4\n");
    // A rewrite ends in a rename, which puts a new file at the name, so the old mode survives only
    // if it is carried over to the new one.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(SetSpeed("6"));
    struct stat info { };
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // The folder stays writable, so a rename would still succeed, and root could open the file
    // regardless. The refusal has to come from looking at the file's mode.
    chmod(path.c_str(), 0400);
    const std::string before = ReadFile(path);
    EXPECT_FALSE(SetSpeed("2"));
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u);
    EXPECT_EQ(Speed(), "6");
}

// A file or a folder above it that another user owns (not root, not us) is that user's to
// replace: it is read as unreadable and never written. Files of ours and of root's are read.
TEST_F(RegistryFaults, AFileOrFolderOfAnotherUserIsRefused)
{
    constexpr uid_t Other = 65533;
    const uid_t us = geteuid();
    if (us == Other)
        GTEST_SKIP() << "runs as the other user";
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\"
                             "Vortel]\n\"Speed\"=\"4\"\n";
    struct Case {
        const char* what;
        std::string owned; // what the other user owns, "" for nothing
        bool refused;
    };
    const Case cases[] = {
        { "ours", "", false },
        { "the file", path, true },
        { "its folder", folder, true },
        { "the folder above", dir, true },
    };
    for (const Case& c : cases) {
        // Starts each case from "4" again, since an accepted write leaves "7" behind. The loop
        // below also takes back what the previous case gave away.
        WriteFile(path, text);
        chmod(path.c_str(), 0644);
        chmod(folder.c_str(), 0755);
        chmod(dir.c_str(), 0755);
        for (const std::string& p : { path, folder, dir })
            ASSERT_EQ(lchown(p.c_str(), us, us), 0);
        // The first case gives nothing away, so it is checked even without root; the test is
        // skipped at the first case that needs a change of owner.
        if (!c.owned.empty() && lchown(c.owned.c_str(), Other, Other) != 0)
            GTEST_SKIP() << "cannot give a file to another user here (not root)";
        const reg::Lookup lookup = reg::ReadChecked(reg::SettingsKey("Feldane", "Vortel"), "Speed");
        EXPECT_EQ(lookup.readable, !c.refused) << c.what;
        EXPECT_EQ(Speed(), c.refused ? std::nullopt : std::optional<std::string>("4")) << c.what;
        EXPECT_EQ(SetSpeed("7"), !c.refused) << c.what;
        // Looks at the file itself, so a write that reports failure but still changes the text is
        // caught.
        EXPECT_EQ(ReadFile(path).find("\"7\"") != std::string::npos, !c.refused) << c.what;
    }
    // Missing from another user's folder: that user may have removed it; nothing is written.
    std::filesystem::remove(path);
    ASSERT_EQ(lchown(folder.c_str(), Other, Other), 0);
    // The file does not exist, yet the lookup must say "not readable" instead of "no such value",
    // because the folder's owner decides what is missing.
    EXPECT_FALSE(reg::ReadChecked(kDesktop, "ScreenSaveUsePassword").readable);
    EXPECT_FALSE(SetSpeed("3"));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(lchown(folder.c_str(), us, us), 0);
}

TEST_F(RegistryFaults, StaleTemporariesOfOursGoOnTheNextWrite)
{
    WriteFile(path, "REGEDIT4\n");
    // The first two names end in six letters or digits and are removed. "keep" has four and
    // "toolong" seven, so they do not have the form of a temporary and must stay, as must the
    // unrelated file.
    for (const char* name : { ".registry.reg.a1B2c3", ".registry.reg.ZZZZZZ", ".registry.reg.keep",
             ".registry.reg.toolong", "notes.txt" })
        WriteFile(folder + "/" + name, "x");
    ASSERT_TRUE(SetSpeed("4"));
    EXPECT_EQ(Entries(folder),
        std::vector<std::string>({ ".registry.reg.keep", ".registry.reg.toolong", "notes.txt",
            "registry.reg", "registry.reg.lock" }));
}

TEST_F(RegistryFaults, CrLfFilesStayCrLfAndAByteOrderMarkStaysOnce)
{
    // The mark stands before "REGEDIT4", so the header has to be recognised behind it; otherwise a
    // second header would be put in front.
    WriteFile(path,
        "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
        "\"Wallpaper\"=\"x\"\r\n");
    ASSERT_TRUE(SetSpeed("4"));
    ASSERT_TRUE(reg::WriteString(kDesktop, "Wallpaper", "y"));
    ASSERT_TRUE(reg::WriteString(kDesktop, "Other", "z"));
    const std::string text = ReadFile(path);
    // "Wallpaper" changes where it stands. "Other" goes into the Desktop section, ahead of its
    // blank line, although the Vortel section was already added after it. Each added line ends in
    // CR LF.
    EXPECT_EQ(text,
        "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
        "\"Wallpaper\"=\"y\"\r\n\"Other\"=\"z\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\r\n\"Speed\"=\"4\"\r\n");
    EXPECT_EQ(Speed(), "4");
}

// ---- Stress --------------------------------------------------------------------------

TEST_F(RegistryFaults, ConcurrentWritersOfDifferentAndTheSameKeysLoseNothing)
{
    // Makes 4 x 25 x 2 = 200 writes, half of them to names used once and half to the one shared
    // name.
    constexpr int kWriters = 4, kEach = 25;
    std::vector<pid_t> children;
    for (int c = 0; c < kWriters; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A write that gave up waiting for the lock (a loaded machine) changed nothing
            // and says so: the writer tries again, as a caller may.
            auto write = [](const std::string& name, const std::string& text) {
                for (int attempt = 0; attempt < 20; ++attempt)
                    if (reg::WriteString(kDesktop, name, text))
                        return true;
                return false;
            };
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                const std::string mine = "W" + std::to_string(c) + "_" + std::to_string(i);
                // The write comes before `&& ok`, so it still runs after an earlier one has
                // failed.
                ok = write(mine, std::to_string(i)) && ok;
                ok = write("Shared", mine) && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < kWriters; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(reg::ReadString(kDesktop, "W" + std::to_string(c) + "_" + std::to_string(i)),
                std::to_string(i));
    // The shared key holds the last value one of the writers wrote.
    const std::optional<std::string> shared = reg::ReadString(kDesktop, "Shared");
    ASSERT_TRUE(shared);
    // Each writer sets "Shared" last with i = 24, so whichever writer came last, the value ends in
    // "_24".
    EXPECT_EQ(shared->substr(shared->size() - 3), "_24");
    // The first and the last match are the same place, so the shared value has one line and was
    // not added again by a second writer.
    EXPECT_EQ(ReadFile(path).find("\"Shared\""), ReadFile(path).rfind("\"Shared\""));
}

TEST_F(RegistryFaults, AKillBetweenWriteAndRenameLeavesTheOldFile)
{
    ASSERT_TRUE(SetSpeed("5"));
    const std::string before = ReadFile(path);
    const int status = InChild(20, [&] {
        // Kills the child once the new text is written but before it takes the file's name, so
        // `return 0` is not reached. The hook is set in the child's memory only and is gone with
        // it.
        reg::SetBeforeRenameHook([] { raise(SIGKILL); });
        SetSpeed("3");
        return 0;
    });
    EXPECT_EQ(status, -1) << "killed";
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Speed(), "5");
    EXPECT_EQ(Entries(folder).size(), 3u) << "the dead writer's temporary file";
    // The dead child's lock went when the system closed its descriptors, so this write need not
    // wait, and it clears the left-over temporary.
    ASSERT_TRUE(SetSpeed("3"));
    EXPECT_EQ(Entries(folder), std::vector<std::string>({ "registry.reg", "registry.reg.lock" }));
}

TEST_F(RegistryFaults, WritersKilledAtAnyMomentLeaveTheOldOrTheNewFile)
{
    ASSERT_TRUE(SetSpeed("1"));
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Runs until killed. 1 + i % 9 stays between 1 and 9, so a whole value is one
            // character long, which the size check below relies on.
            for (int i = 0;; ++i)
                SetSpeed(std::to_string(1 + i % 9));
        }
        // The delay grows from 1 ms in the first round to 14.3 ms in the last, so the kills fall
        // at different points of a write.
        usleep(useconds_t(1000 + round * 700));
        kill(pid, SIGKILL);
        // Waits until the child is really gone, so nothing changes the file during the checks.
        waitpid(pid, nullptr, 0);
        const std::optional<std::string> speed = Speed();
        ASSERT_TRUE(speed) << "round " << round;
        EXPECT_EQ(speed->size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // file begins with its header.
        EXPECT_EQ(ReadFile(path).rfind("REGEDIT4\n", 0), 0u);
    }
    // Kills may have left temporaries behind; one more complete write must clear them.
    ASSERT_TRUE(SetSpeed("2"));
    EXPECT_EQ(Entries(folder), std::vector<std::string>({ "registry.reg", "registry.reg.lock" }));
}

} // namespace

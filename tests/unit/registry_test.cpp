// The registry file: its text format, the locked atomic rewrite, and the advapi32 calls.
#include "platform/registry.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace reg = platform::registry;
using reg::Value;
using namespace win32;

// The key as the file's section headers spell it. The advapi32 tests reach the same section with a
// root handle and "Control Panel\\Desktop".
constexpr char kDesktop[] = "HKEY_CURRENT_USER\\Control Panel\\Desktop";

// Adds no NUL. A caller that wants a proper REG_SZ has to put it in the text and give the length,
// as in std::string("d\0", 2), because a plain literal would stop at the NUL.
std::vector<std::uint8_t> Bytes(std::string_view s) { return { s.begin(), s.end() }; }

// Points the registry at a file whose folder does not exist either, so the first write must make
// both. Tests that need given contents call Put first.
class RegistryFileTest : public ::testing::Test {
protected:
    std::string dir;
    std::string path;

    void SetUp() override
    {
        char templ[] = "/tmp/vortel-registry-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        path = dir + "/vortel/registry.reg";
        reg::SetPath(path);
    }
    void TearDown() override
    {
        reg::SetPath("");
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Reads the file directly and not through the registry, so tests compare the bytes on disk. A
    // missing file gives "".
    std::string Contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Put(const std::string& text) const
    {
        // The result is not checked, as the folder may already be there. The file is then written
        // straight, without the registry's lock or rename.
        mkdir((dir + "/vortel").c_str(), 0700);
        std::ofstream(path, std::ios::binary) << text;
    }
};

// ---- The text format ----------------------------------------------------------------

struct TypeCase {
    const char* what;
    Value value;
    const char* line; // how the value is written
};

TEST(RegistryText, EachTypeRoundTripsWithItsOwnSyntax)
{
    // The plain forms are used only where they can hold the data exactly. A string with no closing
    // NUL or with a line break, and a dword that is not four bytes, fall back to hex with the type
    // number in brackets. A dword's bytes are stored lowest first, so EF BE AD DE is written as
    // deadbeef.
    const TypeCase cases[] = {
        { "string", { REG_SZ, Bytes(std::string("a\\b\"c\0", 6)) }, "\"V\"=\"a\\\\b\\\"c\"" },
        { "empty string", { REG_SZ, { 0 } }, "\"V\"=\"\"" },
        { "dword", { REG_DWORD, { 1, 0, 0, 0 } }, "\"V\"=dword:00000001" },
        { "big dword", { REG_DWORD, { 0xEF, 0xBE, 0xAD, 0xDE } }, "\"V\"=dword:deadbeef" },
        { "binary", { REG_BINARY, { 1, 0 } }, "\"V\"=hex:01,00" },
        { "empty binary", { REG_BINARY, {} }, "\"V\"=hex:" },
        { "other type", { 7, { 0x61, 0, 0 } }, "\"V\"=hex(7):61,00,00" },
        { "string without NUL", { REG_SZ, Bytes("ab") }, "\"V\"=hex(1):61,62" },
        { "string with a line break", { REG_SZ, Bytes(std::string("a\nb\0", 4)) },
            "\"V\"=hex(1):61,0a,62,00" },
        { "short dword", { REG_DWORD, { 1, 0 } }, "\"V\"=hex(4):01,00" },
    };
    for (const TypeCase& c : cases) {
        // Starting from empty text, so the header, the blank line and the section must all be made
        // along with the value.
        std::string text = reg::WithValue("", kDesktop, "V", c.value);
        EXPECT_EQ(text, std::string("REGEDIT4\n\n[") + kDesktop + "]\n" + c.line + "\n") << c.what;
        // Reads the line back, so hex(1) must come out as REG_SZ again, and "hex:" as a value that
        // exists with no bytes.
        auto back = reg::Find(text, kDesktop, "V");
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(back->type, c.value.type) << c.what;
        EXPECT_EQ(back->data, c.value.data) << c.what;
    }
}

TEST(RegistryText, DefaultValueAndNamesWithQuotes)
{
    // An empty name stands for the key's default value, which is written as @ without quotes.
    std::string text = reg::WithValue("", kDesktop, "", { REG_SZ, Bytes(std::string("d\0", 2)) });
    text = reg::WithValue(text, kDesktop, "say \"hi\"", { REG_DWORD, { 2, 0, 0, 0 } });
    EXPECT_NE(text.find("@=\"d\"\n"), std::string::npos);
    // Callers pass the name unescaped; the backslashes exist only in the file, and Find must undo
    // them to match.
    EXPECT_NE(text.find("\"say \\\"hi\\\"\"=dword:00000002\n"), std::string::npos);
    EXPECT_EQ(reg::Find(text, kDesktop, "")->data, Bytes(std::string("d\0", 2)));
    EXPECT_EQ(reg::Find(text, kDesktop, "say \"hi\"")->type, REG_DWORD);
}

TEST(RegistryText, UnparseableLinesAreKeptAndOneValueChangesInPlace)
{
    // Mixes CR LF and LF line ends, a value above the first section, a number that does not parse
    // and control characters. A rewrite may not tidy up any of this.
    const std::string original = "REGEDIT4\r\n"
                                 "; a comment\n"
                                 "\"orphan\"=\"before any key\"\n"
                                 "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
                                 "\"Wallpaper\"=\"x\"\r\n"
                                 "\"Broken\"=dword:xyz\n"
                                 "garbage \x01\x02 line\n"
                                 "\"ScreenSaveUsePassword\"=dword:00000000\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Other]\n"
                                 "\"Keep\"=hex:01,\\\n"
                                 "  02,03\n";
    std::string text = reg::WithValue(
        original, kDesktop, "ScreenSaveUsePassword", { REG_DWORD, { 1, 0, 0, 0 } });
    std::string expected = original;
    // Changes 14 characters, "dword:" and its eight digits, so the comparison proves that every
    // other byte, line ends included, is as before.
    expected.replace(expected.find("dword:00000000"), 14, "dword:00000001");
    EXPECT_EQ(text, expected);

    // A new value goes at the end of its key's section, before the blank line.
    text = reg::WithValue(text, kDesktop, "New", { REG_SZ, { 'n', 0 } });
    EXPECT_NE(text.find("dword:00000001\n\"New\"=\"n\"\n\n[HKEY_CURRENT_USER\\Other]"),
        std::string::npos);
    // A new key is appended, the rest untouched.
    text = reg::WithValue(text, "HKEY_CURRENT_USER\\Third", "T", { REG_BINARY, { 9 } });
    // The last value was split over two lines and must stay split, followed by one blank line and
    // then the new section.
    const std::string tail = "  02,03\n\n[HKEY_CURRENT_USER\\Third]\n\"T\"=hex:09\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    EXPECT_EQ(reg::Find(text, "HKEY_CURRENT_USER\\Other", "Keep")->data,
        (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(reg::Find(text, kDesktop, "Wallpaper")->data, Bytes(std::string("x\0", 2)));
    // The broken line is still in the text but yields no value, so callers see it as missing.
    EXPECT_FALSE(reg::Find(text, kDesktop, "Broken"));
    // A value above the first section belongs to no key, and an empty key name does not reach it
    // either.
    EXPECT_FALSE(reg::Find(text, "", "orphan"));
}

TEST(RegistryText, NamesIgnoreCaseAndTheLastDuplicateCounts)
{
    // The same key appears twice and differs only in case. The later section wins, so "V" reads as
    // 2.
    const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"V\"=dword:00000001\n"
                             "[hkey_current_user\\a]\n\"v\"=dword:00000002\n";
    EXPECT_EQ(reg::Find(text, "HKEY_CURRENT_USER\\A", "V")->data[0], 2);
    std::string changed
        = reg::WithValue(text, "Hkey_Current_User\\A", "V", { REG_DWORD, { 3, 0, 0, 0 } });
    // The write must go to the line that reads take. Changing the first one to 3 would leave Find
    // still returning 2. The name also keeps the file's spelling, "v", not the caller's.
    EXPECT_NE(changed.find("\"V\"=dword:00000001"), std::string::npos);
    EXPECT_NE(changed.find("\"v\"=dword:00000003"), std::string::npos) << "the one that counts";
    // The root has no section of its own here, but it exists because a key below it does. "AB"
    // merely starts like "A" and does not count.
    EXPECT_TRUE(reg::KeyInText(text, "HKEY_CURRENT_USER"));
    EXPECT_TRUE(reg::KeyInText(text, "HKEY_CURRENT_USER\\a"));
    EXPECT_FALSE(reg::KeyInText(text, "HKEY_CURRENT_USER\\AB"));
}

// ---- The file -----------------------------------------------------------------------

TEST_F(RegistryFileTest, WritesMakePrivateFilesAndLeaveNoTemporaries)
{
    // Neither the file nor its folder exists yet, which counts as no value and not as an error.
    EXPECT_FALSE(reg::ReadString(kDesktop, "Missing"));
    ASSERT_TRUE(reg::WriteString(reg::SettingsKey("Feldane", "Vortel"), "Speed", "5"));
    EXPECT_EQ(reg::ReadString(reg::SettingsKey("Feldane", "Vortel"), "Speed"), "5");
    EXPECT_EQ(Contents(),
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]\n"
        "\"Speed\"=\"5\"\n");
    struct stat info { };
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/vortel").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // An existing file keeps the mode its owner gave it.
    chmod(path.c_str(), 0640);
    // The rewrite replaces the file, so 0640 holds only if the old mode is put on the new file;
    // the 0600 above is for files that did not exist.
    ASSERT_TRUE(reg::WriteString(kDesktop, "A", "b"));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    DIR* folder = opendir((dir + "/vortel").c_str());
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
            names.emplace_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "registry.reg", "registry.reg.lock" }));
}

TEST_F(RegistryFileTest, AGarbageFileStillWorksAndKeepsItsBytes)
{
    // The length is given because the bytes contain a NUL, where a plain literal would end. The
    // literal is split after \x7f because the E of "ELF" would otherwise be read as one more hex
    // digit.
    const std::string garbage("\x7f"
                              "ELF\0\x01\x02[unterminated\n\xff\xfe no newline at end",
        38);
    Put(garbage);
    EXPECT_FALSE(reg::ReadString(kDesktop, "A"));
    ASSERT_TRUE(reg::WriteString(kDesktop, "A", "b"));
    // The garbage does not end in a line break, so one must be put in before the new section;
    // otherwise the section header would run into the last garbage line and "A" would not be
    // found.
    EXPECT_EQ(reg::ReadString(kDesktop, "A"), "b");
    std::string text = Contents();
    EXPECT_EQ(text.rfind("REGEDIT4\n\n", 0), 0u);
    EXPECT_NE(text.find(garbage), std::string::npos) << "nothing is lost";
}

TEST_F(RegistryFileTest, AFileThatCannotBeReadIsNeverOverwritten)
{
    mkdir((dir + "/vortel").c_str(), 0700);
    mkdir(path.c_str(), 0700); // the registry's name taken by a folder
    // A file that is missing may be created, but something that exists and cannot be read must
    // stop the write, since its contents could not be carried over.
    EXPECT_FALSE(reg::WriteString(kDesktop, "A", "b"));
    struct stat info { };
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(RegistryFileTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each process writes 40 names of its own, 80 in all. If one rewrote the file from text read
    // before the other's write, that other value would be gone in the check at the end.
    constexpr int kEach = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                // A write that gave up waiting for the lock changed nothing: try again.
                bool written = false;
                for (int attempt = 0; attempt < 20 && !written; ++attempt)
                    written = reg::WriteString(kDesktop,
                        "P" + std::to_string(c) + "_" + std::to_string(i), std::to_string(i));
                ok = written && ok;
            }
            // The child leaves here without going on into the loop or the checks, and one failed
            // write out of 40 is enough for status 1.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(reg::ReadString(kDesktop, "P" + std::to_string(c) + "_" + std::to_string(i)),
                std::to_string(i))
                << c << " " << i;
}

TEST_F(RegistryFileTest, DefaultPathFollowsXdgConfigHome)
{
    reg::SetPath("");
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv is called, because changing the variable may make the pointer from
    // getenv invalid. Afterwards savedXdg only tells whether the variable was set at all.
    std::string saved = savedXdg ? savedXdg : "";
    setenv("XDG_CONFIG_HOME", "/some/config", 1);
    EXPECT_EQ(reg::Path(), "/some/config/vortel/registry.reg");
    // A relative folder is ignored and the path falls back to .config under HOME. It also shows
    // that Path() looks at the environment again on a later call.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(reg::Path(), std::string(std::getenv("HOME")) + "/.config/vortel/registry.reg");
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// ---- advapi32 -----------------------------------------------------------------------

TEST_F(RegistryFileTest, PasswordSwitchReadsAsOnWin32)
{
    Put("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
        "\"On\"=dword:00000001\n\"Text\"=\"1\"\n\"Long\"=hex:01,00,00,00,00\n"
        "\"Short\"=hex:01\n");
    HKEY key = 0;
    // The name is in lower case while the file has capitals, so opening a key ignores case as
    // well.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "control panel\\desktop", &key), ERROR_SUCCESS);
    struct Case {
        const char* name;
        LONG status;
        DWORD type, size, number;
    };
    // Size goes in as 4, the room in `number`, and comes back as the size of the data. "1" and its
    // NUL are the bytes 31 00, which read as 0x31 in the zeroed number. "Long" needs 5 bytes, so
    // its type and size are reported but nothing is copied. "Missing" leaves everything as it was.
    const Case cases[] = {
        { "On", ERROR_SUCCESS, REG_DWORD, 4, 1 },
        { "Text", ERROR_SUCCESS, REG_SZ, 2, 0x31 }, // "1" and its NUL
        { "Long", ERROR_MORE_DATA, REG_BINARY, 5, 0 }, // nothing copied
        { "Short", ERROR_SUCCESS, REG_BINARY, 1, 1 }, // zeros after it
        { "Missing", ERROR_FILE_NOT_FOUND, 0, 4, 0 },
    };
    for (const Case& c : cases) {
        // Reset for each case, so bytes the call does not write read as zero and nothing is left
        // from the case before.
        DWORD number = 0, type = 0, size = 4;
        EXPECT_EQ(
            RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
            c.status)
            << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
    DWORD size = 0, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u) << "a null buffer asks for the size";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle is no longer valid, so a second close and a query through it both fail.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "On", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryFileTest, KeysOpenOnlyWhereTheyExistAndValuesCanBeSet)
{
    HKEY key = 0;
    // Opening does not create: there is no file yet, so the key does not exist.
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyA(0x1234, "x", &key), ERROR_INVALID_HANDLE);
    // A section header with no values under it is enough for the key to exist.
    Put("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n");
    HKEY parent = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel", &parent), ERROR_SUCCESS)
        << "a key exists when a key below it does";
    // The name is taken relative to the parent's handle, so the two steps reach the same key as
    // kDesktop, which the ReadString below confirms.
    ASSERT_EQ(RegOpenKeyA(parent, "Desktop", &key), ERROR_SUCCESS);
    const BYTE data[] = { 'o', 'k', 0 };
    // The size counts the closing NUL, so the value is written in the plain quoted form, and
    // ReadString returns "ok" without it.
    EXPECT_EQ(RegSetValueExA(key, "Saved", 0, REG_SZ, data, 3), ERROR_SUCCESS);
    EXPECT_EQ(reg::ReadString(kDesktop, "Saved"), "ok");
    EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_SZ, nullptr, 3), 87);
    EXPECT_EQ(RegSetValueExA(0x1234, "Bad", 0, REG_SZ, data, 3), ERROR_INVALID_HANDLE);
    // Both refused calls used the name "Bad", so the whole text is compared to show that neither
    // left a line behind.
    EXPECT_EQ(
        Contents(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"Saved\"=\"ok\"\n");
    RegCloseKey(key);
    RegCloseKey(parent);
}

} // namespace

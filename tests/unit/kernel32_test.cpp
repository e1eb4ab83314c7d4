// GetVersionExA and the built-in module table behind LoadLibraryA / GetProcAddress.
#include "platform/modules.h"
#include "platform/win32.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace win32;

// Counts the calls that reach FakeVerify, so a test can tell that the pointer from GetProcAddress
// really leads there. It is shared by the whole file, so it is set back to 0 just before the calls
// that are counted.
int g_calls = 0;
BOOL FakeVerify(HWND hwnd)
{
    ++g_calls;
    return hwnd == 42;
}
void Other() { }

TEST(Kernel32, VersionSaysThePasswordPlatform)
{
    OSVERSIONINFOA info {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(GetVersionExA(&info), TRUE);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_NE(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    // A length below the array size means the terminator lies inside the array.
    EXPECT_LT(std::strlen(info.szCSDVersion), sizeof info.szCSDVersion);
}

TEST(Kernel32, VersionRefusesAWrongRecordSize)
{
    // The Windows record is 148 bytes, five 4-byte fields and 128 characters, so 147 and 149 miss
    // by one either way. 156 is the size of the longer OSVERSIONINFOEXA, which is refused too.
    for (DWORD size : { 0u, 147u, 149u, 156u }) {
        OSVERSIONINFOA info {};
        info.dwOSVersionInfoSize = size;
        EXPECT_EQ(GetVersionExA(&info), FALSE) << size;
        EXPECT_EQ(info.dwPlatformId, 0u) << "left as it was: " << size;
    }
    EXPECT_EQ(GetVersionExA(nullptr), FALSE);
}

TEST(Kernel32, RegisteredModulesAreFoundByNameAndExport)
{
    // The module table outlives a single test, so it is emptied first; otherwise an earlier
    // registration could make the next check fail.
    platform::ClearModules();
    EXPECT_EQ(LoadLibraryA("password.cpl"), 0u) << "nothing registered yet";
    platform::RegisterModule(
        "password.cpl", { { "VerifyScreenSavePwd", reinterpret_cast<FARPROC>(&FakeVerify) } });
    platform::RegisterModule("mpr", { { "Other", &Other } });

    HMODULE cpl = LoadLibraryA("password.cpl");
    ASSERT_NE(cpl, 0u);
    EXPECT_EQ(LoadLibraryA("PASSWORD.CPL"), cpl);
    EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\SYSTEM\\password.cpl"), cpl);
    HMODULE mpr = LoadLibraryA("mpr");
    ASSERT_NE(mpr, 0u);
    EXPECT_NE(mpr, cpl);
    EXPECT_EQ(LoadLibraryA("MPR.DLL"), mpr) << "no extension means .dll";
    // A given extension has to match: "mpr" was registered as mpr.dll, so mpr.cpl names a
    // different module.
    EXPECT_EQ(LoadLibraryA("mpr.cpl"), 0u);
    EXPECT_EQ(LoadLibraryA(nullptr), 0u);

    auto verify
        = reinterpret_cast<VerifyScreenSavePwdProc>(GetProcAddress(cpl, "VerifyScreenSavePwd"));
    ASSERT_NE(verify, nullptr);
    g_calls = 0;
    EXPECT_EQ(verify(42), TRUE);
    EXPECT_EQ(verify(7), FALSE);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(GetProcAddress(cpl, "verifyscreensavepwd"), nullptr)
        << "export names keep their case";
    EXPECT_EQ(GetProcAddress(mpr, "VerifyScreenSavePwd"), nullptr);
    EXPECT_EQ(GetProcAddress(mpr, "Other"), &Other);
    EXPECT_EQ(GetProcAddress(0, "Other"), nullptr);
    EXPECT_EQ(GetProcAddress(0xDEADBEEF, "Other"), nullptr);
    // Windows reads a name pointer with a zero high word as an ordinal, so the value 1 must not be
    // followed as a string.
    EXPECT_EQ(GetProcAddress(mpr, reinterpret_cast<const char*>(1)), nullptr) << "an ordinal";

    // Registering again adds to the module and keeps its handle.
    platform::RegisterModule("MPR.dll", { { "More", &Other } });
    EXPECT_EQ(LoadLibraryA("mpr"), mpr);
    EXPECT_EQ(GetProcAddress(mpr, "More"), &Other);
    // The earlier export still resolves, so the second registration merged its list instead of
    // replacing the first.
    EXPECT_EQ(GetProcAddress(mpr, "Other"), &Other);
    platform::ClearModules();
}

} // namespace

// The settings store: values round-trip through the registry file, by application,
// section and key, and the trace shows each read and write.
#include "platform/registry.h"
#include "support/headless_fixture.h"
#include "toolkit/settings.h"

#include <fstream>
#include <sstream>

namespace {

using vortel_test::HeadlessTest;

// Exercises GetSetting and SaveSetting from three sides: the values read back, the text in the
// registry file, and the trace lines. The tests share one application, section and key, so each
// relies on starting with no stored Speed value. The fixture supplies the trace capture used by
// the last test.
class SettingsTest : public HeadlessTest { };

TEST_F(SettingsTest, AValueWrittenIsReadBackAndOthersKeepTheDefault)
{
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Vortel", "Speed", "9"), "9");
    toolkit::SaveSetting("Feldane", "Vortel", "Speed", "4");
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Vortel", "Speed", "9"), "4");
    // Each of these three reads changes just one part of the address: the key, the section, then
    // the application. Getting the default back shows that all three take part in the lookup.
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Vortel", "Other", "x"), "x");
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Elsewhere", "Speed", "y"), "y");
    EXPECT_EQ(toolkit::GetSetting("Someone", "Vortel", "Speed", "z"), "z");
    toolkit::SaveSetting("Feldane", "Vortel", "Speed", "");
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Vortel", "Speed", "9"), "");
    // Quotes and backslashes are special inside the file's quoted strings, so this value survives
    // only if writing and reading treat them alike.
    toolkit::SaveSetting("Feldane", "Vortel", "Speed", "a \"quoted\" \\ text");
    EXPECT_EQ(toolkit::GetSetting("Feldane", "Vortel", "Speed", "9"), "a \"quoted\" \\ text");
}

TEST_F(SettingsTest, TheValueLivesUnderProgramSettingsInTheRegistryFile)
{
    toolkit::SaveSetting("Feldane", "Vortel", "Speed", "3");
    const auto stored = platform::registry::ReadString(
        "HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel", "Speed");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, "3");
    // The file is opened straight after the save, so the value must already have been written out
    // by then.
    std::ifstream file(platform::registry::Path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[HKEY_CURRENT_USER\\Software\\Program Settings\\Feldane\\Vortel]"),
        std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("\"Speed\"=\"3\""), std::string::npos) << text.str();
}

TEST_F(SettingsTest, ReadsAndWritesAreTraced)
{
    CaptureTrace();
    toolkit::GetSetting("Feldane", "Vortel", "Speed", "9");
    toolkit::SaveSetting("Feldane", "Vortel", "Speed", "9");
    // The default now differs from the stored value, so the traced line shows that the result came
    // from the store: default "5", result "9".
    toolkit::GetSetting("Feldane", "Vortel", "Speed", "5");
    EXPECT_EQ(m_trace,
        std::vector<std::string>({
            R"(GetSetting "Feldane" "Vortel" "Speed" "9" -> "9")",
            R"(SaveSetting "Feldane" "Vortel" "Speed" "9")",
            R"(GetSetting "Feldane" "Vortel" "Speed" "5" -> "9")",
        }));
}

} // namespace

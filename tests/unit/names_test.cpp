// The names other programs, other starts of the program and stored files know Vortel by. They
// are an outside contract: the settings of earlier runs, the control panel and peers find us
// by these exact texts, so a change here is a break, not a rename.
#include "platform/names.h"

#include <gtest/gtest.h>
#include <string_view>

TEST(Names, AreTheOnesTheOutsideKnows)
{
    const struct {
        std::string_view name;
        std::string_view expected;
    } cases[] = {
        { names::kProgramTitle, "SCRNSAVE:Vortel" },
        { names::kConfigureCaption, "Cyclonia Configure" },
        { names::kSaverCaption, "Vortel Screen Saver" },
        { names::kHostCaption, "Display Properties" },
        { names::kSettingsApplication, "Feldane" },
        { names::kSettingsSection, "Vortel" },
        { names::kSpeedKey, "Speed" },
        { names::kDesktopKey, "Control Panel\\Desktop" },
        { names::kUsePasswordValue, "ScreenSaveUsePassword" },
        { names::kPasswordHashValue, "ScreenSave_Data" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, c.expected);
}

// The preview mode headless: which host an argument names, and a run inside a host window
// of "another program" from the start to the host's destruction.
#include "app/main.h"
#include "app/preview.h"
#include "app/speed.h"
#include "platform/gdi.h"
#include "platform/names.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/settings.h"

#include <optional>
#include <string>

namespace {

using vortel_test::HeadlessTest;
using vortel_test::WatchPumps;
using win32::HWND;

// The handle must be above zero and may be decimal or hexadecimal; what follows it may be blanks
// or a speed option set off by a space, and other trailing text makes the argument invalid.
TEST(PreviewHostArgument, IsAPositiveHandleFromTheCommandLineOrTheDaemonsVariable)
{
    struct Case {
        const char* text;
        const char* environment; // XSCREENSAVER_WINDOW, null when unset
        std::optional<HWND> host;
    };
    // 27262979 is 0x1a00003 written in decimal, so both spellings name one window. 99999999999
    // does not fit in 32 bits and gives no host instead of a cut-off handle.
    const Case cases[] = {
        { "/p 123", nullptr, 123 },
        { "/p:123", nullptr, 123 },
        { "/p 12.5", nullptr, 12 },
        { "/p 0x1a", nullptr, 0x1a },
        { "/p 0x1a00003", "0x99", 0x1a00003 }, // a handle on the line wins
        { "/p", nullptr, std::nullopt },
        { "/p", "0x1a00003", std::nullopt }, // the variable only with "env"
        { "/p abc", nullptr, std::nullopt },
        { "/p 0", nullptr, std::nullopt },
        { "/p -5", nullptr, std::nullopt },
        { "/p 99999999999", nullptr, std::nullopt },
        { "/p env", "0x1a00003", 0x1a00003 },
        { "/p:ENV", "0x1A00003", 0x1a00003 },
        { "/p  env ", "27262979", 27262979 },
        { "/p env", nullptr, std::nullopt },
        { "/p env", "", std::nullopt },
        { "/p env", "0x", std::nullopt },
        { "/p env", "window", std::nullopt },
        { "/p env", "0x1a; rm -rf ~", std::nullopt },
        { "/p envy", "0x1a", std::nullopt },
        { "/p env -speed 5", "0x1a", 0x1a }, // a daemon's settings after the handle
        { "/p 0x1a -speed 3", nullptr, 0x1a },
        { "/p 77  -speed  12 ", nullptr, 77 },
        { "/p -speed 5", "0x1a", std::nullopt },
        { "/p 0x1a-speed 5", nullptr, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::PreviewHostArgument(c.text, c.environment), c.host)
            << '"' << c.text << "\" with " << (c.environment ? c.environment : "(unset)");
    }
}

TEST(PreviewSpeedArgument, IsADigitFromOneToNineAfterTheSpeedOption)
{
    struct Case {
        const char* text;
        // 0 stands both for no speed option and for one with a bad value, so this result alone
        // does not tell the two apart.
        std::int16_t speed;
    };
    // One or two dashes are accepted, none or three are not. The whole value must be a single
    // digit: "10" gives 0 and is not read as 1.
    const Case cases[] = {
        { "/p env -speed 5", 5 },
        { "/p 0x1a -speed 1", 1 },
        { "/p env --speed 4", 4 },
        { "/p env ---speed 4", 0 },
        { "/p 12 -speed 9 ", 9 },
        { "/p env", 0 },
        { "/p env -speed", 0 },
        { "/p env -speed 0", 0 },
        { "/p env -speed 10", 0 },
        { "/p env -speed x", 0 },
        { "/p env speed 5", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::PreviewSpeedArgument(c.text), c.speed) << '"' << c.text << '"';
}

class PreviewTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        UseFreshSettingsStore();
    }
    void TearDown() override
    {
        // The base class finishes first, then the preview form and the speed are cleared, since
        // both are globals that would carry over into the next test.
        HeadlessTest::TearDown();
        app::VortelPreview.Reset();
        app::SetSpeedForThisProcess(0);
    }
    // Makes the window of "another program" that the preview is to draw in, shown as a real host
    // would be. The caller destroys it to end the run.
    HWND Host(int width, int height)
    {
        platform::WindowDesc desc;
        desc.x = 40;
        desc.y = 30;
        desc.width = width;
        desc.height = height;
        desc.caption = names::kHostCaption;
        const HWND host = Backend().CreateForeignWindow(desc);
        Backend().ShowWindow(host, true);
        return host;
    }
};

TEST_F(PreviewTest, ItDrawsInsideTheHostAtItsClientSizeUntilTheHostIsDestroyed)
{
    // Counted before anything is created, so that the same counts at the end show that the run
    // gave back its drawing objects.
    const int dcs = platform::gdi::LiveDCs();
    const int bitmaps = platform::gdi::LiveBitmaps();
    const HWND host = Host(152, 116);
    struct Seen {
        HWND picture = 0;
        HWND parent = 0;
        int width = 0, height = 0;
        // Starts as true, so the check for a hidden form needs a real look at it.
        bool formShown = true;
        int presents = 0;
    } seen;
    int pumps = 0;
    WatchPumps(200000, "the preview did not end with its host", [&] {
        // Acts at pump 400 alone; app::Main is still running at that point, and the observer is
        // the way to look inside it.
        if (++pumps != 400)
            return;
        // Well into the run: look at it, then the host goes (its program closes it).
        if (!app::VortelPreview) {
            ADD_FAILURE() << "no preview in its run";
            // The host goes even on failure; otherwise the run would last until the pump limit.
            Backend().DestroyWindow(host);
            return;
        }
        seen.picture = app::VortelPreview->PreviewPic.hwnd();
        seen.parent = Backend().Parent(seen.picture);
        Backend().GetClientSize(seen.picture, &seen.width, &seen.height);
        seen.formShown = Backend().IsVisible(app::VortelPreview->hwnd());
        // More than one present means the picture kept being redrawn and was not painted just
        // once.
        seen.presents = Backend().PresentCount(seen.picture);
        EXPECT_EQ(Backend().Caption(app::VortelPreview->hwnd()), "Vortel Preview");
        // This is what lets app::Main return. All readings come before it, because the picture
        // window goes with its host.
        Backend().DestroyWindow(host);
    });
    EXPECT_EQ(app::Main("/p " + std::to_string(host)), 0);
    EXPECT_GE(pumps, 400);
    EXPECT_EQ(seen.parent, host);
    EXPECT_EQ(seen.width, 152);
    EXPECT_EQ(seen.height, 116);
    // The form itself stays hidden; what shows in the host is its picture window, made a child of
    // the host.
    EXPECT_FALSE(seen.formShown);
    EXPECT_GT(seen.presents, 1);
    EXPECT_FALSE(Backend().IsWindow(seen.picture));
    EXPECT_TRUE(app::VortelPreview.IsEmpty());
    EXPECT_FALSE(toolkit::AnyFormLoaded());
    EXPECT_EQ(platform::gdi::LiveDCs(), dcs);
    EXPECT_EQ(platform::gdi::LiveBitmaps(), bitmaps);
}

TEST_F(PreviewTest, InADaemonsFullScreenWindowItKeepsThePowerSavingTimesAndTheDesktopPicture)
{
    struct Case {
        int width, height;
        bool honoured;
    };
    // The first host covers the whole 1024 x 768 screen and the second is the size of a small
    // preview. The power saving times are honoured in the first alone, while both are noted as the
    // host of the desktop picture.
    for (const Case c : { Case { 1024, 768, true }, Case { 152, 116, false } }) {
        platform::WindowDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        const HWND host = Backend().CreateForeignWindow(desc);
        // Starts as the opposite of what is expected, so a run that ends before pump 20 fails.
        bool honoured = !c.honoured;
        HWND pictureHost = 0;
        int pumps = 0;
        WatchPumps(200000, "the preview did not end with its host", [&] {
            if (++pumps == 20) {
                honoured = Backend().HonouringPowerSaving();
                pictureHost = Backend().DesktopPictureHost();
                Backend().DestroyWindow(host);
            }
        });
        EXPECT_EQ(app::Main("/p " + std::to_string(host)), 0);
        EXPECT_EQ(honoured, c.honoured) << c.width;
        EXPECT_EQ(pictureHost, host) << c.width;
        // Both settings belong to the run and must be gone after it, or the second case would
        // start with those of the first.
        EXPECT_FALSE(Backend().HonouringPowerSaving()) << c.width;
        EXPECT_EQ(Backend().DesktopPictureHost(), 0u) << c.width;
    }
}

TEST_F(PreviewTest, ASpeedOnTheCommandLineSetsThePaceAndLeavesTheStoreAlone)
{
    // A stored speed other than the one on the command line, so the pace seen during the run shows
    // which of them won.
    toolkit::SaveSetting(
        names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "2");
    const HWND host = Host(152, 116);
    std::int16_t speed = 0;
    std::int32_t delay = 0;
    int pumps = 0;
    WatchPumps(200000, "the preview did not end with its host", [&] {
        if (++pumps == 50) {
            speed = app::DrawSpeed;
            delay = app::SpeedDelay;
            Backend().DestroyWindow(host);
        }
    });
    EXPECT_EQ(app::Main("/p " + std::to_string(host) + " -speed 7"), 0);
    EXPECT_EQ(speed, 7);
    EXPECT_EQ(delay, 9);
    // The "2" must still be there: a 7 would mean the option was saved, and "?" that the entry was
    // lost.
    EXPECT_EQ(toolkit::GetSetting(
                  names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "?"),
        "2");
}

TEST_F(PreviewTest, AHandleThatIsNoHostEndsAtOnceWithStatusTwoShowingNothing)
{
    // A well-formed handle whose window no longer exists, so reading the number succeeds and the
    // window itself has to be checked.
    const HWND gone = Host(100, 80);
    Backend().DestroyWindow(gone);
    const std::string cases[] = {
        "/p " + std::to_string(gone),
        "/p " + std::to_string(Backend().Root()), // the desktop belongs to no program
        "/p 0",
        "/p",
        "/p:junk",
    };
    int pumps = 0;
    toolkit::SetPumpObserver([&] { ++pumps; });
    for (const std::string& text : cases) {
        EXPECT_EQ(app::Main(text), app::BadHostStatus) << text;
        EXPECT_FALSE(toolkit::AnyFormLoaded()) << text;
        EXPECT_TRUE(app::VortelPreview.IsEmpty()) << text;
    }
    // No pump at all means that app::Main turned the argument down before it began to run a
    // preview.
    EXPECT_EQ(pumps, 0);
}

TEST_F(PreviewTest, ASpeedOutsideOneToNineEndsAtOnceWithStatusTwoAndStoresNothing)
{
    // The host is a good one, so the speed is the sole reason for the status.
    const HWND host = Host(152, 116);
    int pumps = 0;
    toolkit::SetPumpObserver([&] { ++pumps; });
    for (const char* speed : { "0", "10", "12", "x" }) {
        const std::string text = "/p " + std::to_string(host) + " -speed " + speed;
        EXPECT_EQ(app::Main(text), app::BadHostStatus) << text;
        EXPECT_FALSE(toolkit::AnyFormLoaded()) << text;
    }
    EXPECT_EQ(pumps, 0);
    EXPECT_TRUE(Backend().IsWindow(host));
    // Getting the default "none" back shows that no speed was written for the refused values.
    EXPECT_EQ(toolkit::GetSetting(
                  names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "none"),
        "none");
}

} // namespace

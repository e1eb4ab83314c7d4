// Main: which mode an argument text starts, the single-instance checks by caption.
#include "app/main.h"
#include "config/vortel_cfg.h"
#include "platform/names.h"
#include "saver/vortel_svr.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"

#include <string>

namespace {

using app::Mode;
using vortel_test::HeadlessTest;

TEST(SelectMode, TheFirstTwoCharactersUpperCasedChooseTheMode)
{
    struct Case {
        const char* text;
        Mode mode;
    };
    // Anything after the second character is ignored, so "/sx" still means full screen. Nothing is
    // trimmed either: " /s" starts with a space and a slash and selects no mode. Empty text
    // configures, while a lone "/" does not.
    const Case cases[] = {
        { "", Mode::Configure },
        { "/c", Mode::Configure },
        { "/C", Mode::Configure },
        { "/C:123", Mode::Configure },
        { "/c 5", Mode::Configure },
        { "/s", Mode::FullScreen },
        { "/S", Mode::FullScreen },
        { "/S 5", Mode::FullScreen },
        { "/s:1", Mode::FullScreen },
        { "/sx", Mode::FullScreen },
        { "/p 12", Mode::Preview },
        { "/P:12", Mode::Preview },
        { "/a 12", Mode::ChangePassword },
        { "/A", Mode::ChangePassword },
        { "-s", Mode::None },
        { "/", Mode::None },
        { "x", Mode::None },
        { "s", Mode::None },
        { " /s", Mode::None },
        { "/x", Mode::None },
        { "//s", Mode::None },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::SelectMode(c.text), c.mode) << '"' << c.text << '"';
}

TEST(ArgumentText, JoinsTheArgumentsWithSingleSpaces)
{
    char program[] = "vortel";
    char a[] = "/p";
    char b[] = "12";
    // Laid out like a real argv, with a closing null that the count of 3 leaves out.
    char* two[] = { program, a, b, nullptr };
    EXPECT_EQ(app::ArgumentText(3, two), "/p 12");
    // With only the program name the text is empty, which SelectMode turns into Configure.
    EXPECT_EQ(app::ArgumentText(1, two), "");
}

class MainTest : public HeadlessTest {
protected:
    // VortelSvr is a global that outlives the fixture, so it is emptied here to keep a saver left
    // by a failed test out of the next one.
    void TearDown() override
    {
        HeadlessTest::TearDown();
        saver::VortelSvr.Reset();
    }
    // Makes a visible window directly in the backend, standing in for one owned by another
    // program. It is not a toolkit form, so AnyFormLoaded does not count it and Main can only know
    // it by its caption. A caller that loops must destroy it itself.
    win32::HWND Foreign(const char* caption)
    {
        platform::WindowDesc desc;
        desc.caption = caption;
        const win32::HWND hwnd = Backend().CreateForeignWindow(desc);
        Backend().ShowWindow(hwnd, true);
        return hwnd;
    }
};

TEST_F(MainTest, TheSwitchesLoadTheSaverOrTheDialog)
{
    struct Case {
        const char* text;
        bool saver;
        bool dialog;
    };
    // "/p 12" and "/a 12" are valid modes but load neither form: no host window 12 exists here,
    // and password mode opens no window.
    const Case cases[] = {
        { "", false, true },
        { "/c", false, true },
        { "/C:123", false, true },
        { "/s", true, false },
        { "/S 5", true, false },
        { "-s", false, false },
        { "/", false, false },
        { "x", false, false },
        { "/p 12", false, false },
        { "/a 12", false, false },
    };
    for (const Case& c : cases) {
        // Main returns with the form still loaded, which is what lets the checks below look at it.
        app::Main(c.text);
        EXPECT_EQ(!saver::VortelSvr.IsEmpty(), c.saver) << '"' << c.text << '"';
        EXPECT_EQ(!config::VortelCfg.IsEmpty(), c.dialog) << '"' << c.text << '"';
        EXPECT_EQ(toolkit::AnyFormLoaded(), c.saver || c.dialog) << '"' << c.text << '"';
        // A failed EXPECT does not stop the test, so this guard keeps a missing saver from being
        // dereferenced.
        if (!saver::VortelSvr.IsEmpty()) {
            EXPECT_TRUE(saver::VortelSvr->IsLoaded());
            EXPECT_TRUE(saver::VortelSvr->Visible());
            EXPECT_EQ(saver::VortelSvr->Caption(), names::kSaverCaption);
            // Unloading must also empty the global, as checked below; a form left over would spoil
            // the next case.
            toolkit::Unload(*saver::VortelSvr);
        }
        if (!config::VortelCfg.IsEmpty()) {
            EXPECT_TRUE(config::VortelCfg->Visible());
            EXPECT_EQ(config::VortelCfg->Caption(), names::kConfigureCaption);
            toolkit::Unload(*config::VortelCfg);
        }
        EXPECT_TRUE(saver::VortelSvr.IsEmpty());
        EXPECT_TRUE(config::VortelCfg.IsEmpty());
    }
}

TEST_F(MainTest, AnOpenConfigurationDialogIsBroughtForwardInsteadOfASaver)
{
    for (const char* text : { "/s", "/c", "" }) {
        const win32::HWND dialog = Foreign(names::kConfigureCaption);
        const win32::HWND other = Foreign("Something Else");
        // Another window is made active first, so finding the dialog active afterwards shows that
        // Main brought it forward.
        Backend().ActivateWindow(other);
        app::Main(text);
        EXPECT_EQ(Backend().ActiveWindow(), dialog) << text;
        EXPECT_TRUE(saver::VortelSvr.IsEmpty()) << text;
        EXPECT_FALSE(toolkit::AnyFormLoaded()) << text;
        // Both windows go before the next round, so that only one window with the dialog's caption
        // exists at a time.
        Backend().DestroyWindow(dialog);
        Backend().DestroyWindow(other);
    }
}

TEST_F(MainTest, AnExistingSaverWindowEndsASecondFullScreenStart)
{
    const win32::HWND running = Foreign(names::kSaverCaption);
    app::Main("/s");
    EXPECT_TRUE(saver::VortelSvr.IsEmpty());
    EXPECT_FALSE(toolkit::AnyFormLoaded());
    // The second start gives way and leaves the window it found open.
    EXPECT_TRUE(Backend().IsWindow(running));
}

TEST_F(MainTest, PasswordModeEndsWithoutAWindowWhateverItsArgument)
{
    // 99999999999 does not fit in 32 bits; an argument that large must not change the result.
    for (const char* text : { "/a", "/a 99999999999" }) {
        EXPECT_EQ(app::Main(text), 0) << text;
        EXPECT_FALSE(toolkit::AnyFormLoaded()) << text;
    }
}

TEST_F(MainTest, APreviewWithoutAHostEndsAtOnceWithStatusTwo)
{
    // Covers a missing handle, a number with no window behind it, text that is no number, and a
    // hexadecimal form; each ends with status 2.
    for (const char* text : { "/p", "/p 12", "/p:abc", "/P 0x7FFFFFFF" }) {
        EXPECT_EQ(app::Main(text), 2) << text;
        EXPECT_FALSE(toolkit::AnyFormLoaded()) << text;
    }
}

} // namespace

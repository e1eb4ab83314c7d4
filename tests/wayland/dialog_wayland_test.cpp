// The configuration dialog on a Wayland compositor: an xdg_toplevel of its own, driven by
// wtype, its store read back from the file.
// clang-format off
#include <gtest/gtest.h>

#include "wayland/wayland_session.h"
// clang-format on

#include "platform/names.h"

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace wayland_session;

// The stored "Speed" text ("" when there is none).
std::string StoredSpeed(const Session& session)
{
    std::istringstream text(x11_session::FileText(session.RegistryPath()));
    const std::string key = "\"Speed\"=\"";
    for (std::string line; std::getline(text, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size(), line.find('"', key.size()) - key.size());
    return "";
}

// Pixels of the screenshot in the highlight colour the spin control's number has while it
// has the focus.
size_t HighlightPixels(const Picture& shot)
{
    size_t count = 0;
    for (std::uint32_t pixel : shot.pixels)
        count += pixel == 0x000080;
    return count;
}

class DialogWayland : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session.Up()) << m_session.Log(); }

    // True once the dialog shows with the focus in its speed.
    bool WaitForDialog() const
    {
        return WaitFor([&] {
            const std::optional<Picture> shot = m_session.Screenshot();
            return shot && HighlightPixels(*shot) > 20;
        });
    }
    // True once the saver covers the screen: clouds across the top of the output.
    bool WaitForSaver() const
    {
        return WaitFor([&] {
            const std::optional<Picture> shot = m_session.Screenshot();
            return shot
                && DifferingFromDesktop(*shot, 0, 0, shot->width, 40) > size_t(shot->width) * 10
                && HighlightPixels(*shot) == 0;
        });
    }

    Session m_session { { OutputSpec {} }, 3 };
};

TEST_F(DialogWayland, ItIsAFixedSizeWindowTitledByItsCaption)
{
    const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
    const std::string tree = m_session.WindowTree();
    EXPECT_NE(
        tree.find(std::string("\"name\": \"") + names::kConfigureCaption + "\""), std::string::npos)
        << tree;
    EXPECT_NE(tree.find("\"app_id\": \"vortel\""), std::string::npos) << tree;
    // A window of a fixed size floats: the compositor does not tile it to another size.
    EXPECT_NE(tree.find("\"type\": \"floating_con\""), std::string::npos) << tree;
    kill(dialog->Pid(), SIGTERM);
    EXPECT_TRUE(dialog->WaitEnded());
}

TEST_F(DialogWayland, ADigitAndEnterStoreItAndEscStoresNothing)
{
    struct Case {
        const char* last;
        const char* stored;
    };
    for (const Case& c : { Case { "Return", "7" }, Case { "Escape", "3" } }) {
        std::ofstream(m_session.RegistryPath()) << x11_session::StoreText("3");
        const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
        ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
        ASSERT_TRUE(m_session.TypeText("7"));
        ASSERT_TRUE(m_session.TypeKey(c.last));
        ASSERT_TRUE(dialog->WaitEnded()) << c.last;
        EXPECT_TRUE(dialog->EndedCleanly()) << c.last;
        EXPECT_EQ(StoredSpeed(m_session), c.stored) << c.last;
    }
}

TEST_F(DialogWayland, ASecondStartEndsAtOnce)
{
    const std::unique_ptr<Child> first = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
    for (const char* mode : { "/c", "/s" }) {
        const std::unique_ptr<Child> second = m_session.StartVortel({ mode });
        ASSERT_TRUE(second->WaitEnded()) << mode;
        EXPECT_TRUE(second->EndedCleanly()) << mode;
    }
    EXPECT_FALSE(first->Ended());
    ASSERT_TRUE(m_session.TypeKey("Escape"));
    EXPECT_TRUE(first->WaitEnded());
}

TEST_F(DialogWayland, AltTRunsTheSaverOverItAndTheDialogStays)
{
    const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
    ASSERT_TRUE(m_session.TypeChord("alt", "t"));
    ASSERT_TRUE(WaitForSaver()) << m_session.VortelErrors();
    ASSERT_TRUE(m_session.Click());
    // The saver gone, the dialog has the keyboard again.
    ASSERT_TRUE(WaitForDialog());
    EXPECT_FALSE(dialog->Ended());
    ASSERT_TRUE(m_session.TypeKey("Escape"));
    ASSERT_TRUE(dialog->WaitEnded());
    EXPECT_TRUE(dialog->EndedCleanly());
    EXPECT_EQ(StoredSpeed(m_session), "3");
}

TEST_F(DialogWayland, ASecondStartBringsTheFirstForward)
{
    const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
    ASSERT_TRUE(WaitFor([&] { return Focused(m_session.WindowTree(), names::kConfigureCaption); }))
        << m_session.WindowTree();
    // Another window takes the focus: the password dialog of another start.
    const std::unique_ptr<Child> other = m_session.StartVortel({ "/a" });
    ASSERT_TRUE(WaitFor([&] {
        return Focused(m_session.WindowTree(), names::kChangePasswordCaption);
    })) << m_session.WindowTree();
    // A second /c ends at once, and the first dialog has the focus again.
    const std::unique_ptr<Child> second = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(second->WaitEnded());
    EXPECT_TRUE(second->EndedCleanly());
    EXPECT_TRUE(WaitFor([&] { return Focused(m_session.WindowTree(), names::kConfigureCaption); }))
        << m_session.WindowTree();
    EXPECT_FALSE(dialog->Ended());
    EXPECT_FALSE(other->Ended());
}

TEST_F(DialogWayland, AHeldArrowRepeatsToTheEndOfTheRange)
{
    // The compositor repeats nothing itself: a held key repeats in the program, after the
    // compositor's delay (sway: 600 ms) at its rate (25 a second). Held for two seconds from
    // 5, either arrow reaches its end of the range; one step each would give 4 or 6.
    std::set<std::string> stored;
    for (const char* key : { "Up", "Down" }) {
        std::ofstream(m_session.RegistryPath()) << x11_session::StoreText("5");
        const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
        ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
        ASSERT_TRUE(m_session.HoldKey(key, 2000));
        ASSERT_TRUE(m_session.TypeKey("Return"));
        ASSERT_TRUE(dialog->WaitEnded()) << key;
        stored.insert(StoredSpeed(m_session));
    }
    EXPECT_EQ(stored, (std::set<std::string> { "1", "9" }));
}

} // namespace

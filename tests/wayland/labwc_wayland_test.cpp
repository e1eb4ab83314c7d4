// The saver and the dialog under labwc, a second wlroots compositor, where it is installed
// (Debian 13 on): the saver's landscape is the desktop and a key ends it; the dialog takes a
// typed speed and stores it.
// clang-format off
#include <gtest/gtest.h>

#include "wayland/wayland_session.h"
// clang-format on

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace wayland_session;

bool LabwcInstalled()
{
    return x11_session::Command({ "sh", "-c", "command -v labwc >/dev/null" });
}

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

class LabwcWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LabwcInstalled())
            GTEST_SKIP()
                << "labwc is not installed here (Debian package labwc; Debian 12 has none)";
        m_session = std::make_unique<Session>(
            std::vector<OutputSpec> { OutputSpec {} }, 3, false, false, Compositor::Labwc);
        ASSERT_TRUE(m_session->Up()) << m_session->Log();
    }
    std::unique_ptr<Session> m_session;
};

TEST_F(LabwcWayland, TheSaversLandscapeIsTheDesktopAndAKeyEndsIt)
{
    const int w = m_session->Outputs()[0].width, h = m_session->Outputs()[0].height;
    const std::unique_ptr<Child> saver = m_session->StartVortel({ "/s" });
    // Clouds pile up at the top; below them, the desktop as it was, pixel for pixel.
    std::optional<Picture> shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session->Screenshot();
        return shot && DifferingFromDesktop(*shot, 0, 0, w, 40) > size_t(w) * 10;
    })) << m_session->VortelErrors();
    EXPECT_EQ(DifferingFromDesktop(*shot, 0, h * 3 / 4, w, h / 4), 0u);
    EXPECT_FALSE(saver->Ended()) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->TypeKey("a"));
    ASSERT_TRUE(saver->WaitEnded());
    EXPECT_TRUE(saver->EndedCleanly());
    EXPECT_EQ(m_session->VortelErrors(), "");
    EXPECT_TRUE(WaitFor([&] {
        const std::optional<Picture> back = m_session->Screenshot();
        return back && DifferingFromDesktop(*back, 0, 0, w, h) == 0;
    })) << "the saver's surface stays";
}

TEST_F(LabwcWayland, TheDialogStoresATypedSpeed)
{
    std::ofstream(m_session->RegistryPath()) << x11_session::StoreText("3");
    const std::unique_ptr<Child> dialog = m_session->StartVortel({ "/c" });
    // The dialog shows, the focus in its speed (its number highlighted).
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Picture> shot = m_session->Screenshot();
        size_t highlighted = 0;
        for (std::uint32_t pixel : shot ? shot->pixels : std::vector<std::uint32_t> {})
            highlighted += pixel == 0x000080;
        return highlighted > 20;
    })) << m_session->VortelErrors();
    ASSERT_TRUE(m_session->TypeText("7"));
    ASSERT_TRUE(m_session->TypeKey("Return"));
    ASSERT_TRUE(dialog->WaitEnded());
    EXPECT_TRUE(dialog->EndedCleanly());
    EXPECT_EQ(StoredSpeed(*m_session), "7");
}

} // namespace

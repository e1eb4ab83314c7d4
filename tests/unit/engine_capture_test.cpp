// The desktop capture at every common DPI: a pixel is a whole number of twips, so the screen's
// size in twips divides back to its exact pixels and a full-screen canvas receives every
// screen pixel, unscaled. Also the twips-per-pixel rule itself.
#include "engine/animate.h"
#include "platform/win32.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/screen.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using vortel_test::HeadlessTest;

class EngineCaptureTest : public HeadlessTest { };

TEST_F(EngineCaptureTest, TwipsPerPixelAreWholeAndTheRealDpiStays)
{
    const struct {
        double dpi;
        float twipsPerPixel;
        double screenDpi;
    } cases[] = {
        { 96, 15, 96 },
        { 120, 12, 120 },
        { 144, 10, 144 },
        { 192, 8, 192 }, // 7.5: the half goes to the even 8
        { 576, 2, 576 }, // 2.5: to the even 2
        { 72, 20, 72 },
        { 100, 14, 100 }, // 14.4
        { 168, 9, 168 }, // 8.57
        { 4000, 1, 4000 }, // 0.36: never below one twip a pixel
        { 0, 15, 96 }, // nonsense from the desktop reads as 96
        { -120, 15, 96 },
        { std::numeric_limits<double>::quiet_NaN(), 15, 96 },
        { std::numeric_limits<double>::infinity(), 15, 96 },
    };
    // A screen large enough for the largest window at every one of these.
    Backend().SetScreenSize(10240, 7680);
    for (const auto& c : cases) {
        Backend().SetDpi(c.dpi);
        EXPECT_EQ(toolkit::Screen::TwipsPerPixelX(), c.twipsPerPixel) << c.dpi;
        EXPECT_EQ(toolkit::Screen::TwipsPerPixelY(), c.twipsPerPixel) << c.dpi;
        EXPECT_EQ(toolkit::Screen::Dpi(), c.screenDpi) << c.dpi;
        // The screen's size in twips converts back to its exact pixels.
        EXPECT_EQ(toolkit::Screen::Width() / toolkit::Screen::TwipsPerPixelX(), 10240) << c.dpi;
        EXPECT_EQ(toolkit::Screen::Height() / toolkit::Screen::TwipsPerPixelY(), 7680) << c.dpi;
    }
}

// The desktop's DPI counts only as far as the largest window (five inches square) fits the
// screen: on 1024 x 768, 10 twips a pixel at least (144 DPI); a DPI meant for a larger
// screen, or a wrong one, makes every window smaller, never larger than the screen.
TEST_F(EngineCaptureTest, TheDpiCountsOnlyAsFarAsTheLargestWindowFits)
{
    const struct {
        int width, height;
        double dpi;
        float twipsPerPixel;
        double screenDpi;
    } cases[] = {
        { 1024, 768, 144, 10, 144 },
        { 1024, 768, 192, 10, 144 },
        { 1024, 768, 960, 10, 144 },
        { 800, 600, 144, 12, 120 },
        { 640, 480, 96, 15, 96 },
        { 320, 240, 96, 30, 48 },
        { 1920, 1080, 192, 8, 192 },
        { 1920, 1080, 960, 7, 1440.0 / 7 },
        { 3840, 2160, 960, 4, 360 },
    };
    for (const auto& c : cases) {
        Backend().SetScreenSize(c.width, c.height);
        Backend().SetDpi(c.dpi);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at "
            + std::to_string(c.dpi);
        EXPECT_EQ(toolkit::Screen::TwipsPerPixelX(), c.twipsPerPixel) << what;
        EXPECT_DOUBLE_EQ(toolkit::Screen::Dpi(), c.screenDpi) << what;
        EXPECT_LE(7200 / toolkit::Screen::TwipsPerPixelY(), float(c.height)) << what;
    }
    Backend().SetScreenSize(1024, 768);
}

// A full-screen canvas, as the saver window is.
class ScreenForm : public toolkit::Form {
public:
    ScreenForm()
        : Form("ScreenForm")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetScaleMode(toolkit::ScaleMode::Pixels);
        SetOverrideRedirect(true);
    }
};

TEST_F(EngineCaptureTest, TheWholeScreenIsCopiedAtEveryDpi)
{
    // Every pixel different: x in the low bits, y above.
    const int width = 1024, height = 768;
    std::vector<std::uint32_t> desktop(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            desktop[std::size_t(y) * width + x] = std::uint32_t(y) << 10 | std::uint32_t(x);
    Backend().SetScreenImage(desktop.data(), width, height, width);

    for (double dpi : { 96.0, 120.0, 144.0, 192.0, 100.0, 168.0 }) {
        SCOPED_TRACE(dpi);
        Backend().SetDpi(dpi);
        auto form = std::make_shared<ScreenForm>();
        form->Move(0, 0, toolkit::Screen::Width(), toolkit::Screen::Height());
        form->LoadForm();
        ASSERT_TRUE(form->IsLoaded());
        ASSERT_EQ(form->ScaleWidth(), width);
        ASSERT_EQ(form->ScaleHeight(), height);

        engine::CaptureDesktop(*form);
        int wrong = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // COLORREF is 0x00BBGGRR; the screen's pixels are 0x00RRGGBB.
                const std::uint32_t v = desktop[std::size_t(y) * width + x];
                const win32::COLORREF expected = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
                if (win32::GetPixel(form->hdc(), x, y) != expected && wrong++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        EXPECT_EQ(wrong, 0) << "first wrong pixel at " << firstX << "," << firstY;
        toolkit::Unload(*form);
    }
}

} // namespace

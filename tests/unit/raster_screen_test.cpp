// Screen DCs over the headless backend: GetDC/ReleaseDC rules, the screen as a blit source
// (read when used, clipped to the screen), what a screen DC refuses, and trace lines.
#include "platform/headless.h"
#include "platform/trace.h"
#include "raster_fixture.h"

namespace {

using namespace rastertest;
using platform::gdi::LiveDCs;
using platform::gdi::TakeDamage;

constexpr int kScreenW = 64, kScreenH = 48;

// Gives each test a headless screen with known contents and keeps a copy in m_screen, which the
// reference blits use as their source.
class ScreenDc : public RasterTest {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        // The backend has to exist before SetPattern, which hands it the image.
        m_backend = &platform::UseHeadlessBackend(kScreenW, kScreenH);
        SetPattern(0);
    }

    // Every screen pixel distinct; `salt` changes all of them.
    void SetPattern(std::uint32_t salt)
    {
        // Coordinates below 256 keep x and y in bytes of their own, so no two pixels match, and
        // XOR with one salt preserves that. With salt 0, pixel (5, 7) is 0x05072A.
        m_screen = Pixels { Format::Xrgb32, kScreenW, kScreenH,
            std::vector<std::uint32_t>(kScreenW * kScreenH) };
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                m_screen.At(x, y)
                    = ((std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) | ((x * 7 + y) & 0xFF))
                    ^ salt;
        // The final argument is the row length in pixels, not bytes.
        m_backend->SetScreenImage(m_screen.v.data(), kScreenW, kScreenH, kScreenW);
    }

    platform::HeadlessBackend* m_backend = nullptr;
    Pixels m_screen;
};

TEST_F(ScreenDc, GetDcOfTheDesktopAndReleaseDc)
{
    // Counts are compared with this starting value, so DCs that already exist do not matter.
    const int dcs = LiveDCs();
    const HWND root = GetDesktopWindow();
    const HDC a = GetDC(0), b = GetDC(root);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(LiveDCs(), dcs + 2);
    EXPECT_EQ(platform::gdi::SelectedBitmap(a), 0u);

    // A screen DC is given back with ReleaseDC, with the window it was got for.
    EXPECT_EQ(DeleteDC(a), FALSE);
    // The desktop handle and 0 both give a screen DC but are not interchangeable on release. A
    // refused release leaves the DC alive, as the matching calls below show by succeeding.
    EXPECT_EQ(ReleaseDC(root, a), 0);
    EXPECT_EQ(ReleaseDC(0, b), 0);
    EXPECT_EQ(ReleaseDC(0, a), 1);
    EXPECT_EQ(ReleaseDC(root, b), 1);
    EXPECT_EQ(ReleaseDC(0, a), 0); // stale
    EXPECT_EQ(LiveDCs(), dcs);

    // Memory DCs are not released with ReleaseDC; other windows have no DC of their own.
    const HDC memory = CreateCompatibleDC(0);
    EXPECT_EQ(ReleaseDC(0, memory), 0);
    EXPECT_EQ(DeleteDC(memory), TRUE);
    const HWND window = m_backend->CreateWindow(platform::WindowDesc {});
    EXPECT_EQ(GetDC(window), 0u);
    m_backend->DestroyWindow(window);
    EXPECT_EQ(LiveDCs(), dcs);
}

TEST_F(ScreenDc, NoBackendNoScreenDc)
{
    // Taken while the backend still exists, since GetDC fails once it is gone.
    const HDC early = GetDC(0);
    Surface dst(Format::Xrgb32, 4, 4);
    platform::SetBackend(nullptr);
    EXPECT_EQ(GetDC(0), 0u);
    // A screen DC that outlived its backend reads nothing.
    EXPECT_EQ(BitBlt(dst.dc(), 0, 0, 4, 4, early, 0, 0, SRCCOPY), FALSE);
    EXPECT_EQ(StretchBlt(dst.dc(), 0, 0, 4, 4, early, 0, 0, 8, 8, SRCCOPY), FALSE);
    EXPECT_EQ(GetPixel(early, 0, 0), CLR_INVALID);
    // Releasing works without a backend, so a DC held across its removal does not leak.
    EXPECT_EQ(ReleaseDC(0, early), 1);
    // Leaves a backend installed when the test ends.
    platform::UseHeadlessBackend(kScreenW, kScreenH);
}

TEST_F(ScreenDc, BlitsReadTheScreenWhenTheyRunClippedToIt)
{
    const HDC screen = GetDC(0);
    for (Format f : { Format::Xrgb32, Format::Bgr24, Format::Mono1 }) {
        // The 24 bpp surface is stored bottom-up and the others top-down, so both row orders
        // receive screen pixels.
        Surface dst(f, 30, 20, f != Format::Bgr24);
        std::mt19937 rng(1);
        // Random starting pixels show whether the blit touched anything outside the clipped area.
        const Pixels before = RandomPixels(rng, f, 30, 20);
        dst.Write(before);
        Pixels expected = before;
        RefBitBlt(expected, 2, 3, 20, 20, m_screen, 54, 40, SRCCOPY); // 10x8 on screen
        EXPECT_EQ(BitBlt(dst.dc(), 2, 3, 20, 20, screen, 54, 40, SRCCOPY), TRUE);
        EXPECT_TRUE(dst.Read() == expected) << FormatName(f);
        // From (54, 40) a 64 x 48 screen has 10 columns and 8 rows left, so the damage ends at 2 +
        // 10 = 12 and 3 + 8 = 11 instead of covering the requested 20 x 20.
        EXPECT_TRUE(SameRect(TakeDamage(dst.bitmap()), RECT { 2, 3, 12, 11 }));
    }
    // The pixels are read at the moment of the blit, not when the DC was made.
    SetPattern(0x00A5A5A5);
    Surface dst(Format::Xrgb32, 8, 8);
    // The source starts off the screen, so screen pixel (0, 0) lands at (3, 2), and the first
    // three columns and two rows stay black.
    BitBlt(dst.dc(), 0, 0, 8, 8, screen, -3, -2, SRCCOPY);
    Pixels expected { Format::Xrgb32, 8, 8, std::vector<std::uint32_t>(64, 0) };
    RefBitBlt(expected, 0, 0, 8, 8, m_screen, -3, -2, SRCCOPY);
    EXPECT_TRUE(dst.Read() == expected);
    EXPECT_EQ(ReleaseDC(0, screen), 1);
}

// The desktop capture: the whole screen stretched into a smaller image.
TEST_F(ScreenDc, StretchingTheWholeScreen)
{
    const HDC screen = GetDC(GetDesktopWindow());
    // An exact 4 to 1 reduction, an uneven one, equal size and an enlargement. All but the first
    // overhang the 20 x 16 destination, so scaling has to follow the full requested size, not the
    // clipped one.
    const int sizes[][2] = { { 16, 12 }, { 21, 17 }, { 64, 48 }, { 70, 50 } };
    for (const auto& s : sizes)
        for (Format f : { Format::Xrgb32, Format::Bgr24 }) {
            Surface dst(f, 20, 16);
            // Reading the new surface supplies the starting pixels in the right format and size
            // for the reference.
            Pixels expected = dst.Read();
            RefStretchBlt(expected, 0, 0, s[0], s[1], m_screen, 0, 0, kScreenW, kScreenH, SRCCOPY);
            EXPECT_EQ(
                StretchBlt(dst.dc(), 0, 0, s[0], s[1], screen, 0, 0, kScreenW, kScreenH, SRCCOPY),
                TRUE);
            EXPECT_TRUE(dst.Read() == expected) << s[0] << "x" << s[1] << " " << FormatName(f);
        }
    ReleaseDC(GetDesktopWindow(), screen);
}

TEST_F(ScreenDc, TheScreenIsReadOnlyAndColour)
{
    const HDC screen = GetDC(0);
    const std::uint32_t v = m_screen.At(5, 7);
    EXPECT_EQ(GetPixel(screen, 5, 7), RGB(v >> 16, (v >> 8) & 0xFF, v & 0xFF));
    EXPECT_EQ(GetPixel(screen, kScreenW, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(screen, 0, -1), CLR_INVALID);
    EXPECT_EQ(SetPixel(screen, 1, 1, 0), CLR_INVALID);
    Surface src(Format::Xrgb32, 4, 4);
    EXPECT_EQ(BitBlt(screen, 0, 0, 4, 4, src.dc(), 0, 0, SRCCOPY), FALSE);
    // BLACKNESS needs no source, so this refusal can only concern the destination.
    EXPECT_EQ(BitBlt(screen, 0, 0, 4, 4, 0, 0, 0, BLACKNESS), FALSE);
    EXPECT_EQ(StretchBlt(screen, 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY), FALSE);
    const HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    // The refused bitmap is not held by the DC, so it can be deleted straight away.
    EXPECT_EQ(SelectObject(screen, bitmap), 0u);
    DeleteObject(bitmap);

    // What is made from a screen DC draws in colour.
    const HBITMAP compatible = CreateCompatibleBitmap(screen, 3, 3);
    platform::gdi::BitmapInfo info;
    ASSERT_TRUE(platform::gdi::GetBitmapInfo(compatible, &info));
    EXPECT_EQ(info.format, Format::Xrgb32);
    const HDC memory = CreateCompatibleDC(screen);
    EXPECT_NE(memory, 0u);
    DeleteObject(compatible);
    DeleteDC(memory);
    ReleaseDC(0, screen);
}

TEST_F(ScreenDc, TraceLines)
{
    std::vector<std::string> lines;
    // The sink writes into a local vector, so it is removed below before the checks and before
    // `lines` goes out of scope.
    platform::trace::SetSink([&](std::string_view line) { lines.emplace_back(line); });
    const HWND root = GetDesktopWindow();
    const HDC screen = GetDC(root);
    const int released = ReleaseDC(root, screen);
    // A refused release is traced too, with its result of 0.
    const int again = ReleaseDC(root, screen);
    platform::trace::SetSink({});
    EXPECT_EQ(released, 1);
    EXPECT_EQ(again, 0);
    auto h = [](std::uint32_t v) { return platform::trace::Hex(v); };
    const std::vector<std::string> expected = {
        "GetDesktopWindow -> " + h(root),
        "GetDC " + h(root) + " -> " + h(screen),
        "ReleaseDC " + h(root) + " " + h(screen) + " -> 1",
        "ReleaseDC " + h(root) + " " + h(screen) + " -> 0",
    };
    // Comparing the whole list also catches extra lines and a changed order.
    EXPECT_EQ(lines, expected);
}

} // namespace

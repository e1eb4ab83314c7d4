// Presents into the wl_shm buffers of an overlay surface on a headless sway: a client of the
// test's own over the program's display backend and raster draws rectangles frame after
// frame, some of them presented only with the next frame (they wait in the image, not
// presented, while the buffers swap), and the screen (grim) and the image itself must hold
// every one of them.
// gtest and the program's headers first: Xlib defines macros that clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/gdi.h"
#include "platform/win32.h"
namespace buffers_test {
// Xlib (below) defines Expose as a macro: the backend's event of that name.
constexpr platform::EventType kExposeEvent = platform::EventType::Expose;
} // namespace buffers_test
#include "wayland/wayland_session.h"
// clang-format on

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace wayland_session;
using win32::RECT;

constexpr int kRounds = 3;
constexpr int kFramesPerRound = 6;
constexpr std::uint32_t kGround = 0x00406080; // XRGB

struct Draw {
    RECT rect;
    std::uint32_t xrgb;
};

// Three rectangles a frame inside a window of width x height, from a fixed seed.
std::vector<Draw> Draws(int width, int height)
{
    std::vector<Draw> draws;
    std::uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % std::uint32_t(n));
    };
    for (int i = 0; i < 3 * kRounds * kFramesPerRound; ++i) {
        const int w = 8 + next(width / 3), h = 8 + next(height / 3);
        const int x = next(width - w), y = next(height - h);
        const std::uint32_t xrgb
            = (std::uint32_t(next(256)) << 16) | (std::uint32_t(next(256)) << 8) | next(256);
        draws.push_back({ RECT { x, y, x + w, y + h }, xrgb });
    }
    return draws;
}

// The picture once the first `count` draws are made over the ground.
std::vector<std::uint32_t> Expected(
    const std::vector<Draw>& draws, size_t count, int width, int height)
{
    std::vector<std::uint32_t> pixels(size_t(width) * height, kGround);
    for (size_t i = 0; i < count; ++i)
        for (int y = draws[i].rect.top; y < draws[i].rect.bottom; ++y)
            for (int x = draws[i].rect.left; x < draws[i].rect.right; ++x)
                pixels[size_t(y) * width + x] = draws[i].xrgb;
    return pixels;
}

win32::COLORREF ColorOf(std::uint32_t xrgb)
{
    return ((xrgb & 0xFF) << 16) | (xrgb & 0xFF00) | ((xrgb >> 16) & 0xFF);
}

void Say(const std::string& line)
{
    const std::string text = line + "\n";
    (void)!write(1, text.data(), text.size());
}

// The client: an overlay window of width x height at the screen's corner showing an image
// of its size. After each round it says "round N" and waits for a line on its input; at the
// end it says how many pixels of its image differ from what it drew ("image N"), whether
// the image's pages are a shared buffer's ("straight 1") or its own ("straight 0"), whether
// a fill after a commit moved the image off the buffer the compositor shows, and how many
// such fills wrote into that buffer.
int RunClient(int width, int height)
{
    if (!platform::UseDisplayBackend())
        return 2;
    platform::DisplayBackend& backend = platform::Backend();
    platform::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.caption = "buffers";
    desc.border = false;
    desc.overrideRedirect = true;
    const win32::HWND hwnd = backend.CreateWindow(desc);
    const win32::HDC dc = win32::CreateCompatibleDC(0);
    const win32::HBITMAP bitmap = win32::CreateCompatibleBitmap(0, width, height);
    if (!hwnd || !dc || !bitmap || !win32::SelectObject(dc, bitmap))
        return 3;
    platform::gdi::FillSolidRect(dc, RECT { 0, 0, width, height }, ColorOf(kGround));
    platform::gdi::TakeDamage(bitmap);
    // The bitmap's pixels as a present shows them, looked up for each present as the
    // toolkit does (the backend may give the bitmap other memory in between).
    auto view = [&] {
        platform::gdi::BitmapInfo info;
        platform::gdi::GetBitmapInfo(bitmap, &info);
        return platform::PixelView { reinterpret_cast<const std::uint32_t*>(info.bits),
            info.stride / 4, width, height };
    };
    // Takes events for `ms`, showing what an Expose asks for; with `line`, until a line
    // comes on the input instead (30 s at most).
    auto pump = [&](int ms, bool line) {
        const std::int64_t end
            = platform::MonotonicNs() + std::int64_t(line ? 30000 : ms) * 1000000;
        while (platform::MonotonicNs() < end) {
            platform::Event event;
            if (backend.NextEvent(&event, 5) && event.type == buffers_test::kExposeEvent)
                backend.PresentDamage(hwnd, view(),
                    platform::DamageList(
                        RECT { event.x, event.y, event.x + event.width, event.y + event.height }));
            pollfd input { 0, POLLIN, 0 };
            if (line && poll(&input, 1, 0) > 0) {
                char buffer[64];
                return read(0, buffer, sizeof buffer) > 0;
            }
        }
        return !line;
    };
    backend.ShowWindow(hwnd, true);
    // Before the surface is configured: the whole image waits to be shown, and a blit from
    // the screen (which the window covers) into the image reads it, as the saver's start
    // does; the image must stay where the blit writes. The ground is drawn again after.
    backend.PresentDamage(hwnd, view(), platform::DamageList(RECT { 0, 0, width, height }));
    const win32::HDC screen = win32::GetDC(win32::GetDesktopWindow());
    win32::BitBlt(dc, 0, 0, width, height, screen, 0, 0, win32::SRCCOPY);
    win32::ReleaseDC(win32::GetDesktopWindow(), screen);
    platform::gdi::FillSolidRect(dc, RECT { 0, 0, width, height }, ColorOf(kGround));
    platform::gdi::TakeDamage(bitmap);
    backend.PresentDamage(hwnd, view(), platform::DamageList(RECT { 0, 0, width, height }));
    pump(100, false);
    const std::vector<Draw> draws = Draws(width, height);
    size_t next = 0;
    int movedOnWrite = 0, heldWritten = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Draw* late = nullptr;
        for (int frame = 0; frame < kFramesPerRound; ++frame) {
            // One rectangle goes at once with the one of the frame before, which waited in
            // the image, drawn but not presented, while the buffers swapped; its damage is
            // taken first, as the toolkit's presents do, and the surface commits it at once.
            platform::DamageList damage;
            if (late)
                damage.Add(late->rect);
            const Draw& first = draws[next++];
            platform::gdi::FillSolidRect(dc, first.rect, ColorOf(first.xrgb));
            damage.Add(first.rect);
            platform::gdi::TakeDamage(bitmap);
            backend.PresentDamage(hwnd, view(), damage);
            late = &draws[next++];
            // That commit may leave the image on the buffer the compositor shows: the fill
            // moves it first, and never writes there.
            const platform::PixelView shown = view();
            const size_t at = size_t(late->rect.top) * shown.stride + late->rect.left;
            const std::uint32_t before = shown.pixels[at];
            platform::gdi::FillSolidRect(dc, late->rect, ColorOf(late->xrgb));
            if (view().pixels != shown.pixels) {
                ++movedOnWrite;
                heldWritten += shown.pixels[at] != before;
            }
            // One more shown by itself, which waits for the frame callback: its commit
            // swaps the buffers while the late one is in the image only.
            const Draw& second = draws[next++];
            platform::gdi::FillSolidRect(dc, second.rect, ColorOf(second.xrgb));
            backend.PresentDamage(hwnd, view(), platform::DamageList(second.rect));
            pump(25, false);
        }
        platform::gdi::TakeDamage(bitmap);
        backend.PresentDamage(hwnd, view(), platform::DamageList(late->rect));
        pump(50, false);
        Say("round " + std::to_string(round));
        if (!pump(0, true))
            return 4;
    }
    const std::vector<std::uint32_t> expected = Expected(draws, draws.size(), width, height);
    const platform::PixelView image = view();
    size_t differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing
                += image.pixels[size_t(y) * image.stride + x] != expected[size_t(y) * width + x];
    Say("image " + std::to_string(differing));
    // The image's mapping, as the kernel lists it.
    std::ifstream maps("/proc/self/maps");
    char start[32];
    std::snprintf(
        start, sizeof start, "%" PRIxPTR "-", reinterpret_cast<std::uintptr_t>(image.pixels));
    bool shared = false;
    for (std::string line; std::getline(maps, line);)
        if (line.rfind(start, 0) == 0)
            shared = line.find("vortel-shm") != std::string::npos;
    Say(std::string("straight ") + (shared ? "1" : "0"));
    Say("moved on write " + std::to_string(movedOnWrite > 0) + ", written where shown "
        + std::to_string(heldWritten));
    backend.DestroyWindow(hwnd);
    backend.Flush();
    return 0;
}

TEST(BuffersWayland, EveryFramesRectanglesReachTheScreenAndStayInTheImage)
{
    struct Case {
        const char* what;
        int width, height;
        const char* straight; // drawn straight into the buffers, or copied into them
        const char* moves; // a fill right after a commit moves the image first
    };
    // A full-screen image of its own mapping is drawn straight into the buffers; a small one
    // (heap memory) is copied into them.
    const Case cases[] = {
        { "full screen", 640, 480, "straight 1", "moved on write 1, written where shown 0" },
        { "small", 200, 120, "straight 0", "moved on write 0, written where shown 0" },
    };
    Session session;
    ASSERT_TRUE(session.Up()) << session.Log();
    for (const Case& c : cases) {
        const std::unique_ptr<x11_session::PipedChild> client
            = session.StartClient([&] { return RunClient(c.width, c.height); });
        const std::vector<Draw> draws = Draws(c.width, c.height);
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_EQ(client->NextLine(), "round " + std::to_string(round)) << c.what;
            const std::vector<std::uint32_t> expected
                = Expected(draws, size_t(3 * (round + 1) * kFramesPerRound), c.width, c.height);
            size_t differing = 0;
            const bool shown = WaitFor([&] {
                const std::optional<Picture> shot = session.Screenshot();
                if (!shot || shot->width < c.width || shot->height < c.height)
                    return false;
                differing = 0;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x)
                        differing += shot->At(x, y) != expected[size_t(y) * c.width + x];
                return differing == 0;
            });
            EXPECT_TRUE(shown) << c.what << ": " << differing << " pixels differ after round "
                               << round;
            ASSERT_TRUE(client->Send("next")) << c.what;
        }
        EXPECT_EQ(client->NextLine(), "image 0") << c.what;
        EXPECT_EQ(client->NextLine(), c.straight) << c.what;
        EXPECT_EQ(client->NextLine(), c.moves) << c.what;
        EXPECT_TRUE(client->WaitEnded()) << c.what;
        EXPECT_TRUE(client->EndedCleanly()) << c.what;
    }
}

} // namespace

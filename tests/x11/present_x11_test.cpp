// Presents on the real server: at most one shared-memory put per display refresh with the
// damage in between merged, the completion ending the pump's wait, and screen reads that
// go through a window's segment without spoiling what the window shows next.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/x11.h"
#include "x11_session.h"
// clang-format on

#include <sys/resource.h>
#include <vector>

namespace {

using platform::Event;
using platform::PixelView;
using platform::X11Backend;
using win32::HWND;
using win32::RECT;

class PresentX11Test : public ::testing::Test {
protected:
    // First: the session's connection sets an error handler, the backend then its own.
    const x11_session::Server server;
    Display* const other = server.D();
    std::unique_ptr<X11Backend> owned = X11Backend::Open();
    X11Backend& backend = *owned;

    void SetUp() override
    {
        ASSERT_TRUE(owned) << "scripts/test starts Xvfb and exports DISPLAY";
        ASSERT_TRUE(other);
        ASSERT_TRUE(backend.UsesSharedMemory()) << "Xvfb offers MIT-SHM";
    }
    HWND Show(int x, int y, int w, int h)
    {
        const HWND hwnd = backend.CreateWindow(platform::WindowDesc {
            .x = x, .y = y, .width = w, .height = h, .overrideRedirect = true });
        backend.ShowWindow(hwnd, true);
        return hwnd;
    }
    // Pumps until nothing of the window's damage is in flight or waiting.
    bool Settle(HWND hwnd)
    {
        return x11_session::WaitFor(
            [&] {
                Event e;
                backend.NextEvent(&e, 20);
                return !backend.PresentStatsOf(hwnd).pending;
            },
            x11_session::Patience, std::chrono::milliseconds(0));
    }
    // Paints one rectangle of an image w pixels wide.
    static void Fill(std::vector<std::uint32_t>& image, int w, const RECT& r, std::uint32_t colour)
    {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                image[size_t(y) * w + x] = colour;
    }
    // What the server shows in the window, as 0xRRGGBB values.
    std::vector<std::uint32_t> Shown(HWND hwnd, int w, int h)
    {
        XSync(backend.Connection(), False);
        return server.Pixels(Window(hwnd), 0, 0, w, h);
    }
};

TEST_F(PresentX11Test, PutsComeAtMostOncePerRefreshWithTheFramesBetweenMerged)
{
    const int w = 200, h = 100;
    const HWND hwnd = Show(0, 0, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x102030);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(hwnd));
    const int before = backend.PresentStatsOf(hwnd).puts;

    // Forty frames as fast as they come, each changing a rectangle of its own, with the
    // pump's quick look for events between them as the engine's frames have.
    const std::int64_t start = platform::MonotonicNs();
    constexpr int Frames = 40;
    Event e;
    for (int frame = 0; frame < Frames; ++frame) {
        const RECT r { (frame % 10) * 20, (frame / 10) * 25, (frame % 10) * 20 + 20,
            (frame / 10) * 25 + 25 };
        Fill(image, w, r, 0x400000u + std::uint32_t(frame) * 0x010203u);
        backend.Present(hwnd, view, r);
        while (backend.NextEvent(&e, 0)) { }
    }
    ASSERT_TRUE(Settle(hwnd));
    const std::int64_t elapsed = platform::MonotonicNs() - start;
    const X11Backend::PresentStats stats = backend.PresentStatsOf(hwnd);
    const int puts = stats.puts - before;
    EXPECT_GE(puts, 1);
    // Never two puts within one refresh, so no more than the time allows.
    EXPECT_GE(stats.shortestGapNs, backend.PresentIntervalNs());
    EXPECT_LE(std::int64_t(puts), 1 + elapsed / backend.PresentIntervalNs());
    // And every frame's change is on the screen.
    EXPECT_EQ(Shown(hwnd, w, h), image);
}

// Damage far apart goes out as its own rectangles: each of them reaches the window, and
// pixels of the image that changed between them without being damaged stay as the window
// showed them.
// Once from a segment that is free, once while the first put is still in flight.
TEST_F(PresentX11Test, RectanglesFarApartAreSentWithoutTheSpaceBetween)
{
    for (const bool whileInFlight : { false, true }) {
        const int w = 240, h = 120;
        const HWND hwnd = Show(0, 150, w, h);
        std::vector<std::uint32_t> image(size_t(w) * h, 0x203040);
        const PixelView view { image.data(), w, w, h };
        backend.Present(hwnd, view, RECT { 0, 0, w, h });
        if (!whileInFlight) {
            ASSERT_TRUE(Settle(hwnd));
        }
        std::vector<std::uint32_t> expected = image;
        const RECT left { 4, 10, 24, 110 }, right { 210, 5, 236, 60 };
        for (std::uint32_t& p : image)
            p = 0xC0FFEE;
        for (const RECT& r : { left, right })
            Fill(expected, w, r, 0xC0FFEE);
        platform::DamageList damage;
        damage.Add(left);
        damage.Add(right);
        ASSERT_EQ(damage.Count(), 2);
        backend.PresentDamage(hwnd, view, damage);
        ASSERT_TRUE(Settle(hwnd));
        EXPECT_EQ(Shown(hwnd, w, h), expected) << (whileInFlight ? "held" : "free");
        backend.DestroyWindow(hwnd);
    }
}

// A present only notes its damage; the pixels are copied when the put is sent, once, from
// what the image holds then. A change after the send shows only when presented.
TEST_F(PresentX11Test, DamageIsCopiedWhenItsPutIsSent)
{
    const int w = 100, h = 60;
    const HWND hwnd = Show(0, 300, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x112233);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    const int firstPuts = backend.PresentStatsOf(hwnd).puts;
    const RECT r { 10, 10, 30, 30 };
    auto fill = [&](std::uint32_t colour) { Fill(image, w, r, colour); };
    fill(0x445566);
    backend.Present(hwnd, view, r);
    ASSERT_EQ(backend.PresentStatsOf(hwnd).puts, firstPuts) << "within the first put's refresh";
    fill(0x778899); // drawn again before the put goes
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(backend.PresentStatsOf(hwnd).puts, firstPuts + 1) << "one put for the damage";
    EXPECT_EQ(Shown(hwnd, w, h), image);
    const std::vector<std::uint32_t> shown = image;
    fill(0xABCDEF); // not presented
    Event e;
    backend.NextEvent(&e, 40);
    EXPECT_EQ(Shown(hwnd, w, h), shown);
    backend.DestroyWindow(hwnd);
}

// An image that is about to be freed while damage from it waits: that damage goes out at
// once, and the image is not read again (here it is overwritten after the release).
TEST_F(PresentX11Test, AReleasedImageHasItsWaitingDamageShownFirst)
{
    const int w = 80, h = 50;
    const HWND hwnd = Show(120, 300, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x224466);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    const int firstPuts = backend.PresentStatsOf(hwnd).puts;
    for (std::uint32_t& p : image)
        p = 0x88AACC;
    backend.Present(hwnd, view, RECT { 5, 5, 60, 40 });
    ASSERT_EQ(backend.PresentStatsOf(hwnd).puts, firstPuts) << "the damage waits";
    std::vector<std::uint32_t> expected(size_t(w) * h, 0x224466);
    for (int y = 5; y < 40; ++y)
        for (int x = 5; x < 60; ++x)
            expected[size_t(y) * w + x] = 0x88AACC;
    backend.ReleaseImage(image.data(), image.size() * 4);
    std::fill(image.begin(), image.end(), 0xDEAD00);
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), expected);
    // The window presents from another image afterwards as before.
    std::vector<std::uint32_t> next(size_t(w) * h, 0x13579B);
    backend.Present(hwnd, PixelView { next.data(), w, w, h }, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), next);
    backend.DestroyWindow(hwnd);
}

// A window as large as the screen stages only part of it: a present larger than its
// segment (the first one, an Expose of all of it) still shows whole, and rectangles that
// fit and one that does not go out together.
TEST_F(PresentX11Test, DamageLargerThanTheSegmentIsShownWhole)
{
    const int w = DisplayWidth(other, DefaultScreen(other)),
              h = DisplayHeight(other, DefaultScreen(other));
    const HWND hwnd = Show(0, 0, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), image);
    for (std::uint32_t& p : image)
        p ^= 0x0F0F0F;
    platform::DamageList damage;
    damage.Add(RECT { 2, 2, 12, 12 });
    damage.Add(RECT { w / 4, h / 4, w / 4 + 600 * w / 1024, h / 4 + 400 * h / 768 });
    backend.PresentDamage(hwnd, view, damage);
    ASSERT_TRUE(Settle(hwnd));
    const std::vector<std::uint32_t> shown = Shown(hwnd, w, h);
    for (const RECT& r : damage)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ASSERT_EQ(shown[size_t(y) * w + x], image[size_t(y) * w + x]) << x << "," << y;
    EXPECT_EQ(shown[size_t(h - 1) * w + w - 1], image[size_t(h - 1) * w + w - 1] ^ 0x0F0F0F)
        << "outside the damage";
    backend.DestroyWindow(hwnd);
}

// Frames that each wait a millisecond, as a fast speed's do, run back to back while the
// next present is not due: the thread blocks about once a present, not once a frame, and
// the tick count each frame sees never goes back.
TEST_F(PresentX11Test, FramesDueBeforeTheNextPresentRunBackToBack)
{
    const int w = 64, h = 64;
    const HWND hwnd = Show(400, 300, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x000000);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(hwnd));
    constexpr int Frames = 200;
    rusage before {};
    getrusage(RUSAGE_THREAD, &before);
    std::uint32_t last = win32::GetTickCount();
    const std::uint32_t first = last;
    for (int frame = 0; frame < Frames; ++frame) {
        const RECT r { frame % 8 * 8, frame / 8 % 8 * 8, frame % 8 * 8 + 8, frame / 8 % 8 * 8 + 8 };
        Fill(image, w, r, 0x010101u * std::uint32_t(frame));
        backend.Present(hwnd, view, r);
        Event e;
        while (backend.NextEvent(&e, 1)) { }
        const std::uint32_t tick = win32::GetTickCount();
        ASSERT_GE(std::int32_t(tick - last), 0) << "frame " << frame;
        last = tick;
    }
    rusage after {};
    getrusage(RUSAGE_THREAD, &after);
    const long blocked = after.ru_nvcsw - before.ru_nvcsw;
    // A sleep for each wait would block at least once a frame.
    EXPECT_LT(blocked, Frames / 4) << "blocked " << blocked << " times in " << Frames << " frames";
    // The frames' waits still took their time: a millisecond each on the frames' timeline.
    EXPECT_GE(std::int32_t(last - first), Frames / 2);
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), image);
    backend.DestroyWindow(hwnd);
}

// Frames a refresh or more apart, each with a small change, as a slow speed's are: every
// one is put, but only now and then does a put ask for a completion (which would wake the
// process a second time a frame); the window still shows every change.
TEST_F(PresentX11Test, SlowFramesAskForAFewCompletionsOnly)
{
    const int w = 200, h = 100;
    const HWND hwnd = Show(600, 0, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x0A0B0C);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(hwnd));
    const X11Backend::PresentStats before = backend.PresentStatsOf(hwnd);
    constexpr int Frames = 24;
    for (int frame = 0; frame < Frames; ++frame) {
        const RECT r { frame % 10 * 20, frame / 10 * 25, frame % 10 * 20 + 20,
            frame / 10 * 25 + 20 };
        Fill(image, w, r, 0x300000u + std::uint32_t(frame) * 0x000907u);
        backend.Present(hwnd, view, r);
        ASSERT_TRUE(Settle(hwnd)) << "frame " << frame;
        ASSERT_EQ(Shown(hwnd, w, h), image) << "frame " << frame;
    }
    const X11Backend::PresentStats after = backend.PresentStatsOf(hwnd);
    EXPECT_EQ(after.puts - before.puts, Frames);
    EXPECT_LE(after.asks - before.asks, Frames / 4);
    backend.DestroyWindow(hwnd);
}

// The ring never takes bytes the server has not read yet: while another client holds the
// server, frames keep coming until the segment is full; the damage after that waits, and
// once the server is let go every part shows the pixels it was presented with (a batch
// staged over one not yet read would show in that one's place).
TEST_F(PresentX11Test, TheRingKeepsWhatTheServerHasNotRead)
{
    // Twelve cells of 40 x 40 fill the segment of a 240 x 80 window exactly.
    const int w = 240, h = 80, cell = 40;
    const HWND hwnd = Show(600, 200, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x101010);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(hwnd));
    auto paint = [&](int index, std::uint32_t colour) {
        const RECT r { index % 6 * cell, index / 6 * cell, index % 6 * cell + cell,
            index / 6 * cell + cell };
        Fill(image, w, r, colour);
        backend.Present(hwnd, view, r);
        // A refresh and more, so that it goes out on its own.
        Event e;
        for (int i = 0; i < 2; ++i)
            backend.NextEvent(&e, 12);
    };
    XGrabServer(other);
    XSync(other, False);
    for (int index = 0; index < 12; ++index)
        paint(index, 0x204000u + std::uint32_t(index) * 0x0B0305u);
    // Cells again, none in the place of the first batches in the ring.
    paint(5, 0xE0E0E0);
    paint(7, 0x7070F0);
    paint(10, 0xF07070);
    EXPECT_TRUE(backend.PresentStatsOf(hwnd).pending) << "the last damage waits for room";
    XUngrabServer(other);
    XSync(other, False);
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), image);
    backend.DestroyWindow(hwnd);
}

TEST_F(PresentX11Test, TheCompletionEndsThePumpsWait)
{
    const int w = 64, h = 64;
    const HWND hwnd = Show(300, 0, w, h);
    std::vector<std::uint32_t> image(size_t(w) * h, 0x336699);
    const PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    ASSERT_TRUE(backend.PresentInFlight(hwnd));
    // A wait of seconds: the completion, milliseconds away, ends it.
    const std::uint32_t due = win32::GetTickCount() + 4000;
    Event e;
    while (backend.PresentInFlight(hwnd) && std::int32_t(win32::GetTickCount() - due) < 0)
        backend.NextEventBy(&e, due);
    EXPECT_FALSE(backend.PresentInFlight(hwnd));
    EXPECT_LT(std::int32_t(win32::GetTickCount() - due), 0) << "the wait ran to its end";
    EXPECT_EQ(Shown(hwnd, w, h), image);
}

TEST_F(PresentX11Test, AScreenReadThroughTheSegmentLeavesTheNextPresentExact)
{
    // A window as large as the screen's corner we read, not shown: its segment takes the
    // read. Another client paints that corner.
    const int w = 160, h = 120;
    const HWND reader = backend.CreateWindow(
        platform::WindowDesc { .x = 0, .y = 0, .width = w, .height = h, .overrideRedirect = true });
    ASSERT_NE(reader, 0u);
    XSetWindowAttributes a {};
    a.override_redirect = True;
    a.background_pixel = 0x5A7B9C;
    const Window painted = XCreateWindow(other, DefaultRootWindow(other), 500, 400, 100, 80, 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(other, painted);
    XSync(other, False);

    platform::PixelView view;
    bool read = false;
    for (int attempt = 0; attempt < 200 && !read; ++attempt) {
        read = backend.ReadScreenView(480, 390, w, h, &view);
        read = read && view.pixels[size_t(10 + 20) * view.stride + 20 + 10] == 0x5A7B9Cu;
        if (!read) {
            Event e;
            backend.NextEvent(&e, 20);
        }
    }
    ASSERT_TRUE(read) << "the painted window shows in the read";
    EXPECT_EQ(view.width, w);
    EXPECT_EQ(view.height, h);
    std::vector<std::uint32_t> copy(size_t(w) * h);
    ASSERT_TRUE(backend.ReadScreen(480, 390, w, h, copy.data(), w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(copy[size_t(y) * w + x], view.pixels[size_t(y) * view.stride + x])
                << x << "," << y;

    // The reader shows an image; a small present afterwards still shows all of it right.
    backend.ShowWindow(reader, true);
    std::vector<std::uint32_t> image(size_t(w) * h);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    const PixelView shown { image.data(), w, w, h };
    backend.Present(reader, shown, RECT { 0, 0, w, h });
    ASSERT_TRUE(Settle(reader));
    ASSERT_TRUE(backend.ReadScreenView(480, 390, w, h, &view));
    image[0] = 0xFFFFFF;
    backend.Present(reader, shown, RECT { 0, 0, 1, 1 });
    ASSERT_TRUE(Settle(reader));
    EXPECT_EQ(Shown(reader, w, h), image);
    XDestroyWindow(other, painted);
    XSync(other, False);
}

// A window's image in a gdi bitmap: its blits wait for the present (gdi.h, KeepStorageLazy)
// and a present sends only what changed since the last one, with what an Expose said the
// server lost. Whatever is dropped, the window shows the image after every present.
TEST_F(PresentX11Test, ALazyImageShowsEveryPresentWholeAlsoAfterAnExpose)
{
    using namespace win32;
    const int w = 120, h = 90;
    const HWND hwnd = Show(0, 200, w, h);
    const HDC canvas = CreateCompatibleDC(0), under = CreateCompatibleDC(0),
              white = CreateCompatibleDC(0);
    const HBITMAP image = CreateCompatibleBitmap(0, w, h),
                  saved = CreateCompatibleBitmap(0, 30, 30),
                  chunk = CreateCompatibleBitmap(0, 10, 10);
    const HGDIOBJ old[]
        = { SelectObject(canvas, image), SelectObject(under, saved), SelectObject(white, chunk) };
    platform::gdi::FillSolidRect(canvas, RECT { 0, 0, w, h }, 0x336699);
    platform::gdi::FillSolidRect(white, RECT { 0, 0, 10, 10 }, 0xFFFFFF);
    platform::gdi::BitmapInfo info;
    ASSERT_TRUE(platform::gdi::PeekBitmapInfo(image, &info));
    const PixelView view { reinterpret_cast<const std::uint32_t*>(info.bits), info.stride / 4, w,
        h };
    auto expected = [&] {
        std::vector<std::uint32_t> pixels(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = GetPixel(canvas, x, y) & 0xFFFFFF;
        // COLORREF is 0x00BBGGRR; the server's pixels are 0xRRGGBB.
        for (auto& p : pixels)
            p = (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        return pixels;
    };
    auto present = [&] { backend.Present(hwnd, view, platform::gdi::TakeDamage(image)); };
    present();
    ASSERT_TRUE(Settle(hwnd));
    // Frames: a chunk drawn where it was saved and put back, the presents between them
    // merged, a lasting mark every third frame.
    for (int frame = 0; frame < 40; ++frame) {
        const int x = 5 + frame * 2, y = 20 + frame;
        BitBlt(under, 0, 0, 30, 30, canvas, x, y, SRCCOPY);
        BitBlt(canvas, x + 5, y + 5, 10, 10, white, 0, 0, SRCPAINT);
        if (frame % 3 == 0)
            platform::gdi::FillSolidRect(canvas, RECT { x, 0, x + 2, 4 }, 0x00FF00);
        present();
        if (frame % 7 == 0) {
            ASSERT_TRUE(Settle(hwnd));
            EXPECT_EQ(Shown(hwnd, w, h), expected()) << "frame " << frame;
        }
        BitBlt(canvas, x, y, 30, 30, under, 0, 0, SRCCOPY);
        present();
    }
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), expected());
    // Another client's window over it and gone again: the server lost those pixels, and
    // the present of the exposed rectangle (as the window's Expose handler makes) sends
    // them although the image did not change there.
    const Window cover
        = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 210, 50, 40, 0, 0, 0xFF0000);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    XChangeWindowAttributes(other, cover, CWOverrideRedirect, &attributes);
    XMapRaised(other, cover);
    XSync(other, False);
    XUnmapWindow(other, cover);
    XDestroyWindow(other, cover);
    XSync(other, False);
    bool exposed = x11_session::WaitFor(
        [&] {
            Event e;
            while (backend.NextEvent(&e, 20))
                if (e.type == platform::kExposeEvent && e.hwnd == hwnd) {
                    backend.Present(hwnd, view, RECT { e.x, e.y, e.x + e.width, e.y + e.height });
                    return true;
                }
            return false;
        },
        x11_session::Patience, std::chrono::milliseconds(0));
    ASSERT_TRUE(exposed);
    ASSERT_TRUE(Settle(hwnd));
    EXPECT_EQ(Shown(hwnd, w, h), expected());
    backend.DestroyWindow(hwnd);
    SelectObject(canvas, old[0]);
    SelectObject(under, old[1]);
    SelectObject(white, old[2]);
    for (const HBITMAP b : { image, saved, chunk })
        DeleteObject(b);
    for (const HDC dc : { canvas, under, white })
        DeleteDC(dc);
}

} // namespace

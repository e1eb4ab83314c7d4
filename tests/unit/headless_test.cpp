// The headless display backend: window table, events, screen image, present, composition.
#include "platform/bmp.h"
#include "platform/headless.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

using platform::Event;
using platform::EventType;
using platform::HeadlessBackend;
using platform::WindowDesc;
using win32::HWND;
using win32::RECT;

// Drives the headless backend through its window, event and screen calls and checks the state it
// reports back. Window calls such as show, move, activate and destroy queue events, which Drain
// collects; Present stores pixels for each window, and ReadScreen composes the shown windows over
// the screen image. The tests share one backend reference from the fixture and address windows by
// handle, so a window has to be made before it is presented to, and shown before it can be
// activated or grab input.
class HeadlessTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this call runs before each test
    // body. Tests that read or fill the whole screen repeat the 320 x 200 given here.
    HeadlessBackend& backend = platform::UseHeadlessBackend(320, 200);

    // A parent of 0 puts the window directly under the root, and x and y count from the parent's
    // corner. The window starts hidden.
    HWND Make(HWND parent, int x, int y, int w, int h, const char* caption = "")
    {
        return backend.CreateWindow(WindowDesc {
            .parent = parent, .x = x, .y = y, .width = w, .height = h, .caption = caption });
    }

    // A timeout of 0 takes what is queued and stops at the first failed call. Since this empties
    // the queue, the next Drain returns only what happened in between.
    std::vector<Event> Drain()
    {
        std::vector<Event> events;
        Event e;
        while (backend.NextEvent(&e, 0))
            events.push_back(e);
        return events;
    }
};

TEST_F(HeadlessTest, WindowsHaveCaptionsParentsAndSizes)
{
    HWND top = Make(0, 10, 20, 100, 80, "Top");
    HWND child = Make(top, 5, 6, 30, 40);
    ASSERT_NE(top, 0u);
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(backend.IsWindow(top));
    EXPECT_TRUE(backend.IsOwnWindow(child));
    EXPECT_EQ(backend.Parent(top), backend.Root());
    EXPECT_EQ(backend.Parent(child), top);
    EXPECT_EQ(backend.Caption(top), "Top");
    backend.SetCaption(top, "Renamed");
    EXPECT_EQ(backend.FindWindowByCaption("Renamed"), top);
    EXPECT_EQ(backend.FindWindowByCaption("Top"), 0u);

    int w = 0, h = 0;
    ASSERT_TRUE(backend.GetClientSize(child, &w, &h));
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 40);
    RECT r {};
    ASSERT_TRUE(backend.GetRootRect(child, &r));
    // The child's offset adds to its parent's: 10 + 5 = 15 and 20 + 6 = 26. Its size of 30 x 40
    // then puts the right and bottom edges at 45 and 66.
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 45);
    EXPECT_EQ(r.bottom, 66);
    EXPECT_FALSE(backend.GetClientSize(0xDEAD, &w, &h));
    EXPECT_EQ(Make(0xDEAD, 0, 0, 5, 5), 0u) << "a parent that is not a window";
}

TEST_F(HeadlessTest, DestroyTakesChildrenFirstAndReportsOurWindowsOnly)
{
    HWND foreign
        = backend.CreateForeignWindow(WindowDesc { .width = 50, .height = 50, .caption = "Host" });
    HWND top = Make(foreign, 0, 0, 40, 40);
    HWND inner = Make(top, 0, 0, 10, 10);
    EXPECT_FALSE(backend.IsOwnWindow(foreign));
    // Throws away whatever creating the windows may have queued, so the count below covers the
    // destruction alone.
    Drain();

    backend.DestroyWindow(foreign);
    EXPECT_FALSE(backend.IsWindow(foreign));
    EXPECT_FALSE(backend.IsWindow(top));
    EXPECT_FALSE(backend.IsWindow(inner));
    std::vector<Event> events = Drain();
    // Three windows go but only two events come: the foreign one is not reported, and inner comes
    // before top, which contains it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::Destroyed);
    EXPECT_EQ(events[0].hwnd, inner);
    EXPECT_EQ(events[1].hwnd, top);
    backend.DestroyWindow(top); // already gone: nothing happens
    EXPECT_TRUE(Drain().empty());
}

TEST_F(HeadlessTest, SetParentReturnsPreviousParentAndRefusesCycles)
{
    HWND a = Make(0, 0, 0, 50, 50);
    HWND b = Make(0, 0, 0, 20, 20);
    EXPECT_EQ(backend.SetParent(b, a), backend.Root());
    EXPECT_EQ(backend.Parent(b), a);
    EXPECT_EQ(backend.SetParent(a, b), 0u) << "under its own child";
    EXPECT_EQ(backend.SetParent(a, a), 0u);
    EXPECT_EQ(backend.SetParent(b, 0xDEAD), 0u);
    // The return value is the parent being left, here a, while the refused calls above return 0
    // and leave the tree as it was.
    EXPECT_EQ(backend.SetParent(b, 0), a);
    EXPECT_EQ(backend.Parent(b), backend.Root());
}

TEST_F(HeadlessTest, ShowMoveAndActivateQueueEvents)
{
    HWND top = Make(0, 0, 0, 50, 40);
    EXPECT_FALSE(backend.ActivateWindow(top)) << "hidden windows take no focus";
    backend.ShowWindow(top, true);
    backend.MoveWindow(top, 3, 4, 60, 40);
    backend.MoveWindow(top, 5, 5, 60, 40); // same size: no Resized
    ASSERT_TRUE(backend.ActivateWindow(top));
    HWND other = Make(0, 0, 0, 10, 10);
    backend.ShowWindow(other, true);
    ASSERT_TRUE(backend.ActivateWindow(other));
    std::vector<Event> events = Drain();
    // In order: top shown, top resized from 50 to 60 wide, top activated, other shown, then top
    // deactivated before other is activated. The second move changes only the position and adds
    // nothing.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, EventType::Expose);
    EXPECT_EQ(events[0].width, 50);
    EXPECT_EQ(events[1].type, EventType::Resized);
    EXPECT_EQ(events[1].width, 60);
    EXPECT_EQ(events[2].type, EventType::Activate);
    EXPECT_EQ(events[3].type, EventType::Expose);
    EXPECT_EQ(events[4].type, EventType::Deactivate);
    EXPECT_EQ(events[4].hwnd, top);
    EXPECT_EQ(events[5].type, EventType::Activate);
    EXPECT_EQ(events[5].hwnd, other);
    EXPECT_EQ(backend.ActiveWindow(), other);
}

TEST_F(HeadlessTest, PushedEventsComeBackInOrderAndAnEmptyQueueDoesNotBlock)
{
    backend.PushEvent(Event { .type = EventType::MouseMove, .hwnd = 7, .x = 1 });
    backend.PushEvent(Event { .type = EventType::KeyDown, .hwnd = 7, .key = 27 });
    Event e;
    ASSERT_TRUE(backend.NextEvent(&e, 1000));
    EXPECT_EQ(e.type, EventType::MouseMove);
    ASSERT_TRUE(backend.NextEvent(&e, 1000));
    EXPECT_EQ(e.key, 27u);
    EXPECT_FALSE(backend.NextEvent(&e, 1000000)) << "would hang if it waited";
}

TEST_F(HeadlessTest, BuiltInDesktopIsAPictureNotAFill)
{
    std::vector<std::uint32_t> px(320 * 200);
    ASSERT_TRUE(backend.ReadScreen(0, 0, 320, 200, px.data(), 320));
    std::set<std::uint32_t> colours(px.begin(), px.end());
    EXPECT_GT(colours.size(), 50u);
    // Sky at the top is blue-ish, the ground near the bottom (above the task bar) green-ish.
    std::uint32_t sky = px[2 * 320 + 160], ground = px[180 * 320 + 200];
    // Pixels are 0xRRGGBB: the low byte is blue, a shift by 8 gives green and a shift by 16 gives
    // red.
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF);
    EXPECT_GT((ground >> 8) & 0xFF, ground & 0xFF);
    EXPECT_EQ(platform::BuiltInDesktop(320, 200), px) << "deterministic";
}

TEST_F(HeadlessTest, ScreenImageIsPlacedUnscaledWithBlackBeyondAndOutside)
{
    std::vector<std::uint32_t> image = { 0x112233, 0x445566, 0xFF778899, 0xAABBCC };
    backend.SetScreenImage(image.data(), 2, 2, 2);
    std::uint32_t px[4 * 3];
    // Reading from x = -1 puts the image's two columns at 1 and 2 of each four-pixel row. Column 0
    // is off the screen, and column 3 and the third row lie beyond the 2 x 2 image, so they read
    // 0. The top byte of 0xFF778899 is dropped.
    ASSERT_TRUE(backend.ReadScreen(-1, 0, 4, 3, px, 4));
    std::uint32_t expected[4 * 3]
        = { 0, 0x112233, 0x445566, 0, 0, 0x778899, 0xAABBCC, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(px[i], expected[i]) << i;
    // Filled with 1 beforehand, so the zeros below prove that the call wrote them.
    std::uint32_t far[2] = { 1, 1 };
    ASSERT_TRUE(backend.ReadScreen(5000, 5000, 2, 1, far, 2));
    EXPECT_EQ(far[0], 0u);
    EXPECT_EQ(far[1], 0u);
    EXPECT_FALSE(backend.ReadScreen(0, 0, 0, 1, far, 2));
}

TEST_F(HeadlessTest, ScreenImageFromABmpFile)
{
    const std::uint32_t pixels[3 * 2]
        = { 0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112 };
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    std::string path = "/tmp/vortel-desktop-" + std::to_string(getpid()) + ".bmp";
    std::string error;
    ASSERT_TRUE(platform::bmp::WriteFile(path, platform::bmp::Write24(3, 2, pixels, 3), &error))
        << error;
    EXPECT_EQ(backend.SetScreenImageFromFile(path), "");
    std::uint32_t px[4 * 3];
    ASSERT_TRUE(backend.ReadScreen(0, 0, 4, 3, px, 4));
    const std::uint32_t expected[4 * 3]
        = { 0x010203, 0x040506, 0x070809, 0, 0x0A0B0C, 0x0D0E0F, 0x101112, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(px[i], expected[i]) << i;
    std::FILE* junk = std::fopen(path.c_str(), "w");
    std::fputs("not a bitmap", junk);
    std::fclose(junk);
    EXPECT_NE(backend.SetScreenImageFromFile(path), "");
    std::uint32_t kept = 0;
    // Row 1, column 1 of the 3 x 2 picture is its fifth pixel, 0x0D0E0F, so reading it shows that
    // the earlier image is still in place.
    backend.ReadScreen(1, 1, 1, 1, &kept, 1);
    EXPECT_EQ(kept, 0x0D0E0Fu) << "a refused file changes nothing";
    std::remove(path.c_str());
}

TEST_F(HeadlessTest, PresentRecordsDamageAndShowsOnlyIt)
{
    HWND top = Make(0, 0, 0, 4, 3);
    std::vector<std::uint32_t> image(4 * 3, 0x00FF00);
    // The whole source image is green, but only the damaged part is copied. Right and bottom are
    // exclusive: 1,1,9,2 clips to columns 1 to 3 of row 1, so pixels 0,1 and 1,2 stay 0.
    backend.Present(top, platform::PixelView { image.data(), 4, 4, 3 }, RECT { 1, 1, 9, 2 });
    EXPECT_EQ(backend.PresentCount(top), 1);
    RECT d = backend.LastDamage(top);
    EXPECT_EQ(d.left, 1);
    EXPECT_EQ(d.top, 1);
    EXPECT_EQ(d.right, 4) << "clipped to the window";
    EXPECT_EQ(d.bottom, 2);
    EXPECT_EQ(backend.PresentedPixel(top, 0, 1), 0u);
    EXPECT_EQ(backend.PresentedPixel(top, 1, 1), 0x00FF00u);
    EXPECT_EQ(backend.PresentedPixel(top, 3, 1), 0x00FF00u);
    EXPECT_EQ(backend.PresentedPixel(top, 1, 2), 0u);
}

TEST_F(HeadlessTest, ScreenShowsMappedWindowsInStackingOrderClippedToParents)
{
    std::vector<std::uint32_t> desktop(320 * 200, 0x000010);
    backend.SetScreenImage(desktop.data(), 320, 200, 320);
    HWND a = Make(0, 10, 10, 4, 4);
    HWND b = Make(0, 12, 10, 4, 4);
    // On the screen, a covers 10 to 13 both ways and b covers columns 12 to 15 of the same rows.
    // The child starts at 12,12 and would reach 21, but a's edge cuts it off after 13.
    HWND child = Make(a, 2, 2, 10, 10); // reaches past its parent
    std::vector<std::uint32_t> red(100, 0xFF0000), green(100, 0x00FF00), blue(100, 0x0000FF);
    backend.Present(a, { red.data(), 4, 4, 4 }, RECT { 0, 0, 4, 4 });
    backend.Present(b, { green.data(), 4, 4, 4 }, RECT { 0, 0, 4, 4 });
    backend.Present(child, { blue.data(), 10, 10, 10 }, RECT { 0, 0, 10, 10 });
    auto at = [&](int x, int y) {
        std::uint32_t p = 0;
        backend.ReadScreen(x, y, 1, 1, &p, 1);
        return p;
    };
    EXPECT_EQ(at(10, 10), 0x000010u) << "unmapped windows are not on the screen";
    backend.ShowWindow(a, true);
    backend.ShowWindow(b, true);
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    EXPECT_EQ(at(12, 10), 0x00FF00u) << "b is above a";
    EXPECT_EQ(at(12, 12), 0x00FF00u) << "a's child hidden";
    backend.ShowWindow(child, true);
    // Raising a lifts its child with it, so 12,12 turns from b's green to the child's blue. At
    // 14,12, past a's right edge, b still shows.
    backend.RaiseWindow(a);
    EXPECT_EQ(at(12, 12), 0x0000FFu);
    EXPECT_EQ(at(13, 13), 0x0000FFu);
    EXPECT_EQ(at(14, 12), 0x00FF00u) << "the child is clipped to its parent";
    EXPECT_EQ(at(11, 10), 0xFF0000u);
}

TEST_F(HeadlessTest, EnableGrabIconAndFlags)
{
    HWND top = Make(0, 0, 0, 10, 10);
    EXPECT_TRUE(backend.IsWindowEnabled(top));
    // The return value tells whether the window was disabled before the call, not whether the call
    // worked: false for the first change, true when enabling it again.
    EXPECT_FALSE(backend.EnableWindow(top, false));
    EXPECT_FALSE(backend.IsWindowEnabled(top));
    EXPECT_TRUE(backend.EnableWindow(top, true));
    EXPECT_FALSE(backend.IsWindowEnabled(0xDEAD));

    backend.GrabInput(top, true);
    EXPECT_EQ(backend.GrabbedWindow(), 0u) << "an unmapped window cannot grab";
    backend.ShowWindow(top, true);
    // The same call as before now succeeds, because the window has been shown in between.
    backend.GrabInput(top, true);
    EXPECT_EQ(backend.GrabbedWindow(), top);
    backend.GrabInput(top, false);
    EXPECT_EQ(backend.GrabbedWindow(), 0u);

    std::uint32_t icon[2] = { 0xFF010203, 0x80040506 };
    backend.SetIcon(top, icon, 2, 1);
    int w = 0, h = 0;
    // Icon pixels come back with their top byte intact, 0xFF and 0x80 here, unlike those of the
    // screen image.
    EXPECT_EQ(backend.Icon(top, &w, &h), std::vector<std::uint32_t>(icon, icon + 2));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
}

} // namespace

// The X server that scripts/test starts is there and is the size the x11 tests expect.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include <X11/Xlib.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(XServer, ScriptStartedDisplayIsReachable)
{
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(name, nullptr) << "scripts/test exports DISPLAY";
    // A loaded server can refuse a new connection for a moment: try for a few seconds.
    Display* display = nullptr;
    for (int attempt = 0; attempt < 50 && !display; ++attempt) {
        display = XOpenDisplay(name);
        if (!display)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(display, nullptr) << name;
    EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 1024);
    EXPECT_EQ(DisplayHeight(display, DefaultScreen(display)), 768);
    EXPECT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
    XCloseDisplay(display);
}

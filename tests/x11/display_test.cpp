// The X server that scripts/test starts is there and is the size the x11 tests expect.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"
// clang-format on

#include <cstdlib>

TEST(XServer, ScriptStartedDisplayIsReachable)
{
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(name, nullptr) << "scripts/test exports DISPLAY";
    // A loaded server can refuse a new connection for a moment: the connection tries again.
    const x11_session::Server server(name);
    Display* display = server.D();
    ASSERT_NE(display, nullptr) << name;
    EXPECT_EQ(server.Width(), 1024);
    EXPECT_EQ(server.Height(), 768);
    EXPECT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);
}

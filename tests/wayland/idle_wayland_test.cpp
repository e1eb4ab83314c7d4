// The saver started on idle by swayidle, as the README shows it, on a headless sway.
// gtest and the program's headers first: Xlib defines macros that clash with their names.
// clang-format off
#include <gtest/gtest.h>

#include "wayland/wayland_session.h"
// clang-format on

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace wayland_session;

bool SaverShows(const Session& session)
{
    const std::optional<Picture> shot = session.Screenshot();
    return shot && DifferingFromDesktop(*shot, 0, 0, shot->width, 60) > size_t(shot->width) * 15;
}

bool LockHeld(const Session& session)
{
    const int fd = open((session.RuntimeDir() + "/vortel-saver.lock").c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

TEST(IdleWayland, SwayidleStartsTheSaverAfterItsTimeoutAndInputEndsItWithNothingLeft)
{
    Session session;
    ASSERT_TRUE(session.Up()) << session.Log();
    const std::string resumed = session.RuntimeDir() + "/resumed";
    // A timeout of a second instead of minutes; the resume line only leaves a mark here.
    const std::unique_ptr<Child> idle = session.Start({ "swayidle", "-w", "timeout", "1",
        session.VortelPath() + " /s", "resume", "touch " + resumed });
    ASSERT_TRUE(WaitFor([&] { return SaverShows(session); })) << "swayidle started no saver";
    EXPECT_TRUE(LockHeld(session));
    EXPECT_EQ(session.VortelsRunning(), 1);
    // Input: the saver ends by itself, and swayidle sees the user back.
    ASSERT_TRUE(session.Click());
    ASSERT_TRUE(WaitFor([&] { return session.VortelsRunning() == 0; }));
    EXPECT_FALSE(LockHeld(session));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(resumed); }));
    // Idle again: the next start finds no stale lock, and one saver runs.
    ASSERT_TRUE(WaitFor([&] { return SaverShows(session); })) << "no second start";
    EXPECT_EQ(session.VortelsRunning(), 1);
    ASSERT_TRUE(session.TypeKey("Escape"));
    EXPECT_TRUE(WaitFor([&] { return session.VortelsRunning() == 0; }));
    EXPECT_FALSE(idle->Ended());
}

} // namespace

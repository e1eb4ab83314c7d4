// The configuration dialog on a Wayland compositor: an xdg_toplevel of its own, driven by
// wtype, its store read back from the file.
// clang-format off
#include <gtest/gtest.h>

#include "wayland/wayland_session.h"
// clang-format on

#include "platform/names.h"

#include <algorithm>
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

// The caption bar of a frame of ours in a screenshot: its first row is navy from edge to
// edge (the caption and the close button lie lower), and so is its left column.
struct Bar {
    int left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<Bar> CaptionBar(const Picture& shot)
{
    constexpr std::uint32_t navy = 0x000080;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0, run = 0; x < shot.width; ++x) {
            run = shot.At(x, y) == navy ? run + 1 : 0;
            if (run < 150)
                continue;
            Bar bar { x - run + 1, y, x, y };
            while (bar.right < shot.width && shot.At(bar.right, y) == navy)
                ++bar.right;
            while (bar.bottom < shot.height && shot.At(bar.left, bar.bottom) == navy)
                ++bar.bottom;
            return bar;
        }
    return std::nullopt;
}

// The speed's number, highlighted while it has the focus: the lowest navy pixels of the
// screenshot (its last row's right end, and its first row).
std::optional<std::pair<int, int>> SpinNumber(const Picture& shot)
{
    for (int y = shot.height - 1; y >= 0; --y)
        for (int x = shot.width - 1; x >= 0; --x) {
            if (shot.At(x, y) != 0x000080)
                continue;
            int top = y;
            while (top > 0 && shot.At(x, top - 1) == 0x000080)
                --top;
            return std::pair { x, top };
        }
    return std::nullopt;
}

// Pixels of this colour in a rectangle of the screenshot.
size_t Count(const Picture& shot, int left, int top, int right, int bottom, std::uint32_t colour)
{
    size_t count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, shot.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, shot.width); ++x)
            count += shot.At(x, y) == colour;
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
    // True once the saver covers the screen: clouds across the top of the output, above
    // the dialog. (Its landscape is the screen as it was, the dialog in it.)
    bool WaitForSaver() const
    {
        return WaitFor([&] {
            const std::optional<Picture> shot = m_session.Screenshot();
            return shot
                && DifferingFromDesktop(*shot, 0, 0, shot->width, 40) > size_t(shot->width) * 10;
        });
    }
    // True once the saver has gone: the desktop above the dialog again, and the dialog.
    bool WaitForSaverGone() const
    {
        return WaitFor([&] {
            const std::optional<Picture> shot = m_session.Screenshot();
            return shot && DifferingFromDesktop(*shot, 0, 0, shot->width, 40) == 0
                && HighlightPixels(*shot) > 20;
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
    const std::optional<Picture> before = m_session.Screenshot();
    ASSERT_TRUE(before);
    ASSERT_TRUE(m_session.TypeChord("alt", "t"));
    ASSERT_TRUE(WaitForSaver()) << m_session.VortelErrors();
    // Its landscape is the screen as it was, the dialog in it: below the clouds (and the
    // dialog's moving preview) nothing has changed.
    const std::optional<Picture> saver = m_session.Screenshot();
    ASSERT_TRUE(saver);
    const size_t from = size_t(280) * before->width;
    EXPECT_TRUE(std::equal(before->pixels.begin() + ptrdiff_t(from), before->pixels.end(),
        saver->pixels.begin() + ptrdiff_t(from)));
    ASSERT_TRUE(m_session.Click());
    // The saver gone, the dialog has the keyboard again.
    ASSERT_TRUE(WaitForSaverGone());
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
    // A second /c started by the compositor (as a key binding or a launcher starts it) ends
    // at once, and the first dialog has the focus again.
    ASSERT_EQ(m_session.VortelsRunning(), 2);
    ASSERT_TRUE(m_session.Command({ "exec", m_session.VortelPath() + " /c" }));
    EXPECT_TRUE(WaitFor([&] { return Focused(m_session.WindowTree(), names::kConfigureCaption); }))
        << m_session.WindowTree() << m_session.Log();
    EXPECT_TRUE(WaitFor([&] { return m_session.VortelsRunning() == 2; }));
    EXPECT_FALSE(dialog->Ended());
    EXPECT_FALSE(other->Ended());
    // Started from elsewhere, a second /c ends at once too, and the first dialog comes
    // forward as far as the compositor lets a token of a program's own: the focus (sway 1.7)
    // or the urgent mark (1.10).
    ASSERT_TRUE(m_session.Command(
        { "[title=\"" + std::string(names::kChangePasswordCaption) + "\"]", "focus" }));
    ASSERT_TRUE(WaitFor([&] {
        return Focused(m_session.WindowTree(), names::kChangePasswordCaption);
    })) << m_session.WindowTree();
    const std::unique_ptr<Child> second = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(second->WaitEnded());
    EXPECT_TRUE(second->EndedCleanly());
    EXPECT_TRUE(WaitFor([&] {
        const std::string tree = m_session.WindowTree();
        return Focused(tree, names::kConfigureCaption) || Urgent(tree, names::kConfigureCaption);
    })) << m_session.WindowTree();
    EXPECT_FALSE(dialog->Ended());
    EXPECT_FALSE(other->Ended());
}

TEST_F(DialogWayland, WhenTheCompositorLeavesTheDecorationsToItItDrawsItsFrame)
{
    // The compositor's own frame first; asked to (sway: "border csd"), it leaves the
    // decorations to the window, which draws its frame; and back ("border normal").
    const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
    ASSERT_TRUE(WaitForDialog()) << m_session.VortelErrors();
    std::optional<Picture> shot = m_session.Screenshot();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(CaptionBar(*shot));
    const std::string dialogWindow = "[app_id=\"vortel\"]";
    ASSERT_TRUE(m_session.Command({ dialogWindow, "border", "csd" }));
    std::optional<Bar> bar;
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session.Screenshot();
        bar = shot ? CaptionBar(*shot) : std::nullopt;
        return bar && bar->bottom - bar->top == 18 && SpinNumber(*shot)
            && SpinNumber(*shot)->second > bar->bottom;
    })) << "no frame of ours";
    // Clicks in the window land where they are in it, past the frame: the up arrow.
    const std::pair<int, int> number = *SpinNumber(*shot);
    ASSERT_TRUE(m_session.PointerTo(number.first + 9, number.second + 3));
    ASSERT_TRUE(m_session.Click());
    ASSERT_TRUE(m_session.Command({ dialogWindow, "border", "normal" }));
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session.Screenshot();
        return shot && !CaptionBar(*shot) && HighlightPixels(*shot) > 20;
    })) << "our frame stays";
    ASSERT_TRUE(m_session.TypeKey("Return"));
    ASSERT_TRUE(dialog->WaitEnded());
    EXPECT_TRUE(dialog->EndedCleanly());
    EXPECT_EQ(StoredSpeed(m_session), "4");
}

TEST_F(DialogWayland, DisplayPropertiesComesForwardWhenTheDialogCloses)
{
    // The control panel's window, of another program; then another window takes the focus
    // from it (the password dialog of another start), then the dialog.
    ASSERT_TRUE(m_session.OpenWindow(names::kHostCaption));
    ASSERT_TRUE(WaitFor([&] { return Focused(m_session.WindowTree(), names::kHostCaption); }))
        << m_session.WindowTree();
    const std::unique_ptr<Child> other = m_session.StartVortel({ "/a" });
    ASSERT_TRUE(WaitFor([&] {
        return Focused(m_session.WindowTree(), names::kChangePasswordCaption);
    })) << m_session.WindowTree();
    for (const char* close : { "Escape", "Return" }) {
        const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
        // Shown (the compositor has laid it out) and with the focus, as a hand would see it.
        ASSERT_TRUE(WaitForDialog()) << close << ": " << m_session.VortelErrors();
        ASSERT_TRUE(WaitFor([&] {
            return Focused(m_session.WindowTree(), names::kConfigureCaption);
        })) << close
            << ": " << m_session.WindowTree();
        // Closed, it gives the focus back to the window it found, not to the one before it.
        ASSERT_TRUE(m_session.TypeKey(close));
        ASSERT_TRUE(dialog->WaitEnded()) << close;
        EXPECT_TRUE(dialog->EndedCleanly()) << close;
        EXPECT_TRUE(WaitFor([&] { return Focused(m_session.WindowTree(), names::kHostCaption); }))
            << close << ": " << m_session.WindowTree();
        // The password dialog has the focus again for the next round.
        ASSERT_TRUE(m_session.Command(
            { "[title=\"" + std::string(names::kChangePasswordCaption) + "\"]", "focus" }));
    }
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

TEST_F(DialogWayland, WithoutDecorationsItHasAFrameOfOursThatMovesAndCloses)
{
    // The real compositor, less its decoration global: the window draws its own frame.
    ASSERT_TRUE(m_session.HideGlobals({ "zxdg_decoration_manager_v1" }));
    std::optional<Bar> bar;
    // The frame with its caption (white on the navy bar), and the dialog in it with the
    // focus in its speed (navy outside the bar).
    auto framed = [&] {
        const std::optional<Picture> shot = m_session.Screenshot();
        bar = shot ? CaptionBar(*shot) : std::nullopt;
        return bar && bar->bottom - bar->top == 18
            && Count(*shot, bar->left, bar->top, bar->right, bar->bottom, 0xFFFFFF) > 30
            && HighlightPixels(*shot)
            > Count(*shot, bar->left, bar->top, bar->right, bar->bottom, 0x000080) + 20;
    };
    for (const char* how : { "the close button", "the up arrow and Enter", "a digit and Enter" }) {
        std::ofstream(m_session.RegistryPath()) << x11_session::StoreText("3");
        const std::unique_ptr<Child> dialog = m_session.StartVortel({ "/c" });
        ASSERT_TRUE(WaitFor(framed)) << how << ": " << m_session.VortelErrors();
        // The close button at the bar's right end: a raised grey button with a black cross.
        const int closeLeft = bar->right - 18, closeTop = bar->top + 2;
        const std::optional<Picture> shot = m_session.Screenshot();
        ASSERT_TRUE(shot);
        EXPECT_GT(Count(*shot, closeLeft + 2, closeTop + 2, closeLeft + 14, closeTop + 12, 0), 20u);
        EXPECT_GT(Count(*shot, closeLeft, closeTop, closeLeft + 16, closeTop + 14, 0xC0C0C0), 60u);
        if (std::string(how) == "the close button") {
            ASSERT_TRUE(m_session.PointerTo(closeLeft + 8, closeTop + 7));
            ASSERT_TRUE(m_session.Click());
            ASSERT_TRUE(dialog->WaitEnded()) << how;
            // Out of the way: the pointer would show over the next one's close button.
            ASSERT_TRUE(m_session.PointerTo(0, 0));
            EXPECT_TRUE(dialog->EndedCleanly()) << how;
            EXPECT_EQ(StoredSpeed(m_session), "3") << how;
            continue;
        }
        if (std::string(how) == "the up arrow and Enter") {
            // A click in the window lands where it is in the window: on the up arrow, just
            // right of the number, which goes up by one.
            const std::optional<std::pair<int, int>> number = SpinNumber(*shot);
            ASSERT_TRUE(number);
            ASSERT_TRUE(m_session.PointerTo(number->first + 9, number->second + 3));
            ASSERT_TRUE(m_session.Click());
            ASSERT_TRUE(m_session.TypeKey("Return"));
            ASSERT_TRUE(dialog->WaitEnded()) << how;
            ASSERT_TRUE(m_session.PointerTo(0, 0));
            EXPECT_EQ(StoredSpeed(m_session), "4") << how;
            continue;
        }
        // Dragged by its bar, it goes where the pointer takes it. The compositor moves it once
        // it has the window's request: until then the pointer goes down a pixel at a time.
        const Bar before = *bar;
        int x = before.left + 40, y = before.top + 9;
        ASSERT_TRUE(m_session.PointerTo(x, y));
        ASSERT_TRUE(m_session.Press());
        std::optional<Bar> moving;
        ASSERT_TRUE(WaitFor([&] {
            const std::optional<Picture> now
                = m_session.PointerTo(x, ++y) ? m_session.Screenshot() : std::nullopt;
            moving = now ? CaptionBar(*now) : std::nullopt;
            return moving && moving->top > before.top;
        })) << "it does not move";
        const Bar from = *moving;
        ASSERT_TRUE(m_session.PointerTo(x - 40, y + 60));
        ASSERT_TRUE(m_session.Release());
        EXPECT_TRUE(WaitFor([&] {
            return framed() && bar->left == from.left - 40 && bar->top == from.top + 60;
        })) << from.left
            << "," << from.top << " -> "
            << (bar ? std::to_string(bar->left) + "," + std::to_string(bar->top) : "none");
        ASSERT_TRUE(m_session.TypeText("7"));
        ASSERT_TRUE(m_session.TypeKey("Return"));
        ASSERT_TRUE(dialog->WaitEnded()) << how;
        EXPECT_TRUE(dialog->EndedCleanly()) << how;
        EXPECT_EQ(StoredSpeed(m_session), "7") << how;
    }
    // The password dialog has the same frame, titled by its caption, and closes by it.
    const std::unique_ptr<Child> password = m_session.StartVortel({ "/a" });
    std::optional<Picture> shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = m_session.Screenshot();
        bar = shot ? CaptionBar(*shot) : std::nullopt;
        return bar && bar->bottom - bar->top == 18
            && Count(*shot, bar->left, bar->top, bar->right, bar->bottom, 0xFFFFFF) > 30;
    })) << m_session.VortelErrors();
    EXPECT_TRUE(
        WaitFor([&] { return Focused(m_session.WindowTree(), names::kChangePasswordCaption); }));
    ASSERT_TRUE(m_session.PointerTo(bar->right - 10, bar->top + 9));
    ASSERT_TRUE(m_session.Click());
    ASSERT_TRUE(password->WaitEnded());
    EXPECT_TRUE(password->EndedCleanly());
}

} // namespace

// The configuration dialog as a user meets it: real `vortel /c` processes on the test's X
// server (no window manager), driven with XTest and inspected through the server: where it
// opens, the host window it keeps disabled, a second start, the keyboard, the Test run, its
// window manager hints and its layout on the screen.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"

#include <X11/keysym.h>
// clang-format on

#include "platform/names.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace x11_session;

// At 96 DPI a pixel is 15 twips; the client area is 3795 x 3915 twips.
constexpr int Tpp = 15;
constexpr int ClientW = 3795 / Tpp; // 253
constexpr int ClientH = 3915 / Tpp; // 261

// A control's rectangle in client pixels from its twips.
struct Box {
    int x, y, w, h;
};
constexpr Box Px(int left, int top, int width, int height)
{
    return { left / Tpp, top / Tpp, (width + Tpp / 2) / Tpp, (height + Tpp / 2) / Tpp };
}
constexpr Box PreviewBox = Px(60, 60, 2400, 1800);
constexpr Box OkBox = Px(2760, 60, 975, 375);
constexpr Box CancelBox = Px(2760, 540, 975, 375);
constexpr Box TestBox = Px(2760, 1020, 975, 375);
constexpr Box NumberBox = Px(1140, 2040, 255, 300);
constexpr Box SpinBox = Px(1380, 2040, 255, 305);
constexpr Box CreditsBox = Px(90, 2520, 3645, 1335);

class DialogX11 : public ::testing::Test {
public: // for the tables' scripts too
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(WaitFor([&] {
            return m_server.FindByCaption(names::kConfigureCaption).empty()
                && m_server.FindByCaption(names::kSaverCaption).empty();
        }));
        m_server.MovePointer(m_server.Width() - 1, m_server.Height() - 1);
    }
    void TearDown() override
    {
        for (Window w : m_made)
            XDestroyWindow(m_server.D(), w);
        XSync(m_server.D(), False);
    }

    // The dialog's own window once it is viewable (0 when it does not come).
    Window WaitDialog() { return m_server.WaitViewable(names::kConfigureCaption); }

    Window Host(int x, int y, int w, int h)
    {
        m_made.push_back(m_server.MakeWindow(x, y, w, h, names::kHostCaption));
        return m_made.back();
    }
    // A window of another program away from everything, to see when input got through.
    Window Probe()
    {
        m_made.push_back(
            m_server.MakeWindow(m_server.Width() - 60, m_server.Height() - 60, 50, 50, "Probe"));
        return m_made.back();
    }
    // Clicks (x, y), then the probe; true when the click reached `w`. The probe's press
    // comes after the first one, so once it is there the first has been delivered too.
    bool ClickReaches(Window w, int x, int y, Window probe)
    {
        m_server.Presses(w);
        m_server.Presses(probe);
        m_server.Click(x, y);
        m_server.Click(m_server.Width() - 35, m_server.Height() - 35);
        int probed = 0;
        int reached = 0;
        WaitFor([&] {
            reached += m_server.Presses(w);
            probed += m_server.Presses(probe);
            return probed > 0;
        });
        EXPECT_GT(probed, 0) << "the probe window took no click";
        return reached > 0;
    }
    // Where a point of the dialog's client area is on the screen.
    int X(Window dialog, int x) { return m_server.RootGeometry(dialog).x + x; }
    int Y(Window dialog, int y) { return m_server.RootGeometry(dialog).y + y; }
    void ClickIn(Window dialog, const Box& box)
    {
        m_server.Click(X(dialog, box.x + box.w / 2), Y(dialog, box.y + box.h / 2));
    }
    // The pointer over the dialog, so that keys go to it (no window manager: the focus
    // follows the pointer unless the program set it).
    void PointAt(Window dialog) { m_server.MovePointer(X(dialog, 100), Y(dialog, 150)); }

    Server m_server;
    std::vector<Window> m_made;
};

TEST_F(DialogX11, WithNoHostItOpensAt60By60Twips)
{
    ConfigHome config(3);
    Vortel dialog(config.Path(), "/c");
    const Window w = WaitDialog();
    ASSERT_NE(w, 0u);
    const Geometry g = m_server.RootGeometry(w);
    EXPECT_EQ(g.x, 60 / Tpp);
    EXPECT_EQ(g.y, 60 / Tpp);
    EXPECT_EQ(g.width, ClientW);
    EXPECT_EQ(g.height, ClientH);
    EXPECT_FALSE(dialog.Ended());
}

TEST_F(DialogX11, OverTheHostItKeepsItDisabledUntilItCloses)
{
    const Window host = Host(100, 50, 400, 300);
    const Window probe = Probe();
    ASSERT_TRUE(ClickReaches(host, 300, 320, probe)) << "the host takes clicks before";
    ConfigHome config(3);
    Vortel dialog(config.Path(), "/c");
    const Window w = WaitDialog();
    ASSERT_NE(w, 0u);
    // Centred over the host's rectangle, one caption height (18 without a window manager)
    // and 35 pixels below its top: twips (100 + 500) x 15 and (50 + 18 + 35) x 15.
    const Geometry g = m_server.RootGeometry(w);
    const double outerW = (ClientW + 6) * Tpp;
    const double x = std::nearbyint(((100.0 + 500.0) * Tpp - outerW) / 2.0);
    EXPECT_EQ(g.x, int(std::lround(x / Tpp)));
    EXPECT_EQ(g.y, 50 + 18 + 35);
    // A click on the host, where the dialog does not cover it, does not reach it.
    EXPECT_FALSE(ClickReaches(host, 110, 330, probe));
    PointAt(w);
    m_server.PressKey(XK_Escape);
    ASSERT_TRUE(dialog.WaitEnded());
    EXPECT_TRUE(dialog.EndedCleanly());
    EXPECT_TRUE(ClickReaches(host, 110, 330, probe)) << "enabled again after the close";
}

TEST_F(DialogX11, AHostDestroyedUnderTheDialogIsNoFaultToSpeakOf)
{
    // Its program closes the host while the dialog sits over it and keeps it disabled;
    // the dialog then closes as ever, and nothing is said.
    const Window host = m_server.MakeWindow(100, 50, 400, 300, names::kHostCaption);
    ConfigHome config(3);
    Vortel dialog(config.Path(), "/c", { .keepStderr = true });
    const Window w = WaitDialog();
    ASSERT_NE(w, 0u);
    XDestroyWindow(m_server.D(), host);
    XSync(m_server.D(), False);
    // Still running; it ends at Esc.
    ASSERT_TRUE(m_server.WaitChanges(X(w, PreviewBox.x), Y(w, PreviewBox.y), PreviewBox.w, 40));
    EXPECT_FALSE(dialog.Ended());
    PointAt(w);
    m_server.PressKey(XK_Escape);
    ASSERT_TRUE(dialog.WaitEnded());
    EXPECT_TRUE(dialog.EndedCleanly());
    EXPECT_EQ(dialog.Stderr(), "");
}

TEST_F(DialogX11, AKilledDialogLeavesTheHostEnabled)
{
    const Window host = Host(100, 50, 400, 300);
    const Window probe = Probe();
    ConfigHome config(3);
    Vortel dialog(config.Path(), "/c");
    ASSERT_NE(WaitDialog(), 0u);
    EXPECT_FALSE(ClickReaches(host, 110, 330, probe));
    dialog.Kill();
    ASSERT_TRUE(WaitFor([&] { return m_server.FindByCaption(names::kConfigureCaption).empty(); }));
    EXPECT_TRUE(ClickReaches(host, 110, 330, probe));
}

TEST_F(DialogX11, ASecondStartRaisesTheFirst)
{
    ConfigHome config(3);
    Vortel first(config.Path(), "/c");
    const Window w = WaitDialog();
    ASSERT_NE(w, 0u);
    m_made.push_back(m_server.MakeWindow(0, 0, 400, 400, "Cover"));
    ASSERT_EQ(m_server.TopWindow(), m_made.back());
    Vortel second(config.Path(), "/c");
    ASSERT_TRUE(second.WaitEnded());
    EXPECT_TRUE(second.EndedCleanly());
    EXPECT_EQ(m_server.FindByCaption(names::kConfigureCaption).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return m_server.TopWindow() == w; }));
    EXPECT_FALSE(first.Ended());
}

// Keys and clicks on a dialog started at speed 3, and what it stores (Enter and OK: the
// number shown; Esc: nothing).
TEST_F(DialogX11, WhatTheKeysAndClicksStore)
{
    struct Case {
        const char* what;
        std::function<void(DialogX11&, Window)> input;
        const char* stored;
    };
    const Case cases[] = {
        { "a typed digit and Enter",
            [](DialogX11& t, Window w) {
                t.PointAt(w);
                // The spin control has the focus from the start: its number shows highlighted.
                const Box& n = NumberBox;
                ASSERT_TRUE(WaitFor([&] {
                    return t.m_server.Pixel(t.X(w, n.x + 3), t.Y(w, n.y + 3)) == 0x000080;
                }));
                t.m_server.PressKey(XK_7);
                t.m_server.PressKey(XK_Return);
            },
            "7" },
        { "Up, a digit and Esc",
            [](DialogX11& t, Window w) {
                t.PointAt(w);
                t.m_server.PressKey(XK_Up);
                t.m_server.PressKey(XK_6);
                t.m_server.PressKey(XK_Escape);
            },
            "3" },
        { "the arrows clicked (up, up, down) and OK",
            [](DialogX11& t, Window w) {
                // The up arrow is the top half of the spin control, the down arrow the rest.
                const Box& s = SpinBox;
                t.ClickIn(w, { s.x, s.y, s.w, s.h / 2 });
                t.ClickIn(w, { s.x, s.y, s.w, s.h / 2 });
                t.ClickIn(w, { s.x, s.y + s.h / 2, s.w, s.h / 2 });
                t.ClickIn(w, OkBox);
            },
            "4" },
    };
    for (const Case& c : cases) {
        ConfigHome config(3);
        Vortel dialog(config.Path(), "/c");
        const Window w = WaitDialog();
        ASSERT_NE(w, 0u) << c.what;
        c.input(*this, w);
        ASSERT_TRUE(dialog.WaitEnded()) << c.what;
        EXPECT_TRUE(dialog.EndedCleanly()) << c.what;
        EXPECT_EQ(config.StoredSpeed(), c.stored) << c.what;
        ASSERT_TRUE(m_server.WaitGone(names::kConfigureCaption)) << c.what;
    }
}

// The full-screen saver over the dialog, at the speed the dialog shows: its run does not read
// the store while the dialog is open. The test has put a text in the store that reading it
// would repair to "9"; once the saver's animation is under way, the text is still there.
void ExpectSaverOverTheDialog(Server& server, Window dialog, const ConfigHome& config)
{
    Window saver = 0;
    ASSERT_TRUE(WaitFor([&] { return (saver = server.Viewable(names::kSaverCaption)) != 0; }));
    EXPECT_EQ(server.TopWindow(), saver);
    EXPECT_TRUE(server.Viewable(dialog));
    // The animation runs: it changes the screen again and again.
    EXPECT_TRUE(server.WaitChanges(0, 0, server.Width(), server.Height()))
        << "the saver's animation did not run";
    EXPECT_EQ(config.StoredSpeed(), "bogus");
    // A click ends the saver; the dialog is left, still open, and becomes usable again.
    server.Click(server.Width() / 2, server.Height() / 2);
    ASSERT_TRUE(WaitFor([&] { return server.FindByCaption(names::kSaverCaption).empty(); }));
    EXPECT_TRUE(server.Viewable(dialog));
}

// Test, clicked or as Alt+T, runs the saver over the dialog at the unsaved speed; the
// preview carries on after it.
TEST_F(DialogX11, TestRunsTheSaverOverTheDialogAtTheUnsavedSpeed)
{
    struct Case {
        const char* what;
        std::function<void(DialogX11&, Window)> test;
    };
    const Case cases[] = {
        { "the Test button", [](DialogX11& t, Window w) { t.ClickIn(w, TestBox); } },
        { "Alt+T", [](DialogX11& t, Window) { t.m_server.Chord(XK_Alt_L, XK_t); } },
    };
    for (const Case& c : cases) {
        ConfigHome config(1);
        Vortel dialog(config.Path(), "/c");
        const Window w = WaitDialog();
        ASSERT_NE(w, 0u) << c.what;
        config.SetStoredText("bogus");
        PointAt(w);
        m_server.PressKey(XK_9);
        c.test(*this, w);
        ExpectSaverOverTheDialog(m_server, w, config);
        const Box& p = PreviewBox;
        const std::vector<std::uint32_t> a = m_server.Grab(X(w, p.x), Y(w, p.y), p.w, p.h);
        EXPECT_TRUE(WaitFor([&] { return m_server.Grab(X(w, p.x), Y(w, p.y), p.w, p.h) != a; }))
            << c.what;
        PointAt(w);
        m_server.PressKey(XK_Escape);
        ASSERT_TRUE(dialog.WaitEnded()) << c.what;
        EXPECT_EQ(config.StoredSpeed(), "bogus") << c.what;
        ASSERT_TRUE(m_server.WaitGone(names::kConfigureCaption)) << c.what;
    }
}

TEST_F(DialogX11, ItsHintsAreReadableThroughTheServer)
{
    const Window host = Host(100, 50, 400, 300);
    ConfigHome config(3);
    Vortel dialog(config.Path(), "/c");
    const Window w = WaitDialog();
    ASSERT_NE(w, 0u);
    // Fixed size.
    const XSizeHints size = m_server.NormalHints(w);
    EXPECT_TRUE((size.flags & PMinSize) && (size.flags & PMaxSize));
    EXPECT_EQ(size.min_width, ClientW);
    EXPECT_EQ(size.max_width, ClientW);
    EXPECT_EQ(size.min_height, ClientH);
    EXPECT_EQ(size.max_height, ClientH);
    // A dialog, for its host.
    const std::vector<long> type = m_server.Longs(w, "_NET_WM_WINDOW_TYPE");
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(Atom(type[0]), m_server.A("_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(m_server.TransientFor(w), host);
    // The close box comes as WM_DELETE_WINDOW.
    const std::vector<Atom> protocols = m_server.Protocols(w);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), m_server.A("WM_DELETE_WINDOW")),
        protocols.end());
    // Who it is: the process, the machine, the class, the icon; in the task bar.
    const std::vector<long> pid = m_server.Longs(w, "_NET_WM_PID");
    ASSERT_EQ(pid.size(), 1u);
    EXPECT_EQ(pid[0], dialog.Pid());
    EXPECT_FALSE(m_server.ClientMachine(w).empty());
    EXPECT_EQ(m_server.ClassName(w), names::kProgramTitle);
    EXPECT_EQ(m_server.Longs(w, "_NET_WM_ICON").size(), 2u + 32u * 32u);
    for (long state : m_server.Longs(w, "_NET_WM_STATE"))
        EXPECT_NE(Atom(state), m_server.A("_NET_WM_STATE_SKIP_TASKBAR"));
    // No minimise or maximise: the Motif functions leave them out.
    const std::vector<long> motif = m_server.Longs(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 1) << "functions given";
    EXPECT_FALSE(motif[1] & (8 | 16)) << "minimise or maximise allowed";
}

TEST_F(DialogX11, TheScreenShowsTheLayout)
{
    ConfigHome config(3);
    Vortel dialog(config.Path(), "/c");
    const Window w = WaitDialog();
    ASSERT_NE(w, 0u);
    // The preview is a child window exactly where the table puts it.
    bool found = false;
    for (Window child : m_server.Children(w)) {
        const Geometry g = m_server.RootGeometry(child);
        const Geometry d = m_server.RootGeometry(w);
        if (g.x - d.x == PreviewBox.x && g.y - d.y == PreviewBox.y && g.width == PreviewBox.w
            && g.height == PreviewBox.h)
            found = true;
    }
    EXPECT_TRUE(found) << "no preview window at the table's rectangle";
    const Geometry d = m_server.RootGeometry(w);
    ASSERT_TRUE(WaitFor([&] {
        return m_server.Pixel(d.x + OkBox.x + 5, d.y + OkBox.y + OkBox.h / 2) == 0xC0C0C0;
    })) << "button face";
    const std::vector<std::uint32_t> shot = m_server.Grab(d.x, d.y, ClientW, ClientH);
    ASSERT_EQ(shot.size(), size_t(ClientW) * ClientH);
    const auto at = [&](int x, int y) { return shot[size_t(y) * ClientW + size_t(x)]; };
    // Buttons: the default one (OK) has the black outer frame, the others a white top-left
    // edge and a black bottom-right one; the face inside is grey.
    for (const Box& b : { OkBox, CancelBox, TestBox }) {
        SCOPED_TRACE(b.y);
        EXPECT_EQ(at(b.x + b.w - 1, b.y + b.h - 1), 0x000000u);
        EXPECT_EQ(at(b.x + b.w / 2, b.y + 4), 0xC0C0C0u);
        EXPECT_NE(at(b.x - 1, b.y + b.h / 2), 0x000000u) << "nothing outside the rectangle";
    }
    EXPECT_EQ(at(OkBox.x, OkBox.y), 0x000000u);
    EXPECT_EQ(at(CancelBox.x, CancelBox.y), 0xFFFFFFu);
    // The sunken frames: grey shadow on the top-left outer edge, white on the bottom-right.
    for (const Box& b : { NumberBox, CreditsBox }) {
        SCOPED_TRACE(b.x);
        EXPECT_EQ(at(b.x + b.w / 2, b.y), 0x808080u);
        EXPECT_EQ(at(b.x + b.w / 2, b.y + b.h - 1), 0xFFFFFFu);
    }
    // The credits are on the button face; the number is highlighted (the focus is on the spin
    // control), the spin control's two arrows are grey buttons with black triangles.
    EXPECT_EQ(at(CreditsBox.x + CreditsBox.w - 5, CreditsBox.y + CreditsBox.h - 5), 0xC0C0C0u);
    EXPECT_EQ(at(NumberBox.x + 3, NumberBox.y + 3), 0x000080u);
    int dark = 0;
    for (int y = SpinBox.y; y < SpinBox.y + SpinBox.h; ++y)
        dark += at(SpinBox.x + SpinBox.w / 2, y) == 0 ? 1 : 0;
    EXPECT_GE(dark, 3);
    // The sunken border right around the preview.
    EXPECT_EQ(at(PreviewBox.x + 20, PreviewBox.y - 2), 0x808080u);
    EXPECT_EQ(at(PreviewBox.x + 20, PreviewBox.y + PreviewBox.h + 1), 0xFFFFFFu);
}

} // namespace

// The X11 backend against the real server of scripts/test. Each test opens the backend's
// own connection and, for "other programs", a connection of the shared session helpers.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "platform/names.h"
#include "platform/x11.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include "x11_session.h"
// clang-format on

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::Event;
using platform::EventType;
using platform::WindowDesc;
using platform::X11Backend;
using win32::HWND;
using win32::RECT;

using x11_session::Clock;
using x11_session::WaitFor;

// Another X client, as another program would be: the session's connection, with the plain
// windows and properties these tests make and read.
class Client : public x11_session::Server {
public:
    using Server::Pixel;
    // The closing XSync makes the server create the window before its id is handed on. Requests of
    // two connections have no order between them, so without it the backend could ask about an id
    // the server does not know yet. The window stays unmapped; a test that needs it visible maps
    // it.
    Window Make(Window parent, int x, int y, int w, int h, bool overrideRedirect = false)
    {
        XSetWindowAttributes a {};
        a.override_redirect = overrideRedirect;
        a.background_pixel = 0x203040;
        Window win = XCreateWindow(D(), parent, x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XSync(D(), False);
        return win;
    }
    // Answers "" both for a property that is absent and for one whose format is not 8, so callers
    // that must tell these apart pass `type`, which is 0 when the property does not exist. The
    // length 4096 counts 32-bit units, that is up to 16384 bytes.
    std::string Property(Window win, const char* name, Atom* type = nullptr)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(D(), win, A(name), 0, 4096, False, AnyPropertyType, &actual, &format,
            &count, &after, &data);
        std::string text
            = data && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
        // Xlib allocates a buffer even for a property of length zero, so the test is on the
        // pointer and not on `count`.
        if (data)
            XFree(data);
        if (type)
            *type = actual;
        return text;
    }
    // One pixel as another program sees it, without the unused top byte, which the server may fill
    // with anything. A failed read gives 0xDEAD, a colour none of the tests here expects, so it
    // shows up as a plain mismatch. The using-declaration above keeps the base's Pixel callable
    // beside this overload.
    std::uint32_t Pixel(Window win, int x, int y)
    {
        XImage* image = XGetImage(D(), win, x, y, 1, 1, AllPlanes, ZPixmap);
        std::uint32_t p = image ? std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0xDEAD;
        if (image)
            XDestroyImage(image);
        return p;
    }
};

// Two connections to one server: `backend` is what is tested, `other` plays the foreign program.
// Members are built in the order they are declared and destroyed in reverse, so the backend closes
// before the session's connection does.
class X11BackendTest : public ::testing::Test {
protected:
    // First: the session's connection sets an error handler, the backend then its own.
    Client other;
    std::unique_ptr<X11Backend> owned = X11Backend::Open();
    X11Backend& backend = *owned;

    // A fatal failure here keeps the test body from running, so the tests use `backend` and
    // `other` without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(owned) << "scripts/test starts Xvfb and exports DISPLAY";
        ASSERT_TRUE(other.D());
    }
    // Sends what Xlib has buffered for the backend and waits until the server has dealt with it.
    // Needed before `other` looks at the result of a backend call. The False leaves arrived events
    // in the queue for NextEvent.
    void Sync() { XSync(backend.Connection(), False); }

    // Override-redirect by default, so that a window manager has no say in place or size. Tests
    // about captions, the close button or frame extents pass false to get an ordinary top-level
    // window. A `parent` of 0 means the root.
    HWND Make(HWND parent, int x, int y, int w, int h, const char* caption = "",
        bool overrideRedirect = true)
    {
        return backend.CreateWindow(WindowDesc { .parent = parent,
            .x = x,
            .y = y,
            .width = w,
            .height = h,
            .caption = caption,
            .overrideRedirect = overrideRedirect });
    }
    // Every event that arrives within `ms`.
    std::vector<Event> Collect(int ms)
    {
        // Runs for the whole time even when events come early, since a test may have to prove that
        // nothing more arrives. The deadline is looked at between waits, so a call can overrun by
        // one wait of 20. Some tests call it just to empty the queue and ignore the result.
        std::vector<Event> events;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Event e;
        while (std::chrono::steady_clock::now() < end)
            if (backend.NextEvent(&e, 20))
                events.push_back(e);
        return events;
    }
    // Pumps until `done` or about 10 s.
    template <typename F> bool PumpUntil(F done)
    {
        // 500 rounds of up to 20 ms give the 10 s. Events read here are dropped, so a test that
        // wants to inspect them uses Collect. `done` is asked once more at the end, which lets the
        // last round's event count.
        Event e;
        for (int i = 0; i < 500 && !done(); ++i)
            backend.NextEvent(&e, 20);
        return done();
    }
};

// The two foreign windows carry their captions differently: `hidden` has only WM_NAME, which
// XStoreName writes, and `client` only _NET_WM_NAME. So both ways of reading a caption have to
// work.
TEST_F(X11BackendTest, FindsForeignWindowsUnmappedAndInsideFrames)
{
    Window hidden = other.Make(other.Root(), 0, 0, 50, 50);
    XStoreName(other.D(), hidden, names::kHostCaption);
    // A frame as a reparenting window manager makes one, with the client inside.
    Window frame = other.Make(other.Root(), 10, 10, 200, 150);
    Window client = other.Make(other.Root(), 0, 0, 180, 120);
    // The length is sizeof less one, because text properties are stored without the terminating
    // NUL; with it a comparison with the caption could fail.
    XChangeProperty(other.D(), client, XInternAtom(other.D(), "_NET_WM_NAME", False),
        XInternAtom(other.D(), "UTF8_STRING", False), 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(names::kPasswordPromptCaption),
        int(sizeof names::kPasswordPromptCaption - 1));
    // Another program's window named as our configuration dialog: not ours (no start of
    // ours holds its lock), so it is not found.
    Window decoy = other.Make(other.Root(), 0, 0, 1, 1);
    XStoreName(other.D(), decoy, names::kConfigureCaption);
    // From here on `client` is a grandchild of the root, so a search that looked at the root's
    // direct children alone would miss it. `hidden` is never mapped, so visibility cannot be a
    // condition either.
    XReparentWindow(other.D(), client, frame, 5, 20);
    XMapWindow(other.D(), client);
    XMapWindow(other.D(), frame);
    XSync(other.D(), False);

    EXPECT_EQ(backend.FindWindowByCaption(names::kHostCaption), HWND(hidden));
    EXPECT_EQ(backend.FindWindowByCaption(names::kPasswordPromptCaption), HWND(client));
    EXPECT_EQ(backend.FindWindowByCaption(names::kConfigureCaption), 0u) << "a decoy counts";
    EXPECT_EQ(backend.FindWindowByCaption("Cyclonia"), 0u);
    HWND own = Make(0, 0, 0, 10, 10, names::kSaverCaption, false);
    EXPECT_EQ(backend.FindWindowByCaption(names::kSaverCaption), own) << "ours too, unmapped";
    XDestroyWindow(other.D(), hidden);
    XDestroyWindow(other.D(), frame);
    XDestroyWindow(other.D(), decoy);
    XSync(other.D(), False);
    // The same caption was found a moment ago. Now that its window is gone the search has to ask
    // afresh and not repeat an earlier answer.
    EXPECT_EQ(backend.FindWindowByCaption(names::kHostCaption), 0u);
}

TEST_F(X11BackendTest, IsWindowAsksTheServerForForeignWindows)
{
    Window foreign = other.Make(other.Root(), 0, 0, 20, 20);
    EXPECT_TRUE(backend.IsWindow(HWND(foreign)));
    EXPECT_FALSE(backend.IsOwnWindow(HWND(foreign)));
    XDestroyWindow(other.D(), foreign);
    XSync(other.D(), False);
    EXPECT_FALSE(backend.IsWindow(HWND(foreign)));
    // X resource ids have their top three bits clear, so 0xDEADBEEF can never name a window. It
    // serves as the bad id in several tests below.
    EXPECT_FALSE(backend.IsWindow(0xDEADBEEF));
    EXPECT_FALSE(backend.IsWindow(0));
    EXPECT_TRUE(backend.IsWindow(backend.Root()));
}

// A foreign client destroys the host, and the server takes our child and grandchild with it. The
// backend has to learn this from its event stream, report both windows gone and still deliver one
// Destroyed event for each.
TEST_F(X11BackendTest, OurChildDiesWithAForeignParent)
{
    Window host = other.Make(other.Root(), 0, 0, 200, 100);
    HWND child = Make(HWND(host), 0, 0, 100, 50);
    HWND grandChild = Make(child, 1, 1, 10, 10);
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(backend.IsWindow(child));
    // Both of our windows must exist on the server before the host dies; still buffered, their
    // creation would fail instead and no destroy events would come.
    Sync();
    XDestroyWindow(other.D(), host);
    XSync(other.D(), False);
    // Known from the events that arrive, without a request of ours.
    const unsigned long before = NextRequest(backend.Connection());
    // NextRequest is the serial number Xlib will give to the next request, so an unchanged value
    // proves that nothing was sent while waiting. The result of WaitFor can be ignored because the
    // expectations below ask the same question again.
    WaitFor([&] { return !backend.IsWindow(child); }, std::chrono::seconds(10),
        std::chrono::milliseconds(1));
    EXPECT_FALSE(backend.IsWindow(child));
    EXPECT_FALSE(backend.IsWindow(grandChild));
    EXPECT_EQ(NextRequest(backend.Connection()), before) << "IsWindow made a round trip";
    // IsWindow has already noticed the end of these windows, yet their events must still come out
    // of NextEvent: noticing must not swallow them.
    std::vector<Event> destroyed;
    for (const Event& e : Collect(200))
        if (e.type == EventType::Destroyed)
            destroyed.push_back(e);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].hwnd, grandChild) << "children first";
    EXPECT_EQ(destroyed[1].hwnd, child);
}

TEST_F(X11BackendTest, LivenessUnderAHostCostsNoRoundTrip)
{
    // Our window put into another program's window, as a preview is.
    Window host = other.Make(other.Root(), 0, 0, 200, 100);
    HWND picture = Make(0, 0, 0, 100, 50);
    // SetParent returns the former parent, here the root, and 0 when it fails; hence the check
    // against 0.
    ASSERT_NE(backend.SetParent(picture, HWND(host)), 0u);
    Sync();
    // Taken after Sync, because XSync is a request itself and would move the serial number.
    const unsigned long before = NextRequest(backend.Connection());
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(backend.IsWindow(picture));
    EXPECT_EQ(NextRequest(backend.Connection()), before);
    // The host goes: its DestroyNotify (and ours) arrive without our asking.
    XDestroyWindow(other.D(), host);
    XSync(other.D(), False);
    WaitFor([&] { return !backend.IsWindow(picture); }, std::chrono::seconds(10),
        std::chrono::milliseconds(1));
    EXPECT_FALSE(backend.IsWindow(picture));
    EXPECT_EQ(NextRequest(backend.Connection()), before);
    int destroyed = 0;
    // Adds 1 for each Destroyed event of `picture`. The expected sum is exactly 1: the end of the
    // host and the end of the window itself must not be reported as two ends of our window.
    for (const Event& e : Collect(200))
        destroyed += e.type == EventType::Destroyed && e.hwnd == picture;
    EXPECT_EQ(destroyed, 1);
}

// A put that reaches the server after another client destroyed the host (and so our
// window) fails there; that is the window's end, not a fault of ours, for both kinds of put.
TEST_F(X11BackendTest, APutIntoAWindowItsHostTookAlongIsNoFault)
{
    for (const bool shared : { true, false }) {
        // A new backend for each pass, so that DisableSharedMemory touches only the pass that
        // wants the plain put, and the error count belongs to this connection's work alone.
        auto own = X11Backend::Open();
        ASSERT_TRUE(own);
        if (!shared)
            own->DisableSharedMemory();
        Window host = other.Make(other.Root(), 0, 0, 64, 48);
        const HWND picture = own->CreateWindow(platform::WindowDesc { .width = 32, .height = 24 });
        ASSERT_NE(own->SetParent(picture, HWND(host)), 0u);
        own->ShowWindow(picture, true);
        // Read before the host is destroyed, so an error counted for the late put, or for anything
        // after it, would make the comparison at the end fail.
        const unsigned before = own->ErrorCount();
        XDestroyWindow(other.D(), host);
        XSync(other.D(), False);
        // Not yet read by us: to us the window is still there, and the put goes out.
        std::vector<std::uint32_t> image(32 * 24, 0x808080);
        own->Present(
            picture, platform::PixelView { image.data(), 32, 32, 24 }, RECT { 0, 0, 32, 24 });
        // IsWindow reads the waiting events, and this is where the backend first learns that the
        // window has gone. Asking it before Present would spoil the case, as the backend would
        // then know beforehand.
        WaitFor([&] { return !own->IsWindow(picture); }, std::chrono::seconds(10),
            std::chrono::milliseconds(1));
        EXPECT_FALSE(own->IsWindow(picture));
        EXPECT_EQ(own->ErrorCount(), before) << (shared ? "shared-memory put" : "plain put");
    }
}

// No Sync and no pumping stand between DestroyWindow and the two questions, so the backend must
// answer for the window and its child at once. The events come later, one for each of the two
// windows.
TEST_F(X11BackendTest, OwnDestroyIsImmediateAndReported)
{
    HWND top = Make(0, 0, 0, 40, 40);
    HWND child = Make(top, 0, 0, 10, 10);
    backend.DestroyWindow(top);
    EXPECT_FALSE(backend.IsWindow(top));
    EXPECT_FALSE(backend.IsWindow(child));
    int destroyed = 0;
    for (const Event& e : Collect(200))
        destroyed += e.type == EventType::Destroyed && (e.hwnd == top || e.hwnd == child);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(X11BackendTest, CaptionsAndClassAreReadableByOtherClients)
{
    HWND hwnd = Make(0, 0, 0, 10, 10, names::kConfigureCaption, false);
    Sync();
    Atom type = 0;
    EXPECT_EQ(other.Property(Window(hwnd), "_NET_WM_NAME", &type), names::kConfigureCaption);
    // Atoms are numbers of the server and not of a connection, so one interned by `other` can be
    // compared with a type the backend wrote.
    EXPECT_EQ(type, XInternAtom(other.D(), "UTF8_STRING", False));
    EXPECT_EQ(other.Property(Window(hwnd), "WM_NAME", &type), names::kConfigureCaption);
    EXPECT_EQ(type, XA_STRING);
    XClassHint hint {};
    ASSERT_TRUE(XGetClassHint(other.D(), Window(hwnd), &hint));
    EXPECT_STREQ(hint.res_class, names::kProgramTitle);
    // XGetClassHint allocates both strings anew on each successful call, and the caller has to
    // free them one by one. `hint` is reused below, so they go before it is overwritten.
    XFree(hint.res_name);
    XFree(hint.res_class);

    HWND child = Make(hwnd, 0, 0, 5, 5);
    Sync();
    ASSERT_TRUE(XGetClassHint(other.D(), Window(child), &hint)) << "every window has it";
    XFree(hint.res_name);
    XFree(hint.res_class);

    // The umbrella does not exist in Latin-1, so the full caption can only be read back from
    // _NET_WM_NAME, and the search must compare UTF-8 with UTF-8.
    backend.SetCaption(hwnd, "T\xc3\xa9l\xc3\xa9 \xe2\x98\x82"); // "Télé ☂"
    Sync();
    EXPECT_EQ(other.Property(Window(hwnd), "_NET_WM_NAME"), "T\xc3\xa9l\xc3\xa9 \xe2\x98\x82");
    EXPECT_EQ(backend.FindWindowByCaption("T\xc3\xa9l\xc3\xa9 \xe2\x98\x82"), hwnd);
    backend.SetCaption(hwnd, "Caf\xc3\xa9");
    Sync();
    // Taking _NET_WM_NAME away forces the fallback to WM_NAME. There the caption is Latin-1: the
    // two bytes c3 a9 have become the single byte e9, and a search with the UTF-8 text must still
    // match it.
    XDeleteProperty(other.D(), Window(hwnd), XInternAtom(other.D(), "_NET_WM_NAME", False));
    XSync(other.D(), False);
    EXPECT_EQ(other.Property(Window(hwnd), "WM_NAME"), "Caf\xe9") << "Latin-1 in WM_NAME";
    EXPECT_EQ(backend.FindWindowByCaption("Caf\xc3\xa9"), hwnd) << "found through WM_NAME alone";
}

TEST_F(X11BackendTest, ReadScreenIsPixelExact)
{
    // Override-redirect keeps the window at exactly 100,100, which the index arithmetic below
    // relies on.
    Window drawn = other.Make(other.Root(), 100, 100, 64, 48, true);
    XMapRaised(other.D(), drawn);
    XSync(other.D(), False);
    // Fetched only for its layout: the XImage gets the server's own depth, byte order and padding,
    // and then its pixels are overwritten one by one.
    XImage* image = XGetImage(other.D(), drawn, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // Gives every pixel of the 64 by 48 picture its own colour, so a shift by a single row or
    // column is noticed. No channel overflows: 63 * 4 is 252, 47 * 5 is 235, and x ^ y stays below
    // 64.
    auto colour = [](int x, int y) {
        return std::uint32_t(x * 4) << 16 | std::uint32_t(y * 5) << 8 | std::uint32_t(x ^ y);
    };
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            XPutPixel(image, x, y, colour(x, y));
    GC gc = XCreateGC(other.D(), drawn, 0, nullptr);
    XPutImage(other.D(), drawn, gc, image, 0, 0, 0, 0, 64, 48);
    XSync(other.D(), False);

    std::vector<std::uint32_t> px(70 * 50, 0xDEAD);
    // The area starts 3 columns left of the window and 1 row above it, so the window's pixel x,y
    // lands at row y + 1, column x + 3. Pixel 0,0 for instance is px[73]. The margins show that
    // the offset and the stride of 70 are both honoured.
    ASSERT_TRUE(backend.ReadScreen(97, 99, 70, 50, px.data(), 70));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(px[size_t(y + 1) * 70 + x + 3], colour(x, y)) << x << "," << y;

    // Off the screen reads black; the part on it is still exact.
    int right = backend.ScreenWidth();
    // Only the window's first 10 columns remain on the screen. Of the 20 columns read, 0 to 9 must
    // show row 0 of the picture and 10 to 19 must be 0.
    XMoveWindow(other.D(), drawn, right - 10, 0);
    XSync(other.D(), False);
    std::vector<std::uint32_t> edge(20 * 2, 0xDEAD);
    ASSERT_TRUE(backend.ReadScreen(right - 10, 0, 20, 2, edge.data(), 20));
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(edge[size_t(x)], x < 10 ? colour(x, 0) : 0u) << x;
    // Filled with ones, so the zeros found afterwards were written by ReadScreen. An area wholly
    // off the screen still counts as a successful read.
    std::uint32_t outside[4] = { 1, 1, 1, 1 };
    ASSERT_TRUE(backend.ReadScreen(-10, -10, 2, 2, outside, 2));
    EXPECT_EQ(outside[0] | outside[3], 0u);
    XFreeGC(other.D(), gc);
    XDestroyImage(image);
}

// The parameter chooses the way a picture travels: true for shared memory, false for the plain
// put. The test below runs once for each, so both ways are held to the same result.
class X11PresentTest : public X11BackendTest, public ::testing::WithParamInterface<bool> { };

TEST_P(X11PresentTest, PresentShowsExactlyTheDamage)
{
    bool shm = GetParam();
    if (shm)
        ASSERT_TRUE(backend.UsesSharedMemory()) << "Xvfb offers MIT-SHM";
    else
        backend.DisableSharedMemory();
    const int w = 120, h = 90;
    HWND hwnd = Make(0, 200, 150, w, h);
    backend.ShowWindow(hwnd, true);
    // The colour tells the position: red is twice x, green twice y, and blue stays at 0x80. The
    // largest values, 238 and 178, fit their channels.
    std::vector<std::uint32_t> image(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[size_t(y) * w + x]
                = std::uint32_t(x * 2) << 16 | std::uint32_t(y * 2) << 8 | 0x80;
    platform::PixelView view { image.data(), w, w, h };
    backend.Present(hwnd, view, RECT { 0, 0, w, h });
    // Present may leave work to be done later, and that work moves on only while NextEvent is
    // called. So the test pumps until nothing is pending and then syncs, before another client
    // looks at the window.
    ASSERT_TRUE(PumpUntil([&] { return !backend.PresentStatsOf(hwnd).pending; }));
    Sync();
    XImage* shown = XGetImage(other.D(), Window(hwnd), 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(std::uint32_t(XGetPixel(shown, x, y)) & 0xFFFFFF, image[size_t(y) * w + x])
                << x << "," << y;
    XDestroyImage(shown);

    // Two presents in a row: the second waits for the first (within one display refresh
    // of the last put, or while it is in flight); both end up shown, and nothing outside
    // the damage changes.
    std::fill(image.begin(), image.end(), 0xFFFFFF);
    // The right and bottom edges of the damage are exclusive: 10,10 to 30,20 covers columns 10 to
    // 29 and rows 10 to 19. The whole source image is white by now, so any pixel copied beyond the
    // damage shows as white.
    backend.Present(hwnd, view, RECT { 10, 10, 30, 20 });
    if (shm) {
        EXPECT_TRUE(backend.PresentStatsOf(hwnd).pending) << "so the next present has to wait";
    }
    backend.Present(hwnd, view, RECT { 100, 70, 110, 80 });
    ASSERT_TRUE(PumpUntil([&] { return !backend.PresentStatsOf(hwnd).pending; }));
    Sync();
    EXPECT_EQ(other.Pixel(Window(hwnd), 10, 10), 0xFFFFFFu);
    EXPECT_EQ(other.Pixel(Window(hwnd), 29, 19), 0xFFFFFFu);
    EXPECT_EQ(other.Pixel(Window(hwnd), 105, 75), 0xFFFFFFu);
    // Column 30 is the first one right of the first rectangle and must keep its old colour: 30 * 2
    // is 60 and 19 * 2 is 38.
    EXPECT_EQ(other.Pixel(Window(hwnd), 30, 19), std::uint32_t(60 << 16 | 38 << 8 | 0x80));
    // The point 50,50 lies in neither rectangle but inside the box around both. It turns white if
    // the waiting damage is merged into one large rectangle.
    EXPECT_EQ(other.Pixel(Window(hwnd), 50, 50), std::uint32_t(100 << 16 | 100 << 8 | 0x80))
        << "between the two damaged parts";
}

// The second argument names the two runs, so a failure reads SharedMemory or PutImage instead of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Paths, X11PresentTest, ::testing::Values(true, false),
    [](const auto& info) { return info.param ? "SharedMemory" : "PutImage"; });

TEST_F(X11BackendTest, ParentsAndPlacement)
{
    Window host = other.Make(other.Root(), 50, 60, 300, 200, true);
    XMapWindow(other.D(), host);
    XSync(other.D(), False);
    HWND child = Make(0, 7, 8, 40, 30);
    EXPECT_EQ(backend.Parent(child), backend.Root());
    EXPECT_EQ(backend.SetParent(child, HWND(host)), backend.Root());
    EXPECT_EQ(backend.Parent(child), HWND(host));
    // The position is relative to the new parent. With the host at 50,60 and no border, 11,12
    // becomes 61,72 on the root, and the size 41 by 31 puts the exclusive edges at 102 and 103.
    backend.MoveWindow(child, 11, 12, 41, 31);
    backend.ShowWindow(child, true);
    Sync();
    RECT r {};
    ASSERT_TRUE(backend.GetRootRect(child, &r));
    EXPECT_EQ(r.left, 61);
    EXPECT_EQ(r.top, 72);
    EXPECT_EQ(r.right, 102);
    EXPECT_EQ(r.bottom, 103);
    int w = 0, h = 0;
    ASSERT_TRUE(backend.GetClientSize(HWND(host), &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // Asks the server through the other connection, so that the backend's own record of the parent
    // is not the only witness.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(other.D(), Window(child), &root, &parent, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(parent, host) << "the server agrees";
    EXPECT_EQ(backend.SetParent(child, HWND(child)), 0u) << "under itself";
    EXPECT_EQ(backend.SetParent(child, 0xDEADBEEF), 0u);
    // The former parent returned here is still the host, which shows that the two refused calls
    // above changed nothing. A parent of 0 puts the window back under the root.
    EXPECT_EQ(backend.SetParent(child, 0), HWND(host));
    EXPECT_EQ(backend.Parent(child), backend.Root());
    EXPECT_EQ(backend.Parent(HWND(host)), backend.Root());
    XDestroyWindow(other.D(), host);
    XSync(other.D(), False);
}

// Xlib's default error handler ends the process, so each call with a bad id must either avoid the
// error or have it handled, and report failure in its own way: false, 0, or nothing for the void
// calls.
TEST_F(X11BackendTest, NoXErrorEndsTheProcess)
{
    const HWND bad = 0xDEADBEEF;
    EXPECT_FALSE(backend.IsWindow(bad));
    EXPECT_EQ(backend.SetParent(bad, 0), 0u);
    EXPECT_FALSE(backend.RaiseWindow(bad));
    EXPECT_FALSE(backend.ActivateWindow(bad));
    RECT r {};
    EXPECT_FALSE(backend.GetRootRect(bad, &r));
    EXPECT_FALSE(backend.EnableWindow(bad, false));
    EXPECT_FALSE(backend.IsVisible(bad));
    EXPECT_EQ(backend.Parent(bad), 0u);
    backend.DestroyWindow(bad);
    backend.GrabInput(bad, true);
    backend.GrabInput(bad, false);
    EXPECT_EQ(backend.CreateWindow(WindowDesc { .parent = bad }), 0u);
    EXPECT_EQ(backend.FindWindowByCaption("no such caption anywhere"), 0u);
    // Errors arrive later than the requests that caused them. Waiting for the server here brings
    // in those still on their way, before the connection is declared fine.
    Sync();
    EXPECT_TRUE(backend.IsWindow(backend.Root())) << "the connection is still fine";
    EXPECT_NE(Make(0, 0, 0, 5, 5), 0u);
}

TEST_F(X11BackendTest, DisabledForeignWindowSwallowsThePointer)
{
    Window host = other.Make(other.Root(), 300, 300, 100, 100, true);
    XSelectInput(other.D(), host, ButtonPressMask);
    XMapRaised(other.D(), host);
    XSync(other.D(), False);
    // Clicks in the middle of the host, which covers 300 to 400 both ways, and tells whether the
    // host's owner got the press. The loop empties the queue, so one click cannot be mistaken for
    // the next.
    auto clicked = [&] {
        XTestFakeMotionEvent(other.D(), -1, 350, 350, 0);
        XTestFakeButtonEvent(other.D(), 1, True, 0);
        XTestFakeButtonEvent(other.D(), 1, False, 0);
        XSync(other.D(), False); // events of the fake input are queued before this reply
        XEvent e;
        bool got = false;
        while (XCheckWindowEvent(other.D(), host, ButtonPressMask, &e))
            got = true;
        return got;
    };
    ASSERT_TRUE(clicked());
    // EnableWindow returns whether the window was disabled before the call: false here, true when
    // it is enabled again below.
    EXPECT_FALSE(backend.EnableWindow(HWND(host), false));
    EXPECT_FALSE(backend.IsWindowEnabled(HWND(host)));
    // The click goes out on the other connection, so the disabling must have reached the server
    // first.
    Sync();
    EXPECT_FALSE(clicked());
    EXPECT_TRUE(backend.EnableWindow(HWND(host), true)) << "was disabled";
    Sync();
    EXPECT_TRUE(clicked());
    XDestroyWindow(other.D(), host);
    XSync(other.D(), False);
}

TEST_F(X11BackendTest, InputBecomesEvents)
{
    HWND hwnd = Make(0, 500, 400, 100, 100);
    backend.ShowWindow(hwnd, true);
    // Key events go to the window with the focus, so without this the faked key would never reach
    // `hwnd`.
    ASSERT_TRUE(backend.ActivateWindow(hwnd));
    Sync();
    // The window stands at 500,400, so these motions are at 10,10 to 13,13 inside it. The press
    // that follows therefore has to report x as 13.
    for (int i = 0; i < 4; ++i)
        XTestFakeMotionEvent(other.D(), -1, 510 + i, 410 + i, 0);
    XTestFakeButtonEvent(other.D(), 3, True, 0);
    XTestFakeButtonEvent(other.D(), 3, False, 0);
    KeyCode a = XKeysymToKeycode(other.D(), XK_a);
    XTestFakeKeyEvent(other.D(), a, True, 0);
    XTestFakeKeyEvent(other.D(), a, False, 0);
    XSync(other.D(), False);
    std::vector<Event> events = Collect(300);
    int moves = 0, downs = 0, activations = 0, exposes = 0;
    std::string typed;
    unsigned keyDown = 0;
    for (const Event& e : events) {
        if (e.hwnd != hwnd)
            continue;
        moves += e.type == EventType::MouseMove;
        activations += e.type == EventType::Activate;
        exposes += e.type == platform::kExposeEvent;
        if (e.type == EventType::MouseDown) {
            ++downs;
            EXPECT_EQ(e.button, 3);
            EXPECT_EQ(e.x, 13);
        }
        // KeyDown carries the key's virtual code, 'A' whatever the case, while KeyChar carries the
        // character typed, here a small 'a'.
        if (e.type == EventType::KeyDown)
            keyDown = e.key;
        if (e.type == EventType::KeyChar)
            typed += e.ch;
    }
    EXPECT_EQ(moves, 4) << "every motion counts";
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(keyDown, unsigned('A'));
    EXPECT_EQ(typed, "a");
    // At least one, not exactly one: how often the server exposes a window or moves the focus is
    // not for the test to fix.
    EXPECT_GE(activations, 1);
    EXPECT_GE(exposes, 1);

    // The window manager's close button (on a window it manages: not override-redirect),
    // and a resize.
    HWND managed = Make(0, 100, 100, 50, 50, "", false);
    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = Window(managed);
    close.xclient.message_type = XInternAtom(other.D(), "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(other.D(), "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window, so the backend gets it without having selected anything.
    XSendEvent(other.D(), Window(managed), False, NoEventMask, &close);
    XSync(other.D(), False);
    // The position stays the same and only the size changes, so the event wanted is a Resized with
    // 60 by 70.
    backend.MoveWindow(hwnd, 500, 400, 60, 70);
    bool closeRequested = false, resized = false;
    for (const Event& e : Collect(300)) {
        closeRequested |= e.type == EventType::CloseRequest && e.hwnd == managed;
        resized |= e.type == EventType::Resized && e.width == 60 && e.height == 70;
    }
    EXPECT_TRUE(closeRequested);
    EXPECT_TRUE(resized);
    int w = 0, h = 0;
    backend.GetClientSize(hwnd, &w, &h);
    EXPECT_EQ(w, 60);
}

TEST_F(X11BackendTest, EveryKeyIsAKeyDownWithItsVirtualKey)
{
    HWND hwnd = Make(0, 500, 400, 100, 100);
    backend.ShowWindow(hwnd, true);
    ASSERT_TRUE(backend.ActivateWindow(hwnd));
    Sync();
    // Empties the queue of what showing and activating caused, so the first case sees only its own
    // keys.
    Collect(100);
    // The key's own code, whatever shift makes of it; keypad digits follow Num Lock.
    struct Case {
        KeySym sym;
        bool shifted;
        bool numLock;
        unsigned vk;
    };
    // Two pairs show the rule best. XK_a gives 'A' with and without shift, while XK_KP_Home gives
    // VK_HOME or, with Num Lock on, VK_NUMPAD0 + 7. The last row is a key without a virtual code
    // of its own: it must still arrive, as VK_UNMAPPED.
    const Case cases[] = {
        { XK_a, false, false, 'A' },
        { XK_a, true, false, 'A' },
        { XK_5, true, false, '5' },
        { XK_F11, false, false, win32::VK_F1 + 10 },
        { XK_period, false, false, win32::VK_OEM_PERIOD },
        { XK_comma, true, false, win32::VK_OEM_COMMA },
        { XK_minus, false, false, win32::VK_OEM_MINUS },
        { XK_equal, false, false, win32::VK_OEM_PLUS },
        { XK_semicolon, false, false, win32::VK_OEM_1 },
        { XK_slash, false, false, win32::VK_OEM_2 },
        { XK_grave, false, false, win32::VK_OEM_3 },
        { XK_bracketleft, false, false, win32::VK_OEM_4 },
        { XK_backslash, false, false, win32::VK_OEM_5 },
        { XK_bracketright, false, false, win32::VK_OEM_6 },
        { XK_apostrophe, false, false, win32::VK_OEM_7 },
        { XK_Super_L, false, false, win32::VK_LWIN },
        { XK_Menu, false, false, win32::VK_APPS },
        { XK_Print, false, false, win32::VK_SNAPSHOT },
        { XK_Scroll_Lock, false, false, win32::VK_SCROLL },
        { XK_KP_Home, false, false, win32::VK_HOME },
        { XK_KP_Home, false, true, win32::VK_NUMPAD0 + 7 },
        { XK_KP_Delete, false, true, win32::VK_DECIMAL },
        { XF86XK_Tools, false, false, win32::VK_UNMAPPED },
    };
    const KeyCode shift = XKeysymToKeycode(other.D(), XK_Shift_L);
    const KeyCode numLock = XKeysymToKeycode(other.D(), XK_Num_Lock);
    // Only queues the press and the release; the caller syncs. For Num Lock one tap toggles the
    // state, so taps of it must come in pairs to leave it as it was.
    auto tap = [&](KeyCode code) {
        XTestFakeKeyEvent(other.D(), code, True, 0);
        XTestFakeKeyEvent(other.D(), code, False, 0);
    };
    // The cases start with Num Lock off; the server gets back the state it had.
    auto numLockOn = [&] {
        XkbStateRec state {};
        // Asks the server for the locked modifiers and picks out the one Num Lock is bound to,
        // which differs between keyboards.
        XkbGetState(other.D(), XkbUseCoreKbd, &state);
        return (state.locked_mods & XkbKeysymToModifiers(other.D(), XK_Num_Lock)) != 0;
    };
    const bool numLockWasOn = numLockOn();
    if (numLockWasOn)
        tap(numLock);
    XSync(other.D(), False);
    ASSERT_FALSE(numLockOn());
    Collect(100);
    for (const Case& c : cases) {
        const KeyCode code = XKeysymToKeycode(other.D(), c.sym);
        // A keycode of 0 means that no key carries the symbol. The test stops here instead of
        // pressing a key that does not exist.
        ASSERT_NE(code, 0) << XKeysymToString(c.sym) << " is not on the server's keyboard";
        // Num Lock goes on before shift goes down and off after shift is up again, so every case
        // hands the next one the state it started with.
        if (c.numLock)
            tap(numLock);
        if (c.shifted)
            XTestFakeKeyEvent(other.D(), shift, True, 0);
        tap(code);
        if (c.shifted)
            XTestFakeKeyEvent(other.D(), shift, False, 0);
        if (c.numLock)
            tap(numLock);
        XSync(other.D(), False);
        std::vector<unsigned> downs, ups;
        for (const Event& e : Collect(150)) {
            if (e.hwnd == hwnd && e.type == EventType::KeyDown)
                downs.push_back(e.key);
            if (e.hwnd == hwnd && e.type == EventType::KeyUp)
                ups.push_back(e.key);
        }
        // The key itself comes between the modifiers' own downs and ups.
        std::erase(downs, win32::VK_SHIFT);
        std::erase(downs, win32::VK_NUMLOCK);
        std::erase(ups, win32::VK_SHIFT);
        std::erase(ups, win32::VK_NUMLOCK);
        // Comparing whole lists catches a missing key, a doubled one and a wrong code alike.
        EXPECT_EQ(downs, std::vector<unsigned>({ c.vk })) << XKeysymToString(c.sym);
        EXPECT_EQ(ups, std::vector<unsigned>({ c.vk })) << XKeysymToString(c.sym);
    }
    if (numLockWasOn)
        tap(numLock);
    XSync(other.D(), False);
}

TEST_F(X11BackendTest, GrabsIconCaptionHeightAndDpi)
{
    HWND hwnd = Make(0, 0, 0, 50, 50);
    backend.ShowWindow(hwnd, true);
    Sync();
    // A grab cannot be asked about directly, so the other client tries one of its own:
    // AlreadyGrabbed means that the backend holds the pointer. The window has to be visible by
    // now, since the server refuses a pointer grab on one that is not.
    backend.GrabInput(hwnd, true);
    EXPECT_EQ(XGrabPointer(other.D(), other.Root(), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                  CurrentTime),
        AlreadyGrabbed);
    backend.GrabInput(hwnd, false);
    Sync();
    EXPECT_EQ(XGrabPointer(other.D(), other.Root(), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                  CurrentTime),
        GrabSuccess);
    // The attempt just above succeeded, so `other` now holds the pointer itself and must let go
    // before other tests need it.
    XUngrabPointer(other.D(), CurrentTime);
    XSync(other.D(), False);

    const std::uint32_t icon[4] = { 0xFF102030, 0x80405060, 0, 0xFFFFFFFF };
    backend.SetIcon(hwnd, icon, 2, 2);
    Sync();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(other.D(), Window(hwnd), XInternAtom(other.D(), "_NET_WM_ICON", False), 0,
        16, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    // The property holds width, height and then the pixels: 2 + 4 values. So values[3] is the
    // second pixel.
    ASSERT_EQ(count, 6u);
    // Xlib hands out 32-bit property data as an array of long, even where long has 64 bits. Hence
    // the cast to long here and the cut back to 32 bits for the comparison.
    const long* values = reinterpret_cast<const long*>(data);
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(std::uint32_t(values[3]), 0x80405060u);
    XFree(data);

    EXPECT_EQ(backend.CaptionHeight(), 18) << "no window manager tells otherwise";
    HWND framed = Make(0, 0, 0, 50, 50, "", false);
    // The order is left, right, top, bottom. The expected caption height of 23 is the top's 25
    // less a frame edge of 2.
    long extents[4] = { 2, 2, 25, 2 }; // as a window manager sets it
    XChangeProperty(other.D(), Window(framed), XInternAtom(other.D(), "_NET_FRAME_EXTENTS", False),
        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
    XSync(other.D(), False);
    EXPECT_EQ(backend.CaptionHeight(), 23);

    EXPECT_EQ(backend.Dpi(), 96.0);
    const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t120\n";
    XChangeProperty(other.D(), other.Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(resources), int(sizeof resources - 1));
    XSync(other.D(), False);
    auto fresh = X11Backend::Open(); // the resources are read when a connection opens
    // Removed before the expectation, so that connections opened by later tests do not find this
    // 120.
    XDeleteProperty(other.D(), other.Root(), XA_RESOURCE_MANAGER);
    XSync(other.D(), False);
    EXPECT_EQ(fresh->Dpi(), 120.0);
}

TEST_F(X11BackendTest, ServerScreenSaverStaysOffWhileSuspended)
{
    // The saver's settings belong to the whole server, so they are kept here and put back at the
    // end.
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(other.D(), &timeout, &interval, &blanking, &exposures);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    // Asks the server anew at each call, which lets WaitFor poll it. `info` is one buffer used
    // again and again.
    auto state = [&] {
        XScreenSaverQueryInfo(other.D(), other.Root(), info);
        return info->state;
    };
    backend.SuspendScreenSaver(true);
    Sync();
    // Set by another client after the suspension began, so that the saver is due after one idle
    // second and only the backend holds it off. The reset starts the idle time from zero.
    XSetScreenSaver(other.D(), 1, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(other.D(), ScreenSaverReset);
    XSync(other.D(), False);
    // 2.5 s: more than twice the one-second timeout.
    const bool cameOn = WaitFor([&] { return state() == ScreenSaverOn; },
        std::chrono::milliseconds(2500), std::chrono::milliseconds(100));
    EXPECT_FALSE(cameOn);
    backend.SuspendScreenSaver(false);
    Sync();
    const bool on = WaitFor([&] { return state() == ScreenSaverOn; }, std::chrono::seconds(10),
        std::chrono::milliseconds(100));
    EXPECT_TRUE(on) << "the server's saver works again once resumed";
    XForceScreenSaver(other.D(), ScreenSaverReset);
    XSetScreenSaver(other.D(), timeout, interval, blanking, exposures);
    XSync(other.D(), False);
    XFree(info);
}

TEST_F(X11BackendTest, PowerSavingCopesWithAServerWithoutDpms)
{
    // Xvfb has no DPMS extension: while the server's saver is held off the backend looks
    // for it every second, quietly, and pumps on.
    std::fflush(stderr);
    // The descriptor itself is redirected, not a C++ stream, so output from C code and libraries
    // is caught as well. `saved` keeps the real stderr open for the way back.
    const int saved = dup(2);
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's.
    char path[] = "/tmp/vortel-stderr-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    backend.HonourPowerSaving(true);
    backend.SuspendScreenSaver(true);
    // 2.5 s leaves room for at least two of the looks that come every second.
    Collect(2500);
    backend.SuspendScreenSaver(false);
    backend.HonourPowerSaving(false);
    // Flushed before descriptor 2 is put back, or buffered text would land on the real stderr and
    // escape the check.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char said[512] = {};
    // Reads from offset 0 without moving the file position, which the writes through descriptor 2
    // have left at the end.
    const ssize_t n = pread(capture, said, sizeof said - 1, 0);
    close(capture);
    unlink(path);
    EXPECT_LE(n, 0) << said;
    HWND window = Make(0, 0, 0, 10, 10);
    EXPECT_TRUE(backend.IsWindow(window)) << "the connection still works";
}

TEST_F(X11BackendTest, CursorHidingAndShowingKeepTheConnection)
{
    // Hidden twice but shown once: repeated calls must not add up to a request the server rejects.
    // The Syncs make the server answer, so trouble would show before the last check.
    backend.SetCursorHidden(true);
    backend.SetCursorHidden(true);
    Sync();
    backend.SetCursorHidden(false);
    Sync();
    EXPECT_TRUE(backend.IsWindow(backend.Root()));
}

TEST(X11Connection, NoDisplayIsOneLineAndFalse)
{
    const char* saved = std::getenv("DISPLAY");
    std::string display = saved ? saved : "";
    // Assumes that no server listens at this number. The real value is put back right after the
    // call, before any expectation, so later tests find their display.
    setenv("DISPLAY", ":4093", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::UseX11Backend());
    std::string err = testing::internal::GetCapturedStderr();
    setenv("DISPLAY", display.c_str(), 1);
    // Exactly one newline means exactly one line of message, and the next check wants it to name
    // the display that failed.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(":4093"), std::string::npos) << err;
}

TEST(X11Connection, ALostConnectionEndsTheProcessWithStatusOne)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Losing the connection ends the process, so it happens in a child whose stderr goes through
    // the pipe. This is a plain TEST without the fixture, so the child inherits no X connection
    // from this test.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], 2);
        auto backend = X11Backend::Open();
        // Status 3 keeps a failed start apart from the status 1 expected for a lost connection.
        // _exit leaves without running the test framework's own clean-up a second time.
        if (!backend)
            _exit(3);
        HWND hwnd = backend->CreateWindow(WindowDesc {});
        // The window must exist on the server, because the other client names its victim by a
        // window that belongs to it.
        XSync(backend->Connection(), False);
        // Another client closes our connection, as xkill would.
        const x11_session::Server killer;
        XKillClient(killer.D(), Window(hwnd));
        XSync(killer.D(), False);
        for (;;)
            backend->IsWindow(0xDEADBEEF); // a round trip that finds the connection gone
    }
    // The parent closes its own writing end; while that stayed open, read would never report the
    // end of the data.
    close(pipeFds[1]);
    std::string err;
    char buffer[256];
    // Reads until the child has gone, and only then waits for its status, so the child can never
    // hang on a full pipe.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // True only for a child that ended by exiting, so death by a signal fails here, before its
    // status is compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

} // namespace

// Draws the line between two kinds of server error: a query about a window that does not exist has
// simply been answered, while a failed request on a window we believe in raises the count.
TEST(X11BackendErrors, ErrorsOfOurRequestsAreCountedAndQueriesAnswersAreNot)
{
    Client other; // first: the backend's error handler comes after the session's
    ASSERT_TRUE(other.D());
    std::unique_ptr<X11Backend> owned = X11Backend::Open();
    ASSERT_TRUE(owned);
    X11Backend& backend = *owned;
    const HWND w = backend.CreateWindow(
        WindowDesc { .width = 20, .height = 20, .caption = "soon gone", .overrideRedirect = true });
    ASSERT_NE(w, 0u);
    const unsigned before = backend.ErrorCount();
    // Asking about a window that is not there is answered, not a fault.
    EXPECT_FALSE(backend.IsWindow(0x00FFFFF0));
    // The id just asked about has a valid form but names no window, so the count must stand still
    // although the server may have replied with an error.
    EXPECT_EQ(backend.ErrorCount(), before);
    // A request of ours on our window that another client destroyed meanwhile is one.
    XDestroyWindow(other.D(), Window(w));
    // The backend has not read its events yet and still takes the window for its own, so the next
    // request does go out.
    XSync(other.D(), False);
    backend.SetCaption(w, "too late");
    // More than before, not one more: a caption is written to two properties, so a single call can
    // bring more than one error. No Sync stands in between, so the count has to be up to date when
    // it is asked for.
    EXPECT_GT(backend.ErrorCount(), before);
}

// What the window manager is told about our top-level windows, read back through the server
// as xprop would: owner, window type, size hints, Motif hints, protocols, the process and
// its machine, the class. And the window manager's close (WM_DELETE_WINDOW) reaching a form
// as a close from the control menu.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

// The toolkit before Xlib too: Xlib's None and ShiftMask clash with its names.
#include "platform/names.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"

#include "platform/x11.h"

#include "x11_session.h"
// clang-format on

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::WindowDesc;
using platform::X11Backend;
using win32::HWND;
using x11_session::WaitFor;

std::string HostName()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// _MOTIF_WM_HINTS bits.
constexpr long kFunctions = 1, kDecorations = 2;
constexpr long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
               kFuncClose = 32;
constexpr long kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16,
               kDecorMinimize = 32, kDecorMaximize = 64;

class WindowHintsTest : public ::testing::Test {
protected:
    // The properties of a window as another client reads them.
    x11_session::Server other;

    void SetUp() override
    {
        ASSERT_TRUE(other.D()) << "scripts/test starts Xvfb and exports DISPLAY";
    }

    // What every top-level window of ours carries, whatever it was made as.
    void ExpectCommonProperties(Window w)
    {
        const std::vector<Atom> protocols = other.Protocols(w);
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), other.A("WM_DELETE_WINDOW")),
            protocols.end());
        EXPECT_EQ(other.Longs(w, "_NET_WM_PID"), std::vector<long>({ long(getpid()) }));
        EXPECT_EQ(other.ClientMachine(w), HostName());
        EXPECT_EQ(other.ClassName(w), names::kProgramTitle);
    }
};

TEST_F(WindowHintsTest, TheWindowManagerIsToldWhatEachWindowIs)
{
    std::unique_ptr<X11Backend> backend = X11Backend::Open();
    ASSERT_TRUE(backend);
    const Window owner
        = XCreateSimpleWindow(other.D(), DefaultRootWindow(other.D()), 0, 0, 50, 50, 0, 0, 0);
    XSync(other.D(), False);

    const struct {
        const char* what;
        WindowDesc desc;
        Window owner;
        const char* type;
        bool fixed;
        std::vector<long> motif; // flags, functions, decorations (empty: not set)
    } cases[] = {
        { "a normal window", WindowDesc { .width = 120, .height = 90 }, 0,
            "_NET_WM_WINDOW_TYPE_NORMAL", false, {} },
        { "the dialog: owned, fixed, no minimise or maximise",
            WindowDesc { .width = 253,
                .height = 261,
                .owner = HWND(owner),
                .dialog = true,
                .fixedSize = true,
                .minimizeBox = false,
                .maximizeBox = false },
            owner, "_NET_WM_WINDOW_TYPE_DIALOG", true,
            { kFunctions | kDecorations, kFuncMove | kFuncClose,
                kDecorBorder | kDecorTitle | kDecorMenu } },
        { "fixed size, both buttons", WindowDesc { .width = 100, .height = 80, .fixedSize = true },
            0, "_NET_WM_WINDOW_TYPE_NORMAL", true,
            { kFunctions | kDecorations, kFuncMove | kFuncClose | kFuncMinimize | kFuncMaximize,
                kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize } },
        { "sizable without a maximise button",
            WindowDesc { .width = 100, .height = 80, .maximizeBox = false }, 0,
            "_NET_WM_WINDOW_TYPE_NORMAL", false,
            { kFunctions | kDecorations, kFuncMove | kFuncClose | kFuncResize | kFuncMinimize,
                kDecorBorder | kDecorTitle | kDecorMenu | kDecorResizeHandle | kDecorMinimize } },
        { "no border", WindowDesc { .width = 100, .height = 80, .border = false }, 0,
            "_NET_WM_WINDOW_TYPE_NORMAL", false, { kDecorations, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HWND hwnd = backend->CreateWindow(c.desc);
        ASSERT_NE(hwnd, 0u);
        XSync(backend->Connection(), False);
        const Window w = Window(hwnd);
        ExpectCommonProperties(w);
        EXPECT_EQ(other.TransientFor(w), c.owner);
        EXPECT_EQ(
            other.Longs(w, "_NET_WM_WINDOW_TYPE"), std::vector<long>({ long(other.A(c.type)) }));
        const std::vector<long> motif = other.Longs(w, "_MOTIF_WM_HINTS");
        if (c.motif.empty())
            EXPECT_TRUE(motif.empty());
        else
            EXPECT_EQ(
                std::vector<long>(motif.begin(), motif.begin() + std::min<size_t>(motif.size(), 3)),
                c.motif);

        // The size hints follow every resize of ours; a fixed window's minimum and maximum
        // are its size.
        for (const auto& [width, height] :
            { std::pair { c.desc.width, c.desc.height }, std::pair { 210, 170 } }) {
            backend->MoveWindow(hwnd, 30, 40, width, height);
            XSync(backend->Connection(), False);
            const XSizeHints hints = other.NormalHints(w);
            EXPECT_EQ((hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize), c.fixed);
            if (c.fixed) {
                EXPECT_EQ(hints.min_width, width);
                EXPECT_EQ(hints.max_width, width);
                EXPECT_EQ(hints.min_height, height);
                EXPECT_EQ(hints.max_height, height);
            }
        }
        backend->DestroyWindow(hwnd);
    }
    XDestroyWindow(other.D(), owner);
}

// A fixed dialog form, as the configuration dialog is made.
class DialogForm : public toolkit::Form {
public:
    DialogForm()
        : Form("DialogForm")
    {
        SetBorderStyle(toolkit::BorderStyle::FixedSingle);
        SetDialog(true);
        SetMinButton(false);
        SetMaxButton(false);
        SetCaption(names::kConfigureCaption);
    }
    std::vector<std::int16_t> queryModes;

protected:
    void QueryUnload(std::int16_t&, std::int16_t unloadMode) override
    {
        queryModes.push_back(unloadMode);
    }
};

TEST_F(WindowHintsTest, AFormSaysWhatItIsAndTheWindowManagersCloseUnloadsIt)
{
    ASSERT_TRUE(platform::UseX11Backend());
    auto& backend = static_cast<X11Backend&>(platform::Backend());
    const Window owner
        = XCreateSimpleWindow(other.D(), DefaultRootWindow(other.D()), 0, 0, 50, 50, 0, 0, 0);
    XSync(other.D(), False);
    {
        auto form = std::make_shared<DialogForm>();
        form->SetOwnerWindow(HWND(owner));
        form->LoadForm();
        ASSERT_TRUE(form->IsLoaded());
        form->Show();
        XSync(backend.Connection(), False);
        const Window w = Window(form->hwnd());
        ExpectCommonProperties(w);
        EXPECT_EQ(other.TransientFor(w), owner);
        EXPECT_EQ(other.Longs(w, "_NET_WM_WINDOW_TYPE"),
            std::vector<long>({ long(other.A("_NET_WM_WINDOW_TYPE_DIALOG")) }));
        const XSizeHints hints = other.NormalHints(w);
        ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
        EXPECT_EQ(hints.min_width, form->ClientPixelWidth());
        EXPECT_EQ(hints.max_height, form->ClientPixelHeight());
        EXPECT_EQ(other.Longs(w, "_MOTIF_WM_HINTS")[1], kFuncMove | kFuncClose);

        // The close box: WM_DELETE_WINDOW in a WM_PROTOCOLS message, as a window manager sends.
        XEvent close {};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = other.A("WM_PROTOCOLS");
        close.xclient.format = 32;
        close.xclient.data.l[0] = long(other.A("WM_DELETE_WINDOW"));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(other.D(), w, False, NoEventMask, &close);
        XSync(other.D(), False);
        EXPECT_TRUE(WaitFor([&] {
            toolkit::DoEvents();
            return !form->IsLoaded();
        }));
        EXPECT_EQ(form->queryModes, std::vector<std::int16_t>({ toolkit::UnloadFromControlMenu }));
        if (form->IsLoaded())
            toolkit::Unload(*form);
    }
    XDestroyWindow(other.D(), owner);
    XSync(other.D(), False);
    platform::SetBackend(nullptr);
}

} // namespace

// Under a window manager (openbox) every dialog of ours is the active window as it appears:
// _NET_ACTIVE_WINDOW names it, and its caption is drawn in the active colours, which it loses
// to a window that takes the activation after it.
#include "platform/names.h"
#include "platform/password_store.h"
#include "platform/secret.h"
#include "x11_session.h"

#include <gtest/gtest.h>
// (after x11_session.h, which it builds on)
#include "panel_fixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace x11_session;

// The colour most of the caption bar's middle row has: the manager's title colour.
std::uint32_t CaptionColour(const Server& server, Window client)
{
    Window frame = client;
    while (server.Parent(frame) != 0 && server.Parent(frame) != server.Root())
        frame = server.Parent(frame);
    const Geometry f = server.RootGeometry(frame), c = server.RootGeometry(client);
    if (c.y - f.y < 4)
        return 0xFFFFFFFF; // no caption bar (yet)
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t p : server.Grab(c.x, f.y + (c.y - f.y) / 2, c.width, 1))
        ++counts[p];
    std::uint32_t most = 0xFFFFFFFF;
    int n = 0;
    for (const auto& [colour, count] : counts)
        if (count > n) {
            most = colour;
            n = count;
        }
    return most;
}

// Asks the window manager to activate `w`, as a pager does.
void Activate(const Server& server, Window w)
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = w;
    message.xclient.message_type = server.A("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;
    XSendEvent(server.D(), server.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &message);
    XSync(server.D(), False);
}

TEST(ActiveCaptionX11, EveryDialogIsActiveAsItAppears)
{
    // The three windows, each on a server of its own with openbox.
    const std::vector<std::string> arguments { "/c", "/a", "panel" };
    const std::vector<std::string> captions { names::kConfigureCaption,
        names::kChangePasswordCaption, names::kHostCaption };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        SCOPED_TRACE(captions[i]);
        OwnServer own({ "-screen", "0", "1024x768x24" });
        ASSERT_FALSE(own.Name().empty());
        Server server(own.Name().c_str());
        ASSERT_TRUE(own.StartWindowManager(server));
        ConfigHome config(5);
        std::unique_ptr<Vortel> vortel;
        std::unique_ptr<Child> panel;
        if (arguments[i] == "panel")
            panel = panel_x11::PanelX11::LaunchPanel(own.Name(), config.Path());
        else
            vortel = std::make_unique<Vortel>(
                config.Path(), arguments[i], Vortel::Options { .display = own.Name() });
        const Window dialog = server.WaitViewable(captions[i]);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(WaitFor([&] {
            return server.Longs(server.Root(), "_NET_ACTIVE_WINDOW")
                == std::vector<long> { long(dialog) };
        })) << "not the active window";
        EXPECT_EQ(server.Focus(), dialog) << "it does not take the typing";
        std::uint32_t active = 0xFFFFFFFF;
        ASSERT_TRUE(
            WaitFor([&] { return (active = CaptionColour(server, dialog)) != 0xFFFFFFFF; }));
        // Another window takes the activation: the caption changes colour, so the colour it
        // had was the active one.
        const Window other = server.MakeWindow(600, 500, 200, 100, "Other", 0x336699);
        ASSERT_TRUE(WaitFor([&] { return OwnServer::Framed(server, other); }));
        Activate(server, other);
        ASSERT_TRUE(WaitFor([&] {
            return server.Longs(server.Root(), "_NET_ACTIVE_WINDOW")
                == std::vector<long> { long(other) };
        }));
        EXPECT_TRUE(WaitFor([&] { return CaptionColour(server, dialog) != active; }))
            << std::hex << active << " is the caption's colour either way";
        XDestroyWindow(server.D(), other);
        XSync(server.D(), False);
    }
}

} // namespace

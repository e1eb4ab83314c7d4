// x11_rival: "another program" on the display for the grab tests, doing what a menu, a
// careless client or a hostile one does to the saver's windows.
//
//   x11_rival
// Reads commands from stdin, one a line, and answers each with "ok" or "failed":
//   grab            grabs pointer and keyboard on a window of its own (both or neither)
//   ungrab          lets both go
//   unmap ID        unmaps the window ID (hex or decimal)
//   raise ID        raises the window ID
//   cover           maps a screen-sized override-redirect window of its own, raised
//   uncover         destroys it
//   forge ID TYPE   sends ID an event with XSendEvent: TYPE is destroy, key, button or
//                   motion, with the event mask a client selects to get it
//   reparent ID     reparents ID into an override-redirect window of its own that is never
//                   mapped
//   reparent-small ID  reparents ID into a mapped 1x1 override-redirect window of its own
//   move ID X Y     moves the window ID
//   resize ID W H   resizes the window ID
//   lower ID        lowers the window ID to the bottom
//   decoy CAPTION   makes an unmapped 1x1 window with this caption (_NET_WM_NAME and
//                   WM_NAME; the rest of the line)
//   windows N       makes N more unmapped windows with captions of their own
// Ends when stdin closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

class Rival {
public:
    explicit Rival(Display* display)
        : m_display(display)
        , m_root(DefaultRootWindow(display))
    {
        XSetWindowAttributes a {};
        a.override_redirect = True;
        m_own = XCreateWindow(m_display, m_root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
            CopyFromParent, CWOverrideRedirect, &a);
        XMapWindow(m_display, m_own);
        XSync(m_display, False);
    }

    bool Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command, type;
        unsigned long id = 0;
        in >> command;
        if (command == "grab")
            return Grab();
        if (command == "ungrab") {
            XUngrabPointer(m_display, CurrentTime);
            XUngrabKeyboard(m_display, CurrentTime);
            XSync(m_display, False);
            return true;
        }
        if (command == "cover")
            return Cover();
        if (command == "uncover") {
            if (m_cover)
                XDestroyWindow(m_display, m_cover);
            m_cover = 0;
            XSync(m_display, False);
            return true;
        }
        if (command == "decoy") {
            std::string caption;
            std::getline(in >> std::ws, caption);
            return Decoy(caption);
        }
        if (command == "windows") {
            long count = 0;
            in >> count;
            return Windows(count);
        }
        std::string idText;
        in >> idText >> type;
        id = std::strtoul(idText.c_str(), nullptr, 0);
        if (id == 0)
            return false;
        const int a = std::atoi(type.c_str());
        int b = 0;
        in >> b;
        if (command == "reparent" || command == "reparent-small")
            XReparentWindow(m_display, Window(id), Holder(command == "reparent-small"), 0, 0);
        else if (command == "move")
            XMoveWindow(m_display, Window(id), a, b);
        else if (command == "resize")
            XResizeWindow(m_display, Window(id), unsigned(a), unsigned(b));
        else if (command == "lower")
            XLowerWindow(m_display, Window(id));
        else if (command == "unmap")
            XUnmapWindow(m_display, Window(id));
        else if (command == "raise")
            XRaiseWindow(m_display, Window(id));
        else if (command == "forge")
            return Forge(Window(id), type);
        else
            return false;
        XSync(m_display, False);
        return true;
    }

private:
    bool Grab()
    {
        const int pointer = XGrabPointer(m_display, m_own, False, ButtonPressMask, GrabModeAsync,
            GrabModeAsync, None, None, CurrentTime);
        const int keyboard
            = XGrabKeyboard(m_display, m_own, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const bool both = pointer == GrabSuccess && keyboard == GrabSuccess;
        if (!both) {
            XUngrabPointer(m_display, CurrentTime);
            XUngrabKeyboard(m_display, CurrentTime);
        }
        XSync(m_display, False);
        return both;
    }

    // An override-redirect window of its own to put another's in: mapped (1x1) or never.
    Window Holder(bool mapped)
    {
        XSetWindowAttributes a {};
        a.override_redirect = True;
        const Window holder = XCreateWindow(m_display, m_root, 0, 0, 1, 1, 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        if (mapped)
            XMapRaised(m_display, holder);
        return holder;
    }

    Window Named(const std::string& caption)
    {
        const Window w = XCreateSimpleWindow(m_display, m_root, 0, 0, 1, 1, 0, 0, 0);
        const auto* text = reinterpret_cast<const unsigned char*>(caption.data());
        XChangeProperty(m_display, w, XInternAtom(m_display, "_NET_WM_NAME", False),
            XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace, text,
            int(caption.size()));
        XChangeProperty(
            m_display, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, text, int(caption.size()));
        return w;
    }

    bool Decoy(const std::string& caption)
    {
        Named(caption);
        XSync(m_display, False);
        return true;
    }

    bool Windows(long count)
    {
        for (long i = 0; i < count; ++i)
            Named("window " + std::to_string(i));
        XSync(m_display, False);
        return count > 0;
    }

    bool Cover()
    {
        if (m_cover)
            return false;
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes a {};
        a.override_redirect = True;
        a.background_pixel = 0x00FF00;
        m_cover = XCreateWindow(m_display, m_root, 0, 0, unsigned(DisplayWidth(m_display, screen)),
            unsigned(DisplayHeight(m_display, screen)), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(m_display, m_cover);
        XSync(m_display, False);
        return true;
    }

    bool Forge(Window w, const std::string& type)
    {
        XEvent event {};
        long mask = 0;
        if (type == "destroy") {
            event.type = DestroyNotify;
            event.xdestroywindow.event = w;
            event.xdestroywindow.window = w;
            mask = StructureNotifyMask;
        } else if (type == "key") {
            event.type = KeyPress;
            event.xkey.window = w;
            event.xkey.root = m_root;
            event.xkey.keycode = XKeysymToKeycode(m_display, XK_space);
            event.xkey.same_screen = True;
            mask = KeyPressMask;
        } else if (type == "button") {
            event.type = ButtonPress;
            event.xbutton.window = w;
            event.xbutton.root = m_root;
            event.xbutton.button = 1;
            event.xbutton.same_screen = True;
            mask = ButtonPressMask;
        } else if (type == "motion") {
            event.type = MotionNotify;
            event.xmotion.window = w;
            event.xmotion.root = m_root;
            event.xmotion.same_screen = True;
            mask = PointerMotionMask;
        } else {
            return false;
        }
        const Status sent = XSendEvent(m_display, w, False, mask, &event);
        XSync(m_display, False);
        return sent != 0;
    }

    Display* m_display;
    Window m_root;
    Window m_own = 0;
    Window m_cover = 0;
};

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("x11_rival: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    Rival rival(display);
    for (std::string line; std::getline(std::cin, line);)
        std::cout << (rival.Run(line) ? "ok" : "failed") << std::endl;
    XCloseDisplay(display);
    return 0;
}

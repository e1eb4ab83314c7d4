// The toolkit's key routing as a user meets it: a real vortel-toolkit-sample process on the
// test's X server, typed at with XTest while the pointer rests over its picture box (a
// child window); the keys reach the focused control, Tab moves the focus, an access key,
// Enter and Esc press their buttons. The sample reports its events on stdout.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto Patience = std::chrono::seconds(20);

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Polls `done` until it holds or `Patience` has passed.
bool WaitFor(const std::function<bool()>& done)
{
    const auto end = Clock::now() + Patience;
    while (Clock::now() < end) {
        if (done())
            return true;
        usleep(5000);
    }
    return done();
}

// The sample process with its stdout on a pipe, read line by line.
class Sample {
public:
    Sample()
    {
        int fds[2] = { -1, -1 };
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(
                VORTEL_TOOLKIT_SAMPLE_EXE, VORTEL_TOOLKIT_SAMPLE_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~Sample()
    {
        if (m_out >= 0)
            close(m_out);
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Reads until a line equal to `line` (or starting with it, when `prefix`) has come
    // after the one the last call found; returns it. All lines are kept in Lines().
    std::optional<std::string> WaitLine(const std::string& line, bool prefix = false)
    {
        const auto end = Clock::now() + Patience;
        for (;;) {
            for (; m_checked < m_lines.size(); ++m_checked) {
                const std::string& seen = m_lines[m_checked];
                if (prefix ? seen.rfind(line, 0) == 0 : seen == line)
                    return m_lines[m_checked++];
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || m_out < 0)
                return std::nullopt;
            pollfd fd { m_out, POLLIN, 0 };
            if (poll(&fd, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[512];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    m_lines.push_back(m_partial);
                    m_partial.clear();
                } else {
                    m_partial.push_back(buffer[i]);
                }
            }
        }
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

    bool WaitEndedCleanly()
    {
        const auto end = Clock::now() + Patience;
        while (!m_status && Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else
                usleep(5000);
        }
        return m_status && WIFEXITED(*m_status) && WEXITSTATUS(*m_status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::vector<std::string> m_lines;
    std::string m_partial;
    size_t m_checked = 0;
    std::optional<int> m_status;
};

class ToolkitX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        XSetErrorHandler(IgnoreXError);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "no X display";
    }
    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void Type(KeySym sym, KeySym modifier = 0)
    {
        const KeyCode mod = modifier ? XKeysymToKeycode(m_display, modifier) : 0;
        const KeyCode key = XKeysymToKeycode(m_display, sym);
        if (mod)
            XTestFakeKeyEvent(m_display, mod, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        if (mod)
            XTestFakeKeyEvent(m_display, mod, False, CurrentTime);
        XSync(m_display, False);
    }

    bool Viewable(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }

    Display* m_display = nullptr;
};

TEST_F(ToolkitX11Test, KeysReachTheFocusedControlWhileThePointerIsOverAPictureBox)
{
    Sample sample;
    // The field takes the focus when the form is shown, before its first activation.
    EXPECT_TRUE(sample.WaitLine("Field GotFocus"));
    const std::optional<std::string> ready = sample.WaitLine("ready ", true);
    ASSERT_TRUE(ready) << "the sample did not start";
    unsigned formId = 0, pictureId = 0;
    ASSERT_EQ(std::sscanf(ready->c_str(), "ready %x %x", &formId, &pictureId), 2);
    const Window form = formId;
    const Window picture = pictureId;

    // The pointer over the middle of the picture box, the keyboard focus on the form, once
    // the server shows both.
    ASSERT_TRUE(WaitFor([&] { return Viewable(form) && Viewable(picture); }));
    XWindowAttributes attributes {};
    ASSERT_TRUE(XGetWindowAttributes(m_display, picture, &attributes));
    int rootX = 0, rootY = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(m_display, picture, DefaultRootWindow(m_display),
        attributes.width / 2, attributes.height / 2, &rootX, &rootY, &child));
    XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
    XSetInputFocus(m_display, form, RevertToParent, CurrentTime);
    XSync(m_display, False);
    Window rootReturn = 0, under = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    ASSERT_TRUE(XQueryPointer(m_display, form, &rootReturn, &under, &rx, &ry, &wx, &wy, &mask));
    ASSERT_EQ(under, picture) << "the pointer is not over the picture box";

    Type(XK_5);
    EXPECT_TRUE(sample.WaitLine("Field KeyPress 53"));
    Type(XK_Tab);
    EXPECT_TRUE(sample.WaitLine("OK GotFocus"));
    Type(XK_t, XK_Alt_L);
    EXPECT_TRUE(sample.WaitLine("Test GotFocus"));
    EXPECT_TRUE(sample.WaitLine("Test Click"));
    Type(XK_Return); // the focused button takes Enter
    EXPECT_TRUE(sample.WaitLine("Test Click"));
    Type(XK_n, XK_Alt_L); // the label's key: the focus goes on to the field
    EXPECT_TRUE(sample.WaitLine("Field GotFocus"));
    Type(XK_Return); // the default button
    EXPECT_TRUE(sample.WaitLine("OK Click"));
    Type(XK_Escape); // the cancel button, which closes the sample
    EXPECT_TRUE(sample.WaitLine("Cancel Click"));
    EXPECT_TRUE(sample.WaitEndedCleanly());
    for (const std::string& line : sample.Lines())
        EXPECT_EQ(line.rfind("Picture", 0), std::string::npos) << line;
}

} // namespace

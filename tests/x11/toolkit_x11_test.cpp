// The toolkit's key routing as a user meets it: a real vortel-toolkit-sample process on the
// test's X server, typed at with XTest while the pointer rests over its picture box (a
// child window); the keys reach the focused control, Tab moves the focus, an access key,
// Enter and Esc press their buttons. The sample reports its events on stdout.
// gtest first: Xlib defines macros (Bool, None, Status) that clash with its names.
// clang-format off
#include <gtest/gtest.h>

#include "x11_session.h"

#include <X11/keysym.h>
// clang-format on

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace x11_session;

// The sample process with its stdout on a pipe, read line by line.
class Sample {
public:
    Sample()
        : m_process([] { Exec({ VORTEL_TOOLKIT_SAMPLE_EXE }); })
    {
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
            const std::optional<std::string> next = m_process.NextLine(end - Clock::now());
            if (!next)
                return std::nullopt;
            m_lines.push_back(*next);
        }
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

    bool WaitEndedCleanly() { return m_process.WaitEnded() && m_process.EndedCleanly(); }

private:
    PipedChild m_process;
    std::vector<std::string> m_lines;
    size_t m_checked = 0;
};

class ToolkitX11Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(m_server.D(), nullptr) << "no X display"; }

    Server m_server;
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
    ASSERT_TRUE(WaitFor([&] { return m_server.Viewable(form) && m_server.Viewable(picture); }));
    const Geometry box = m_server.RootGeometry(picture);
    ASSERT_GT(box.width, 0);
    m_server.MovePointer(box.x + box.width / 2, box.y + box.height / 2);
    XSetInputFocus(m_server.D(), form, RevertToParent, CurrentTime);
    XSync(m_server.D(), False);
    Window rootReturn = 0, under = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    ASSERT_TRUE(XQueryPointer(m_server.D(), form, &rootReturn, &under, &rx, &ry, &wx, &wy, &mask));
    ASSERT_EQ(under, picture) << "the pointer is not over the picture box";

    m_server.PressKey(XK_5);
    EXPECT_TRUE(sample.WaitLine("Field KeyPress 53"));
    m_server.PressKey(XK_Tab);
    EXPECT_TRUE(sample.WaitLine("OK GotFocus"));
    m_server.Chord(XK_Alt_L, XK_t);
    EXPECT_TRUE(sample.WaitLine("Test GotFocus"));
    EXPECT_TRUE(sample.WaitLine("Test Click"));
    m_server.PressKey(XK_Return); // the focused button takes Enter
    EXPECT_TRUE(sample.WaitLine("Test Click"));
    m_server.Chord(XK_Alt_L, XK_n); // the label's key: the focus goes on to the field
    EXPECT_TRUE(sample.WaitLine("Field GotFocus"));
    m_server.PressKey(XK_Return); // the default button
    EXPECT_TRUE(sample.WaitLine("OK Click"));
    m_server.PressKey(XK_Escape); // the cancel button, which closes the sample
    EXPECT_TRUE(sample.WaitLine("Cancel Click"));
    EXPECT_TRUE(sample.WaitEndedCleanly());
    for (const std::string& line : sample.Lines())
        EXPECT_EQ(line.rfind("Picture", 0), std::string::npos) << line;
}

} // namespace

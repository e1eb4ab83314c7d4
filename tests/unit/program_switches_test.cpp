// The vortel executable's answer to switches it does not run: --help, --version, unknown
// ones and hack switches that cannot run; and vortel-trace's --help. Each case runs the
// real program with no display at all, so none of them may need one.
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Outcome {
    int status = -1; // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `exe` with `args`, no display (neither X nor Wayland) and `env` set on top;
// collects both streams until it ends.
Outcome RunProgram(const char* exe, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {})
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("VORTEL_BACKEND");
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv { const_cast<char*>(exe) };
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Outcome outcome;
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &outcome.out, &outcome.err };
    int open = 2;
    while (open > 0) {
        // Generous: the program ends at once, but the machine may be loaded.
        if (poll(fds, 2, 60000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[512];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) {
            kill(pid, SIGKILL);
            close(fd.fd);
        }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

Outcome RunVortel(const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {})
{
    return RunProgram(VORTEL_EXE, args, env);
}

int Lines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(ProgramSwitches, UnknownSwitchesPrintOneUsageLineOnStderrAndExitTwo)
{
    const std::vector<std::vector<std::string>> cases = { { "--bogus" }, { "-s" }, { "/x" },
        { "s" }, { "-H" }, { "--help", "me" }, { "--version2" }, { "//s" }, { "--watch", "now" } };
    for (const auto& args : cases) {
        const Outcome outcome = RunVortel(args);
        EXPECT_EQ(outcome.status, 2) << args[0];
        EXPECT_EQ(outcome.out, "") << args[0];
        EXPECT_EQ(Lines(outcome.err), 1) << args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.err.rfind("usage: vortel ", 0), 0u) << args[0] << ": " << outcome.err;
    }
}

TEST(ProgramSwitches, HelpPrintsTheUsageOnStdoutAndExitsZero)
{
    const Outcome outcome = RunVortel({ "--help" });
    const Outcome shortForm = RunVortel({ "-h" });
    EXPECT_EQ(shortForm.status, 0);
    EXPECT_EQ(shortForm.out, outcome.out);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.rfind("usage: vortel ", 0), 0u) << outcome.out;
    for (const char* item : { "/s", "/c", "/p HANDLE", "/a [HANDLE]", "--watch", "--version",
             "-root", "-window-id ID", "--window-id ID", "-speed N", "--speed N" })
        EXPECT_NE(outcome.out.find(item), std::string::npos) << item;
    // The usage line that a wrong switch prints is the first line of the help.
    const Outcome wrong = RunVortel({ "--bogus" });
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1), wrong.err);
}

TEST(ProgramSwitches, HackSwitchesThatCannotRunSayWhyInOneLineAndExitTwo)
{
    struct Case {
        std::vector<std::string> args;
        const char* says; // a part of the line; nullptr: the usage line
    };
    const Case cases[] = {
        { { "-root", "-speed", "12" }, "from 1 to 9, not \"12\"" },
        { { "-speed", "0", "-root" }, "from 1 to 9, not \"0\"" },
        { { "--window-id", "0x1a", "--speed", "x" }, "--speed takes a draw speed from 1 to 9" },
        { { "-window-id", "12", "-speed", "5.5" }, "from 1 to 9" },
        { { "-root", "-speed" }, "-speed needs a draw speed from 1 to 9" },
        { { "-window-id" }, "-window-id needs the id of the window" },
        { { "-speed", "5" }, "-speed goes with -root or -window-id" },
        { { "-root", "-fps" }, nullptr },
        { { "-root", "/s" }, nullptr },
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunVortel(c.args);
        const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(outcome.status, 2) << what;
        EXPECT_EQ(outcome.out, "") << what;
        EXPECT_EQ(Lines(outcome.err), 1) << what << ": " << outcome.err;
        if (c.says)
            EXPECT_NE(outcome.err.find(c.says), std::string::npos) << what << ": " << outcome.err;
        else
            EXPECT_EQ(outcome.err.rfind("usage: vortel ", 0), 0u) << what << ": " << outcome.err;
    }
}

TEST(ProgramSwitches, HackSwitchesThatCanRunNeedTheDisplay)
{
    for (const std::vector<std::string>& args : { std::vector<std::string> { "-root" },
             { "-root", "-speed", "5" }, { "-root", "-speed", "5", "--window-id", "0x1001B41" },
             { "-window-id", "12" }, { "--speed", "1", "--window-id", "12" } }) {
        const Outcome outcome = RunVortel(args);
        EXPECT_EQ(outcome.status, 1) << args[0];
        EXPECT_NE(outcome.err.find("cannot open the X display"), std::string::npos)
            << args[0] << ": " << outcome.err;
    }
}

TEST(ProgramSwitches, TraceHelpPrintsItsOptionsAndExitsZero)
{
    const Outcome outcome = RunProgram(VORTEL_TRACE_EXE, { "--help" });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.rfind("usage: vortel-trace ", 0), 0u) << outcome.out;
    for (const char* option : { "--width W --height H", "--screen-width SW", "--desktop FILE.bmp",
             "--speed N", "--seed N", "--tornadoes N", "--close-at-pump K", "--tick-start T",
             "--out FILE.bmp", "--quiet", "--help" })
        EXPECT_NE(outcome.out.find(std::string("  ") + option), std::string::npos) << option;
    EXPECT_EQ(RunProgram(VORTEL_TRACE_EXE, { "-h" }).out, outcome.out);
    // A wrong option is still refused with the usage.
    const Outcome wrong = RunProgram(VORTEL_TRACE_EXE, { "--bogus" });
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("usage: vortel-trace "), std::string::npos) << wrong.err;
}

TEST(ProgramSwitches, PanelHelpNeedsNoDisplayAndAnyOtherSwitchIsRefused)
{
    for (const char* help : { "--help", "-h" }) {
        const Outcome outcome = RunProgram(VORTEL_PANEL_EXE, { help });
        EXPECT_EQ(outcome.status, 0) << help;
        EXPECT_EQ(outcome.err, "") << help;
        EXPECT_EQ(outcome.out.rfind("usage: vortel-panel\n", 0), 0u) << help << ": " << outcome.out;
    }
    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "--bogus" }, { "-h", "more" }, { "/s" } }) {
        const Outcome outcome = RunProgram(VORTEL_PANEL_EXE, args);
        EXPECT_EQ(outcome.status, 2) << args[0];
        EXPECT_EQ(outcome.out, "") << args[0];
        EXPECT_EQ(outcome.err, "usage: vortel-panel\n") << args[0];
    }
}

TEST(ProgramSwitches, VersionPrintsTheVersionAndExitsZero)
{
    const Outcome outcome = RunVortel({ "--version" });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
        "vortel " VORTEL_VERSION " (display backends: x11 wayland)\n");
    // The version grows with each commit, in a form dpkg sorts: 0.1.N+gHASH.
    EXPECT_TRUE(std::regex_match(VORTEL_VERSION, std::regex("0\\.1\\.[0-9]+(\\+g[0-9a-f]{7,})?")))
        << VORTEL_VERSION;
    // The second and last line names the licence and where its text is.
    EXPECT_EQ(Lines(outcome.out), 2) << outcome.out;
    EXPECT_NE(outcome.out.find("MIT licence (LICENSE, or /usr/share/doc/vortel/copyright)"),
        std::string::npos)
        << outcome.out;
}

TEST(ProgramSwitches, AKnownSwitchStillNeedsTheDisplay)
{
    // The modes do open the display: without one, the one line and status 1 as before.
    const Outcome outcome = RunVortel({ "/s" });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("cannot open the X display"), std::string::npos) << outcome.err;
}

TEST(ProgramSwitches, AnUnusableBackendChoiceSaysWhyInOneLineWithStatusOne)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::string says;
    };
    const std::string missing = "/nonexistent/vortel-no-compositor";
    const Case cases[] = {
        // No compositor: Wayland was asked for, and it says so.
        { { { "VORTEL_BACKEND", "wayland" } }, "WAYLAND_DISPLAY is not set" },
        { { { "VORTEL_BACKEND", "wayland" }, { "WAYLAND_DISPLAY", missing } },
            "cannot connect to the Wayland display" },
        { { { "VORTEL_BACKEND", "x11" }, { "WAYLAND_DISPLAY", missing } },
            "cannot open the X display" },
        // A name the build does not have, shown printable and short.
        { { { "VORTEL_BACKEND", "gdi\x01" } }, "VORTEL_BACKEND=gdi? is no backend" },
        // A Wayland display that cannot be used is no error of its own: X11 is next.
        { { { "WAYLAND_DISPLAY", missing } }, "cannot open the X display" },
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunVortel({ "/s" }, c.env);
        EXPECT_EQ(outcome.status, 1) << c.says;
        EXPECT_EQ(outcome.out, "") << c.says;
        EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    }
}

} // namespace

// vortel-trace under bad options and files, and ended by a signal: it says what is wrong
// once, naming the path, ends with the documented status, never hangs, and leaves no
// temporary folder behind.
#include "platform/bmp.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the vortel-trace executable as a child process and judges it from outside: by its wait
// status, its stderr text and what remains in a private TMPDIR. Start forks and hands back the pid
// and the read end of the stderr pipe. Finish has to follow with that same pair, since it drains
// and closes the pipe and reaps the child. Run joins the two for runs that end by themselves,
// while the signal test calls them apart so that it can send the signal in between.
struct Outcome {
    int status = -1; // exit code, or -signal
    std::string err;
};

// The search resumes one character after a match, so overlapping matches count too: "aa" in "aaa"
// gives 2.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A folder that cannot be opened gives the same empty list as an empty one, so the folder has to
// exist for the answer to mean something; SetUp makes the one read here.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class TraceToolFaults : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/vortel-tracefault-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // The tool's temporary files get a subfolder of their own, apart from the input files the
        // tests put in dir, so an entry in it comes from the tool.
        ASSERT_EQ(mkdir((dir + "/tmp").c_str(), 0700), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Starts vortel-trace with TMPDIR in the test's folder; stdout is dropped.
    pid_t Start(const std::vector<std::string>& args, int* errPipe)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            // A pending alarm survives execv. Finish has no timeout of its own; SIGALRM ends a
            // hung tool, which closes the pipe and shows up as a negative status.
            alarm(60); // a hang fails the test
            // What the test's starter ignored (SIGINT in a background job) would stay so.
            for (int signal : { SIGTERM, SIGINT, SIGHUP })
                std::signal(signal, SIG_DFL);
            setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
            dup2(fds[1], 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            // The pointers refer to the strings in args, which outlive the execv call; execv does
            // not modify them, hence the const_cast.
            std::vector<char*> argv { const_cast<char*>(VORTEL_TRACE_EXE) };
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VORTEL_TRACE_EXE, argv.data());
            // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process, which exit would run and flush a second time.
            _exit(127);
        }
        // While the parent holds a write end, read in Finish cannot see end of file and would
        // block after the child is gone.
        close(fds[1]);
        *errPipe = fds[0];
        return pid;
    }
    static Outcome Finish(pid_t pid, int errPipe)
    {
        Outcome outcome;
        char buffer[512];
        // Reads to end of file before waiting: a child that filled the pipe would block on its
        // write while the parent blocked in waitpid.
        for (ssize_t n; (n = read(errPipe, buffer, sizeof buffer)) > 0;)
            outcome.err.append(buffer, size_t(n));
        close(errPipe);
        int status = 0;
        waitpid(pid, &status, 0);
        // Negative signals cannot clash with exit codes, which are 0 to 255: death by SIGTERM (15)
        // gives -15.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return outcome;
    }
    Outcome Run(const std::vector<std::string>& args)
    {
        int err = -1;
        const pid_t pid = Start(args, &err);
        return Finish(pid, err);
    }
};

TEST_F(TraceToolFaults, BadOptionsAndFilesAreErrorsThatNameThePathOnce)
{
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
    const std::string fifo = dir + "/desk.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir + "/huge.bmp";
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte over the limit is the smallest size to be refused.
        ASSERT_EQ(ftruncate(fd, platform::bmp::kMaxFileBytes + 1), 0); // sparse
        close(fd);
    }
    const std::string junk = dir + "/junk.bmp";
    std::system(("printf 'BMxx' > '" + junk + "'").c_str());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said; // part of the message
        std::string path; // named exactly once ("" for none)
    };
    // Status 2 goes with option values, 1 with desktop files. In the first case both sides are
    // within 1 to 32767 and the canvas they ask for is still refused; 32768 is the first value out
    // of range.
    const Case cases[] = {
        { { "--width", "32767", "--height", "32767", "--quiet" }, 2, "cannot make a canvas", "" },
        { { "--screen-width", "32768" }, 2, "1 to 32767", "" },
        { { "--screen-height", "40000" }, 2, "1 to 32767", "" },
        { { "--desktop", dir + "/missing.bmp", "--quiet" }, 1, "cannot open",
            dir + "/missing.bmp" },
        { { "--desktop", fifo, "--quiet" }, 1, "not a regular file", fifo },
        { { "--desktop", dir, "--quiet" }, 1, "not a regular file", dir + ":" },
        { { "--desktop", "/dev/zero", "--quiet" }, 1, "not a regular file", "/dev/zero" },
        { { "--desktop", huge, "--quiet" }, 1, "larger than", huge },
        { { "--desktop", junk, "--quiet" }, 1, "truncated", junk },
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[1] << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.args[1] << "\n" << outcome.err;
        if (!c.path.empty()) {
            EXPECT_EQ(Count(outcome.err, c.path), 1u) << outcome.err;
        }
        EXPECT_TRUE(Entries(dir + "/tmp").empty()) << c.args[1];
    }
}

TEST_F(TraceToolFaults, ASignalEndsTheRunAndRemovesItsTemporaryFolder)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        int err = -1;
        // The large tornado count is there to keep the run going until the signal arrives.
        const pid_t pid = Start(
            { "--width", "160", "--height", "120", "--tornadoes", "1000000", "--quiet" }, &err);
        ASSERT_GT(pid, 0);
        // Running once its private settings folder exists.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline just bounds the polling; the assertion after the loop tells a folder that
        // appeared from a timeout.
        while (Entries(dir + "/tmp").empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(Entries(dir + "/tmp").empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, signal);
        const Outcome outcome = Finish(pid, err);
        // The child has to die of the signal itself: cleaning up and then calling exit would give
        // a status of 0 or more.
        EXPECT_EQ(outcome.status, -signal) << outcome.err;
        EXPECT_TRUE(Entries(dir + "/tmp").empty()) << signal;
    }
}

} // namespace
